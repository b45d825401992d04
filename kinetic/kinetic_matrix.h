// The kinetic matrix in internal coordinates: the B matrix kept per coordinate
// (its atoms and their s-vectors), TU formed from it, and Tp.txt.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "common/model.h"
#include "common/structfiles.h"

namespace qv {

// B in sparse form: coordinate i (0-based) owns entries start[i] .. start[i+1]-1,
// its distinct atoms in ascending order with the s-vector each keeps. A dense
// B would hold exactly these vectors at these atoms and zeros elsewhere.
struct SparseBMat {
    std::int32_t NAt = 0;
    std::vector<std::int64_t> start{0};  // coordinates + 1 offsets
    std::vector<std::int32_t> atom;      // 1-based atom numbers
    std::vector<Vec3> vec;

    std::int32_t coordinates() const { return static_cast<std::int32_t>(start.size() - 1); }
};

// Appends a record (read without failure) as the next coordinate: in q, a, g
// and r a repeated atom keeps its last s-vector, in h the s-vectors of a
// repeated atom are summed in record order (in single precision).
void addStructureRecord(SparseBMat& b, const StructureRecord& record);

// Reads the five structure files into a sparse B; every failure is thrown.
SparseBMat readBMat(const ModelInfo& info, std::size_t fieldLength);

// For each atom, the coordinates (0-based, ascending) whose record names it.
struct AtomIncidence {
    std::vector<std::int64_t> start;   // NAt + 1 offsets
    std::vector<std::int32_t> coord;
};
AtomIncidence atomIncidence(const SparseBMat& b);

// 0-based position of element (i, j), i <= j (0-based), in the packed upper
// triangle of an n x n matrix stored by rows.
inline std::int64_t packedIndex(std::int64_t n, std::int64_t i, std::int64_t j) {
    return i * n - i * (i - 1) / 2 + (j - i);
}

// An element of TU of magnitude at most 0.0005 is stored as exactly zero.
inline constexpr float kStoredElementMinimum = 0.0005f;

// TU, the upper triangle of B diag(RecipMass) Bt, held sparse and symmetric:
// row i (0-based) lists every column j, on either side of the diagonal, whose
// element (min(i,j), max(i,j)) is non-zero, in ascending j, with that element.
// Every element of magnitude at most 0.0005 is exactly zero.
struct SparseTU {
    std::int32_t N = 0;
    std::vector<std::int64_t> start{0};  // N + 1 offsets
    std::vector<std::int32_t> col;       // 0-based
    std::vector<float> val;

    // Element (i, j) of T for 0-based i, j (either order); 0 when not stored.
    float element(std::int32_t i, std::int32_t j) const;
};

// Forms TU. For each pair only the shared atoms are visited, in ascending
// order with components x, y, z, each term added in double and the sum
// rounded to single precision: the bits equal those of the sum over all atoms
// of a dense B. Every element is summed twice, once to count the row lengths
// and once to fill the rows, so that beside B and the incidence only the
// result itself is held.
SparseTU formSparseTU(const SparseBMat& b, const AtomIncidence& incidence, std::span<const float> recipMass);

// One free-form write of `values`, handed to `sink` in pieces of whole lines.
void writeFreeValues(std::span<const float> values, const std::function<void(std::string_view)>& sink);

// Writes TU to Tp.txt (status "UNKNOWN").
void writeTp(const SparseTU& TU, std::size_t fieldLength);

}  // namespace qv
