/*
 * Counts numerical ranks of sparse matrices block by block. symmetryRows forms the rows of C·B
 * from the C-matrix terms, and blockRanks and settledBlockRanks cut them into consecutive blocks.
 * Each block is ranked with rankOfRows against one threshold, scaled from B's largest singular
 * value, which power iteration finds. rankOfRows takes singular values from a Gram matrix's
 * eigenvalues through Eig, first compressing a tall block onto a sketched basis when a bound is
 * given. Rows must keep ascending columns below cols, because dot merges two rows by column.
 */
#include "numeric/rank.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <functional>
#include <cstdint>
#include <map>

#include "numeric/eig.h"

namespace qv {

namespace {

// Merges the two sorted rows and multiplies only where columns coincide. For example,
// {(0,1),(2,3)} · {(2,4),(5,1)} = 12.
double dot(const SparseRow& a, const SparseRow& b) {
    double s = 0.0;
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (a[i].first < b[j].first) ++i;
        else if (b[j].first < a[i].first) ++j;
        else s += a[i++].second * b[j++].second;
    }
    return s;
}

}  // namespace

// G = R Rᵀ is n×n with both halves filled. Its eigenvalues are the squared singular values, and
// rounding can make them slightly negative, so they are clamped to 0 before the square root.
std::vector<double> singularValues(const std::vector<SparseRow>& rows) {
    const std::size_t n = rows.size();
    if (n == 0) return {};
    std::vector<double> g(n * n, 0.0);
    bool zero = true;
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j <= i; ++j) {
            const double s = dot(rows[i], rows[j]);
            g[j * n + i] = s;
            g[i * n + j] = s;
            if (s != 0.0) zero = false;
        }
    // An all-zero Gram matrix is answered as n zeros without calling Eig.
    if (zero) return std::vector<double>(n, 0.0);
    std::vector<double> z(g.size()), d(n), e(n);
    std::int32_t ierr = 0;
    // Mode 1 asks for eigenvalues only and copies the lower triangle of g into z. ierr is not
    // read.
    Eig(static_cast<std::int32_t>(n), static_cast<std::int32_t>(n), g.data(), z.data(), d.data(), e.data(), 1, ierr);
    std::vector<double> s;
    for (double lambda : d) s.push_back(std::sqrt(std::max(0.0, lambda)));
    std::sort(s.begin(), s.end(), std::greater<double>());
    return s;
}

double largestSingularValue(const std::vector<SparseRow>& rows, int cols) {
    if (cols <= 0 || rows.empty()) return 0.0;
    std::vector<double> x(static_cast<std::size_t>(cols)), y(static_cast<std::size_t>(cols));
    // A fixed pseudo-random start: no symmetry of the molecule makes it
    // orthogonal to the leading singular vectors.
    std::uint32_t state = 12345u;
    // The standard linear congruential step. The top 24 bits over 2^24 give a value in [0, 1), so
    // each entry lies in [-0.5, 0.5).
    for (double& v : x) {
        state = state * 1664525u + 1013904223u;
        v = static_cast<double>(state >> 8) / 16777216.0 - 0.5;
    }
    double lambda = 0.0;
    for (int it = 0; it < 1000; ++it) {
        double norm = 0.0;
        for (double v : x) norm += v * v;
        norm = std::sqrt(norm);
        if (norm == 0.0) return 0.0;
        for (double& v : x) v /= norm;
        std::fill(y.begin(), y.end(), 0.0);
        // y = Aᵀ(A x), built row by row, with each row's A x value spread back over its columns.
        for (const SparseRow& r : rows) {
            double ax = 0.0;
            for (const auto& [c, v] : r) ax += v * x[static_cast<std::size_t>(c)];
            for (const auto& [c, v] : r) y[static_cast<std::size_t>(c)] += v * ax;
        }
        double next = 0.0;
        // next = xᵀAᵀAx with |x| = 1, which is the current estimate of the top eigenvalue of AᵀA.
        // The swap makes y the next x, normalised at the top of the loop.
        for (std::size_t j = 0; j < x.size(); ++j) next += x[j] * y[j];
        x.swap(y);
        // The loop stops only after at least 12 iterations, once the estimate changes by at most
        // 1e-12 of itself, or after 1000 iterations.
        if (it > 10 && std::fabs(next - lambda) <= 1e-12 * next) {
            lambda = next;
            break;
        }
        lambda = next;
    }
    return std::sqrt(std::max(0.0, lambda));
}

