// Numerical ranks of sparse rows in double precision: the ranks of the rows
// of C·B block by block (symmetry coordinates over Cartesian displacements).
#pragma once
#include <cstdint>
#include <utility>
#include <vector>

namespace qv {

// One sparse row: (column, value) pairs in ascending column order.
using SparseRow = std::vector<std::pair<int, double>>;

// A singular value counts towards a rank when it is above this fraction of
// the largest singular value of the whole B.
inline constexpr double kRankRelativeThreshold = 1e-4;

// The singular values of the rows, largest first, from the eigenvalues of
// their Gram matrix.
std::vector<double> singularValues(const std::vector<SparseRow>& rows);

// The largest singular value, by power iteration on AᵀA (cols columns).
double largestSingularValue(const std::vector<SparseRow>& rows, int cols);

// The number of singular values of the rows above `threshold`. With a bound
// (at least the rank, cols columns), a block of many more rows is first
// reduced to a random sketch of its row space of bound + 10 directions, which
// keeps every singular value that counts; without one (bound < 0) the rows'
// Gram matrix is solved whole.
int rankOfRows(const std::vector<SparseRow>& rows, double threshold, int bound = -1, int cols = 0);

// The rows of C·B for the symmetry coordinates of a sparse C-matrix (the
// terms of coordinate i: termCount[i] pairs of 1-based internal coordinate
// and coefficient) and the rows of B (one per internal coordinate).
std::vector<SparseRow> symmetryRows(const std::vector<SparseRow>& B, const std::vector<std::int32_t>& termCount,
                                    const std::vector<std::int32_t>& termIndex, const std::vector<float>& termCoef);

// The rank of each block of the rows of C·B (blocks of blockSize rows in
// order), with the threshold taken from B's largest singular value (B has
// cols columns).
// bounds (optional, one per block): an upper bound of each block's rank.
std::vector<int> blockRanks(const std::vector<SparseRow>& B, int cols, const std::vector<SparseRow>& CB,
                            const std::vector<std::int32_t>& blockSize, const std::vector<int>& bounds = {});

// The ranks as blockRanks gives them, from first bounds of the ranks (an
// upper bound each, from the symmetry); each block is then ranked again with
// its last rank as the bound until that rank reproduces itself, so that a
// later blockRanks with these ranks as bounds repeats the computation exactly.
std::vector<int> settledBlockRanks(const std::vector<SparseRow>& B, int cols, const std::vector<SparseRow>& CB,
                                   const std::vector<std::int32_t>& blockSize, const std::vector<int>& firstBounds);

}  // namespace qv
