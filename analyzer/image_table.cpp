// Image table: every internal coordinate mapped through every generator and
// found again among the coordinates of the table, with the sign that tells
// whether its reference directions (or encoded projections) are reversed.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdlib>

#include "analyzer/symgrp.h"

namespace qv {

namespace {

constexpr std::int32_t kAtomLimit = 20000;  // above: an encoded projection
constexpr float kUnitTolerance = 0.0001f;
constexpr int kLinear = 1000;
constexpr int kDirectionsFull = 3;
constexpr int kNotInTable = 4;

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

// M v, accumulated in single precision term by term.
Vec3 turn(const Mat3& M, const Vec3& v) {
    Vec3 out{};
    for (int r = 0; r < 3; ++r) {
        float sum = 0.0f;
        for (int p = 0; p < 3; ++p) sum = static_cast<float>(static_cast<double>(M[r][p]) * v[p] + sum);
        out[r] = sum;
    }
    return out;
}

float dot(const Vec3& a, const Vec3& b) {
    float sum = 0.0f;
    for (int p = 0; p < 3; ++p) sum = static_cast<float>(static_cast<double>(a[p]) * b[p] + sum);
    return sum;
}

// Signed index of u in the direction table, 0 when absent.
std::int32_t findDirection(const Vec3& u, const DirectionTable& directions) {
    for (std::int32_t s : {1, -1}) {
        for (std::size_t q = 0; q < directions.size(); ++q) {
            const float d = dot(directions[q], u);
            if (std::fabs(static_cast<float>(s) * d - 1.0f) <= kUnitTolerance) {
                return s * static_cast<std::int32_t>(q + 1);
            }
        }
    }
    return 0;
}

}  // namespace

int BuildImageTable(int G, std::int32_t& NC, int linearFlag, const Slots& slots, const CoordTable& table,
                    DirectionTable& directions, std::int32_t MaxCoords, std::vector<std::int32_t>& imageTable,
                    int status) {
    if (G < 0) G = 0;
    if (G > Slots::kSlots) G = Slots::kSlots;
    const std::int32_t rows = std::max<std::int32_t>(0, std::min<std::int32_t>(NC, static_cast<std::int32_t>(table.size())));
    const std::size_t NCs = static_cast<std::size_t>(rows);
    imageTable.assign(static_cast<std::size_t>(G) * NCs, 0);
    const std::size_t NAt = slots.perm.size() / Slots::kSlots;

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
            if (!atomsValid) {
                NC += 1;
                return kNotInTable;
            }

            // Reference directions.
            bool noImage = false;
            for (int c : {6, 12}) {
                const std::int32_t v = at(W, c);
                if (v == 0) continue;
                if (k == 1 && linearFlag == kLinear) {
                    noImage = true;
                    break;
                }
                const std::size_t row = static_cast<std::size_t>(std::abs(v));
                if (row > directions.size()) {
                    NC += 1;  // refers to no direction: not a coordinate of the table
                    return kNotInTable;
                }
                Vec3 u = turn(M, directions[row - 1]);
                if (v < 0) u = {-u[0], -u[1], -u[2]};
                std::int32_t found = findDirection(u, directions);
                if (found == 0) {
                    if (static_cast<std::int32_t>(directions.size()) + 1 > MaxCoords) return kDirectionsFull;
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
            if (image == 0) {
                NC += 1;
                return kNotInTable;
            }
            entry = image;
        }
    }
    return status;
}

}  // namespace qv
