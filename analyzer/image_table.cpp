// Image table: every internal coordinate mapped through every generator and
// found again among the coordinates of the table, with the sign that tells
// whether its reference directions (or encoded projections) are reversed.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <unordered_map>

#include "analyzer/mat3.h"
#include "analyzer/symgrp.h"
#include "analyzer/tolerances.h"

namespace qv {

namespace {

constexpr std::int32_t kAtomLimit = 20000;  // above: an encoded projection

// Column c (1-based) of a row.
std::int32_t& at(CoordRow& row, int c) { return row[static_cast<std::size_t>(c - 1)]; }
std::int32_t at(const CoordRow& row, int c) { return row[static_cast<std::size_t>(c - 1)]; }

bool sameAtomsInAnyOrder(const CoordRow& W, const CoordRow& C) {
    std::array<std::int32_t, 3> a = {at(W, 1), at(W, 3), at(W, 4)};
    std::array<std::int32_t, 3> b = {at(C, 1), at(C, 3), at(C, 4)};
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    return a == b;
}

// One half of a family h row: projections in columns p, p+1, atoms in columns
// a1, a3 (the half's first and third atoms).
bool halfMatches(const CoordRow& W, const CoordRow& C, int p, int a1, int a3, std::int32_t sigma) {
    const std::int32_t e = sigma * at(C, p), f = sigma * at(C, p + 1);
    if (at(W, p) == e && at(W, p + 1) == f && at(W, a1) == at(C, a1) && at(W, a3) == at(C, a3)) return true;
    return at(W, p + 1) == e && at(W, p) == f && at(W, a3) == at(C, a1) && at(W, a1) == at(C, a3);
}

bool matches(const CoordRow& W, const CoordRow& C, std::int32_t sigma0) {
    if (at(W, 2) != at(C, 2) || at(W, 8) != at(C, 8)) return false;
    if (std::abs(at(W, 4)) <= kAtomLimit) {
        return at(W, 6) == sigma0 * at(C, 6) && sameAtomsInAnyOrder(W, C);
    }
    const std::int32_t sigmaA = at(W, 6) * sigma0 < 0 ? -1 : 1;
    const std::int32_t sigmaB = at(W, 12) * sigma0 < 0 ? -1 : 1;
    if (std::abs(at(W, 6)) != at(C, 6) || std::abs(at(W, 12)) != at(C, 12)) return false;
    return halfMatches(W, C, 4, 1, 3, sigmaA) && halfMatches(W, C, 10, 7, 9, sigmaB);
}

// Signed index of u in the direction table, 0 when absent. The cosine and its
// difference from 1 are single-precision values.
std::int32_t findDirection(const Vec3& u, const DirectionTable& directions) {
    for (std::int32_t s : {1, -1}) {
        for (std::size_t q = 0; q < directions.size(); ++q) {
            const float cosine = static_cast<float>(s) * dot(directions[q], u);
            if (std::fabs(cosine - 1.0f) <= kUnitTolerance) {
                return s * static_cast<std::int32_t>(q + 1);
            }
        }
    }
    return 0;
}


// Rows of the coordinate table grouped by the columns that every match must
// reproduce exactly, so that an image is compared only with the rows that can
// match it. Each bucket lists its rows in ascending order; taking the lowest
// row that passes the full comparison gives the first match of a scan over
// all rows.
using RowKey = std::array<std::int32_t, 9>;

struct RowKeyHash {
    std::size_t operator()(const RowKey& k) const {
        std::uint64_t h = 1469598103934665603ull;
        for (std::int32_t v : k) {
            h ^= static_cast<std::uint32_t>(v);
            h *= 1099511628211ull;
        }
        return static_cast<std::size_t>(h ^ (h >> 29));
    }
};

using RowIndex = std::unordered_map<RowKey, std::vector<std::int32_t>, RowKeyHash>;

// Families q, a, g, r: columns 2, 8, 6 as compared (the caller applies the
// sign to column 6) and columns 1, 3, 4 in any order.
RowKey plainKey(const CoordRow& R, std::int32_t col6) {
    std::array<std::int32_t, 3> atoms = {at(R, 1), at(R, 3), at(R, 4)};
    std::sort(atoms.begin(), atoms.end());
    return {0, at(R, 2), at(R, 8), col6, atoms[0], atoms[1], atoms[2], 0, 0};
}

// Family h: columns 2 and 8, the direction rows of both halves and the outer
// atoms of each half in either order.
RowKey torsionKey(const CoordRow& R) {
    const std::int32_t a1 = std::min(at(R, 1), at(R, 3)), a3 = std::max(at(R, 1), at(R, 3));
    const std::int32_t b1 = std::min(at(R, 7), at(R, 9)), b3 = std::max(at(R, 7), at(R, 9));
    return {1, at(R, 2), at(R, 8), std::abs(at(R, 6)), std::abs(at(R, 12)), a1, a3, b1, b3};
}

struct TableIndex {
    RowIndex plain, torsion;
    explicit TableIndex(const CoordTable& table, std::size_t rows) {
        for (std::size_t i = 0; i < rows; ++i) {
            const CoordRow& C = table[i];
            plain[plainKey(C, at(C, 6))].push_back(static_cast<std::int32_t>(i));
            torsion[torsionKey(C)].push_back(static_cast<std::int32_t>(i));
        }
    }
};

const std::vector<std::int32_t>* bucket(const RowIndex& index, const RowKey& key) {
    const auto it = index.find(key);
    return it == index.end() ? nullptr : &it->second;
}

CoordRow swapHalves(CoordRow W) {
    for (int c = 0; c < 6; ++c) std::swap(W[static_cast<std::size_t>(c)], W[static_cast<std::size_t>(c + 6)]);
    return W;
}

// 1-based row of the first match of W with sign sigma0, 0 when none, by the
// index. Only for images whose scan tries the same orientations on every
// row: no half exchange (column 12 zero, families q, a, g, r), or a family h
// image with both direction rows set, where both orientations are tried.
// Returns -1 when the image needs the plain scan.
std::int32_t indexedMatch(const CoordRow& W, std::int32_t sigma0, const TableIndex& index, const CoordTable& table) {
    if (std::abs(at(W, 4)) <= kAtomLimit) {
        if (at(W, 12) != 0) return -1;
        const auto* rows = bucket(index.plain, plainKey(W, sigma0 * at(W, 6)));
        if (rows == nullptr) return 0;
        for (std::int32_t i : *rows)
            if (matches(W, table[static_cast<std::size_t>(i)], sigma0)) return i + 1;
        return 0;
    }
    if (at(W, 6) == 0 || at(W, 12) == 0) return -1;
    const CoordRow V = swapHalves(W);
    if (std::abs(at(V, 4)) <= kAtomLimit) return -1;
    const auto* first = bucket(index.torsion, torsionKey(W));
    const auto* second = bucket(index.torsion, torsionKey(V));
    if (second == first) second = nullptr;
    static const std::vector<std::int32_t> kNone;
    const std::vector<std::int32_t>& a = first ? *first : kNone;
    const std::vector<std::int32_t>& b = second ? *second : kNone;
    // Both buckets in ascending row order, merged.
    std::size_t x = 0, y = 0;
    while (x < a.size() || y < b.size()) {
        std::int32_t i;
        if (y == b.size() || (x < a.size() && a[x] < b[y])) i = a[x++];
        else i = b[y++];
        const CoordRow& C = table[static_cast<std::size_t>(i)];
        if (matches(W, C, sigma0) || matches(V, C, sigma0)) return i + 1;
    }
    return 0;
}

}  // namespace

int BuildImageTable(int G, std::int32_t& NC, int linearFlag, const Slots& slots, const CoordTable& table,
                    DirectionTable& directions, std::int32_t MaxCoords, std::vector<std::int32_t>& imageTable,
                    int status, MissingImage* missing) {
    // Records the image that is not a coordinate of the table.
    auto notInTable = [&](std::int32_t coordinate, int generator, const CoordRow& image) {
        if (missing) *missing = {coordinate, generator, image};
        NC += 1;
        return kPointGroupImageNotInTable;
    };
    if (G < 0) G = 0;
    if (G > Slots::kSlots) G = Slots::kSlots;
    const std::int32_t rows = std::max<std::int32_t>(0, std::min<std::int32_t>(NC, static_cast<std::int32_t>(table.size())));
    const std::size_t NCs = static_cast<std::size_t>(rows);
    imageTable.assign(static_cast<std::size_t>(G) * NCs, 0);
    const std::size_t NAt = slots.perm.size() / Slots::kSlots;
    const TableIndex index(table, NCs);

    for (int k = 1; k <= G; ++k) {
        const std::int32_t* perm = slots.perm.data() + static_cast<std::size_t>(k - 1) * NAt;
        const Mat3& M = slots.matrix[static_cast<std::size_t>(k - 1)];
        for (std::size_t j = 0; j < NCs; ++j) {
            std::int32_t& entry = imageTable[static_cast<std::size_t>(k - 1) * NCs + j];
            CoordRow W = table[j];

            // Atoms; encoded projections stay.
            bool atomsValid = true;
            for (int c = 1; c <= 12; ++c) {
                if (c == 6 || c == 12) continue;
                const std::int32_t v = at(W, c);
                if (v == 0 || std::abs(v) > kAtomLimit) continue;
                if (v < 1 || static_cast<std::size_t>(v) > NAt) {
                    atomsValid = false;  // not an atom of the model: no image
                    break;
                }
                at(W, c) = perm[v - 1];
            }
            if (!atomsValid) return notInTable(static_cast<std::int32_t>(j + 1), k, W);

            // Reference directions.
            bool noImage = false;
            for (int c : {6, 12}) {
                const std::int32_t v = at(W, c);
                if (v == 0) continue;
                if (k == 1 && linearFlag == kLinearFlag) {
                    noImage = true;
                    break;
                }
                const std::size_t row = static_cast<std::size_t>(std::abs(v));
                // Refers to no direction: not a coordinate of the table.
                if (row > directions.size()) return notInTable(static_cast<std::int32_t>(j + 1), k, W);
                Vec3 u = qv::apply(M, directions[row - 1]);
                if (v < 0) u = {-u[0], -u[1], -u[2]};
                std::int32_t found = findDirection(u, directions);
                if (found == 0) {
                    if (static_cast<std::int32_t>(directions.size()) + 1 > MaxCoords) return kPointGroupDirectionsFull;
                    directions.push_back(u);
                    found = static_cast<std::int32_t>(directions.size());
                }
                at(W, c) = found;
            }
            if (noImage) {
                entry = kNoImage;
                continue;
            }

            // The image among the coordinates, first with the reference
            // directions as they are, then reversed.
            std::int32_t image = 0;
            for (std::int32_t sigma0 : {1, -1}) {
                if (sigma0 == -1 && at(W, 6) == 0 && at(W, 12) == 0) break;
                const std::int32_t found = indexedMatch(W, sigma0, index, table);
                if (found >= 0) {
                    if (found > 0) image = sigma0 * found;
                    if (image != 0) break;
                    continue;
                }
                for (std::size_t i = 0; i < NCs && image == 0; ++i) {
                    if (matches(W, table[i], sigma0)) {
                        image = sigma0 * static_cast<std::int32_t>(i + 1);
                        break;
                    }
                    if (at(W, 12) != 0) {
                        for (int c = 0; c < 6; ++c) std::swap(W[static_cast<std::size_t>(c)], W[static_cast<std::size_t>(c + 6)]);
                        if (matches(W, table[i], sigma0)) image = sigma0 * static_cast<std::int32_t>(i + 1);
                    }
                }
                if (image != 0) break;
            }
            if (image == 0) return notInTable(static_cast<std::int32_t>(j + 1), k, W);
            entry = image;
        }
    }
    return status;
}

}  // namespace qv
