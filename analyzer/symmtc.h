// Symmetry coordinates: orbits of internal coordinates under the group
// generators, their symmetry-adapted rows, blocks of equal symmetry type and
// the normalised terms of the C-matrix.
//
// The rows of an orbit live in a row store that starts with one slot per
// orbit member and grows by one slot when a new part finds no slot free (each
// is live or still waiting in the pass): two coordinates exchanged by one
// mirror and each kept by another already need a third slot while the second
// pass runs. The live rows stay within twice the orbit size; an orbit that
// met a coordinate as m and as -m keeps its rows when those members merge.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "analyzer/symgrp.h"
#include "common/cmatrix.h"
#include "common/label.h"
#include "common/model.h"

namespace qv {

// Three type labels: the symmetry type of a row, a symmetry coordinate or a block.
using SymmetryType = std::array<Label, 3>;

// Status of BuildSymmetryCoordinates.
inline constexpr int kSymOk = 0;
inline constexpr int kSymNoGenerators = 1;    // generator count 0, nothing written
inline constexpr int kSymBlockSize = 2;       // a block holds more than MaxBlockSize coordinates
inline constexpr int kSymBlockCount = 3;      // more blocks than MaxBlocks
inline constexpr int kSymTermCount = 4;       // more terms than MaxTerms
inline constexpr int kSymCountMismatch = 5;   // the construction did not give N symmetry coordinates
inline constexpr int kSymNotBuilt = 6;        // the images do not allow the construction

// Candidate rows of one orbit of n members: rows[i][j] is the coefficient of
// member j+1 in row i+1; types[i] is the row's symmetry type (label 1 set,
// labels 2 and 3 blank). Group class 3 gives the cubic tables, any other class
// the cyclic (Fourier) basis. Returns false for a cubic orbit whose size is not
// 1, 4, 6 or 12, and for a cyclic orbit too large to be labelled.
bool OrbitBasis(std::int32_t n, std::int32_t groupClass, std::vector<std::vector<float>>& rows,
                std::vector<SymmetryType>& types);

// The rows of one orbit after its splitting passes, in slot order: members
// are 1-based internal-coordinate numbers (positive), rows[i] has one
// coefficient per member.
struct OrbitRows {
    std::vector<std::int32_t> members;
    std::vector<std::vector<float>> rows;
    std::vector<SymmetryType> types;
};

// Grows the orbit of `seed` (1-based), sets up its rows and runs the splitting
// passes. Returns kSymOk or kSymNotBuilt.
int BuildOrbitRows(const GroupRecord& group, const std::vector<std::int32_t>& imageTable, std::int32_t seed,
                   OrbitRows& orbit);

// One term of a symmetry coordinate: internal coordinate (1-based) and coefficient.
struct SymTerm {
    std::int32_t idx = 0;
    float coef = 0.0f;
};

// The terms of a row over the orbit members: coefficients of magnitude 0.01 or
// more, sorted by ascending coordinate number.
std::vector<SymTerm> RowTerms(const std::vector<std::int32_t>& members, const std::vector<float>& coef);

// Scales the coefficients to unit length (the terms must not be empty).
void NormaliseTerms(std::vector<SymTerm>& terms);

// Builds the symmetry coordinates of all N internal coordinates from the group
// record and the image table (Nimage = generator count * coordinate count).
// On kSymOk `out` holds the C-matrix (BlkSize, TermCnt, TermIdx, normalised
// TermCoef, Nblk, Nsc, Nterm) and `SpeciesLabel` the type of every block. On
// the limit statuses 2 to 5, Nblk, Nsc and SpeciesLabel are set and the term
// arrays are left empty.
int BuildSymmetryCoordinates(const GroupRecord& group, const std::vector<std::int32_t>& imageTable, std::int32_t N,
                             const Capacities& capacities, CMatrix& out, std::vector<SymmetryType>& SpeciesLabel);

}  // namespace qv