namespace {

// An orthonormal basis of the row space of the rows, from a fixed
// pseudo-random sketch of k combinations of them (modified Gram-Schmidt,
// twice); directions that vanish are dropped.
std::vector<std::vector<double>> sketchBasis(const std::vector<SparseRow>& rows, int k, int cols) {
    // Reseeded on every call, so the same rows, k and cols always give the same basis. That is
    // what lets settledBlockRanks reproduce a rank.
    std::uint32_t state = 2463534242u;
    std::vector<std::vector<double>> basis;
    for (int j = 0; j < k; ++j) {
        std::vector<double> y(static_cast<std::size_t>(cols), 0.0);
        // Each sketch direction is a random combination of all the rows, with weights in [-0.5,
        // 0.5). A skipped direction still consumes one draw per row.
        for (const SparseRow& r : rows) {
            state = state * 1664525u + 1013904223u;
            const double w = static_cast<double>(state >> 8) / 16777216.0 - 0.5;
            for (const auto& [c, v] : r) y[static_cast<std::size_t>(c)] += w * v;
        }
        double start = 0.0;
        for (double v : y) start += v * v;
        if (start == 0.0) continue;
        // Two passes of projection against the basis so far recover orthogonality lost in the
        // first pass.
        for (int pass = 0; pass < 2; ++pass)
            for (const auto& q : basis) {
                double d = 0.0;
                for (std::size_t i = 0; i < y.size(); ++i) d += q[i] * y[i];
                for (std::size_t i = 0; i < y.size(); ++i) y[i] -= d * q[i];
            }
        double norm = 0.0;
        for (double v : y) norm += v * v;
        // The direction is dropped when less than 1e-12 of its length survives projection. The
        // basis can therefore be shorter than k.
        if (norm <= 1e-24 * start) continue;
        norm = std::sqrt(norm);
        for (double& v : y) v /= norm;
        basis.push_back(std::move(y));
    }
    return basis;
}

}  // namespace

int rankOfRows(const std::vector<SparseRow>& rows, double threshold, int bound, int cols) {
    constexpr int kOversampling = 10;
    std::vector<SparseRow> reduced;
    const std::vector<SparseRow>* work = &rows;
    // The sketch is used only with a known bound and more than bound + 20 rows. For example, bound
    // 5 with 40 rows gives 15 sketch directions.
    if (bound >= 0 && cols > 0 && static_cast<int>(rows.size()) > bound + 2 * kOversampling) {
        // The rows expressed in a basis of their row space: same singular values.
        const auto basis = sketchBasis(rows, bound + kOversampling, cols);
        // Row r becomes its coordinates in the basis, using column j for basis vector j. Exact
        // zeros are left out.
        for (const SparseRow& r : rows) {
            SparseRow out;
            for (std::size_t j = 0; j < basis.size(); ++j) {
                double d = 0.0;
                for (const auto& [c, v] : r) d += v * basis[j][static_cast<std::size_t>(c)];
                if (d != 0.0) out.push_back({static_cast<int>(j), d});
            }
            reduced.push_back(std::move(out));
        }
        work = &reduced;
    }
    // Singular values from the smaller Gram matrix: of the rows, or of the
    // sketch's columns.
    int rank = 0;
    // The reduced rows have at most bound + 10 columns, so ranking their transpose needs only a
    // Gram matrix of that size instead of rows × rows. A matrix and its transpose share singular
    // values.
    if (work == &reduced) {
        const std::size_t k = static_cast<std::size_t>(bound + kOversampling);
        std::vector<SparseRow> columns(k);
        for (std::size_t i = 0; i < reduced.size(); ++i)
            for (const auto& [c, v] : reduced[i]) columns[static_cast<std::size_t>(c)].push_back({static_cast<int>(i), v});
        for (double s : singularValues(columns))
            if (s > threshold) ++rank;
        return rank;
    }
    for (double s : singularValues(*work))
        if (s > threshold) ++rank;
    return rank;
}

