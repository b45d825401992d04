// Tsus: the kinetic matrix in symmetry coordinates, block by block, with the
// check that no coupling between blocks remains.
#pragma once
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/cmatrix.h"
#include "kinetic/kinetic_matrix.h"

namespace qv {

// A coupling between symmetry coordinates of two different blocks fails the
// symmetrization when its magnitude is greater than 0.005.
inline constexpr float kCouplingLimit = 0.005f;

// What Tsus found: success, or the failed symmetrization with the lines of
// its report (for Errors.txt) and lines for people naming the blocks.
struct TsusOutcome {
    bool ok = true;
    std::string report;
    std::string explanation;
};

// Writes the upper triangle of each diagonal block of C T Ct to `sink` (one
// free-form write per block). A coupling |S(p, q)| > 0.005 to a later block
// stops the work before the current block is written and is returned as a
// failure with its report; the caller tells the user. The C-matrix must
// satisfy its invariants (as readCmatrix ensures). Within a block every
// non-zero term pair of each element is summed in the order of the terms; a
// coupling to a later block is summed exactly only when a bound on its
// rounding cannot keep it within 0.005.
TsusOutcome Tsus(std::int32_t SymNo, const SparseTU& TU, const CMatrix& c, const std::function<void(std::string_view)>& sink);
// The three-part failure report for coupling s between symmetry coordinates
// p and q (1-based), listing every term pair of the sum.
std::string formatTsusFailure(std::int32_t SymNo, const SparseTU& TU, const CMatrix& c, std::int32_t p, std::int32_t q,
                              float s);

// Lines for people after a failed symmetrization: the blocks of symmetry
// coordinates p and q (1-based) that couple, and every block of the C-matrix.
std::string explainTsusFailure(const CMatrix& c, std::int32_t p, std::int32_t q, float s);

}  // namespace qv
