// The kinetic stages on TU held as a packed upper triangle by rows, the form
// the literal procedures of kinetic_reference.h use: conversions to and from
// the sparse TU of the program, and Tsus and its report on a packed TU.
#pragma once
#include <algorithm>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/cmatrix.h"
#include "kinetic/kinetic_matrix.h"
#include "kinetic/tsus.h"

namespace kt {

// The non-zero elements of a packed upper triangle of an n x n matrix.
inline qv::SparseTU sparseFromPacked(std::int32_t n, std::span<const float> TU) {
    qv::SparseTU t;
    t.N = n;
    std::vector<std::vector<std::pair<std::int32_t, float>>> rows(static_cast<std::size_t>(n));
    for (std::int32_t i = 0; i < n; ++i)
        for (std::int32_t j = i; j < n; ++j) {
            const float v = TU[static_cast<std::size_t>(qv::packedIndex(n, i, j))];
            if (v == 0.0f) continue;
            rows[i].push_back({j, v});
            if (j != i) rows[j].push_back({i, v});
        }
    for (auto& r : rows) {
        std::sort(r.begin(), r.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& [j, v] : r) {
            t.col.push_back(j);
            t.val.push_back(v);
        }
        t.start.push_back(static_cast<std::int64_t>(t.col.size()));
    }
    return t;
}

// The program's TU (formSparseTU) as a packed upper triangle.
inline std::vector<float> packedTU(const qv::SparseBMat& b, const qv::AtomIncidence& inc,
                                   std::span<const float> recipMass) {
    const qv::SparseTU sparse = qv::formSparseTU(b, inc, recipMass);
    const std::int64_t n = sparse.N;
    std::vector<float> TU(static_cast<std::size_t>(n * (n + 1) / 2), 0.0f);
    for (std::int32_t i = 0; i < sparse.N; ++i)
        for (std::int64_t e = sparse.start[i]; e < sparse.start[i + 1]; ++e)
            if (sparse.col[e] >= i) TU[static_cast<std::size_t>(qv::packedIndex(n, i, sparse.col[e]))] = sparse.val[e];
    return TU;
}

inline qv::TsusOutcome tsusPacked(std::int32_t SymNo, std::int32_t N, std::span<const float> TU, const qv::CMatrix& c,
                                   const std::function<void(std::string_view)>& sink) {
    return qv::Tsus(SymNo, sparseFromPacked(N, TU), c, sink);
}

inline std::string tsusFailurePacked(std::int32_t SymNo, std::int32_t N, std::span<const float> TU,
                                     const qv::CMatrix& c, std::int32_t p, std::int32_t q, float s) {
    return qv::formatTsusFailure(SymNo, sparseFromPacked(N, TU), c, p, q, s);
}

}  // namespace kt