// Terms are taken in order from termIndex and termCoef, so coordinate i uses the termCount[i]
// terms after those of earlier coordinates.
std::vector<SparseRow> symmetryRows(const std::vector<SparseRow>& B, const std::vector<std::int32_t>& termCount,
                                    const std::vector<std::int32_t>& termIndex, const std::vector<float>& termCoef) {
    std::vector<SparseRow> CB;
    std::size_t t = 0;
    for (std::int32_t count : termCount) {
        // The map sums the contributions by column and yields them in ascending order. A column
        // that cancels to zero keeps an explicit 0 entry.
        std::map<int, double> sum;
        // Indices outside B are skipped. Once either term list runs out, every later coordinate
        // gets an empty row.
        for (std::int32_t k = 0; k < count && t < termIndex.size() && t < termCoef.size(); ++k, ++t) {
            const std::int32_t row = termIndex[t] - 1;
            if (row < 0 || static_cast<std::size_t>(row) >= B.size()) continue;
            for (const auto& [c, v] : B[static_cast<std::size_t>(row)]) sum[c] += static_cast<double>(termCoef[t]) * v;
        }
        CB.emplace_back(sum.begin(), sum.end());
    }
    return CB;
}

namespace {

// Blocks are consecutive slices of CB. A negative size counts as 0, and blocks that start past the
// end of CB are empty.
std::vector<std::vector<SparseRow>> splitBlocks(const std::vector<SparseRow>& CB, const std::vector<std::int32_t>& blockSize) {
    std::vector<std::vector<SparseRow>> blocks;
    std::size_t first = 0;
    for (std::int32_t size : blockSize) {
        const std::size_t last = std::min(CB.size(), first + static_cast<std::size_t>(std::max(0, size)));
        blocks.emplace_back(CB.begin() + static_cast<std::ptrdiff_t>(first), CB.begin() + static_cast<std::ptrdiff_t>(last));
        first = last;
    }
    return blocks;
}

}  // namespace

std::vector<int> settledBlockRanks(const std::vector<SparseRow>& B, int cols, const std::vector<SparseRow>& CB,
                                   const std::vector<std::int32_t>& blockSize, const std::vector<int>& firstBounds) {
    // One threshold serves all blocks. It is 1e-4 of B's largest singular value, and 0 when B is
    // empty or cols <= 0.
    const double threshold = kRankRelativeThreshold * largestSingularValue(B, cols);
    const auto blocks = splitBlocks(CB, blockSize);
    std::vector<int> ranks;
    for (std::size_t b = 0; b < blocks.size(); ++b) {
        int bound = b < firstBounds.size() ? firstBounds[b] : -1;
        int rank = rankOfRows(blocks[b], threshold, bound, cols);
        // A block is ranked again with its own last rank as the bound until it repeats, up to 4
        // more times. For example, bound 8 giving 6, then bound 6 giving 6, stops there.
        // blockRanks given that 6 then makes the identical deterministic call.
        for (int pass = 0; pass < 4 && bound >= 0 && rank != bound; ++pass) {
            bound = rank;
            rank = rankOfRows(blocks[b], threshold, bound, cols);
        }
        if (bound >= 0 && rank != bound) rank = rankOfRows(blocks[b], threshold);  // no fixed point: the whole block
        ranks.push_back(rank);
    }
    return ranks;
}

// Same slicing as splitBlocks, with one rankOfRows call per block and bound -1 where bounds runs
// short.
std::vector<int> blockRanks(const std::vector<SparseRow>& B, int cols, const std::vector<SparseRow>& CB,
                            const std::vector<std::int32_t>& blockSize, const std::vector<int>& bounds) {
    const double threshold = kRankRelativeThreshold * largestSingularValue(B, cols);
    std::vector<int> ranks;
    std::size_t first = 0;
    for (std::int32_t size : blockSize) {
        const std::size_t last = std::min(CB.size(), first + static_cast<std::size_t>(std::max(0, size)));
        const std::vector<SparseRow> rows(CB.begin() + static_cast<std::ptrdiff_t>(first),
                                          CB.begin() + static_cast<std::ptrdiff_t>(last));
        const std::size_t b = ranks.size();
        ranks.push_back(rankOfRows(rows, threshold, b < bounds.size() ? bounds[b] : -1, cols));
        first = last;
    }
    return ranks;
}

}  // namespace qv
