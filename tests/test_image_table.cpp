// Image table of the internal coordinates under hand-made generators.
#include <gtest/gtest.h>

#include "analyzer/symgrp.h"
#include "tests/support/geometries.h"

namespace qv {
namespace {

using testgeo::directedRow;
using testgeo::stretchRow;

using testgeo::diag;

// Slots with the given matrices and permutations (1-based partners).
Slots slotsOf(std::int32_t NAt, const std::vector<std::pair<Mat3, std::vector<std::int32_t>>>& generators) {
    Slots s(NAt);
    for (const auto& [m, perm] : generators) {
        s.matrix[s.count] = m;
        for (std::int32_t i = 0; i < NAt; ++i) s.perm[s.count * NAt + i] = perm[i];
        ++s.count;
    }
    return s;
}

struct Result {
    int status;
    std::int32_t NC;
    std::vector<std::int32_t> images;
    DirectionTable directions;
};

Result build(const Slots& slots, const CoordTable& table, DirectionTable dirs, int linearFlag, std::int32_t maxCoords,
             int status = 0) {
    Result r{0, static_cast<std::int32_t>(table.size()), {}, std::move(dirs)};
    r.status = BuildImageTable(slots.count, r.NC, linearFlag, slots, table, r.directions, maxCoords, r.images, status);
    return r;
}

const Mat3 kIdentity = diag(1, 1, 1);
const Mat3 kSigZ = diag(1, 1, -1);

TEST(BuildImageTable, SwappedStretchMapsOntoItself) {
    const Slots s = slotsOf(3, {{kIdentity, {2, 1, 3}}});
    const Result r = build(s, {stretchRow(1, 2), stretchRow(1, 3), stretchRow(2, 3)}, {}, 0, 3, 111);
    EXPECT_EQ(r.status, 111);  // success keeps the status it was given
    EXPECT_EQ(r.images, (std::vector<std::int32_t>{1, 3, 2}));
}

TEST(BuildImageTable, ReversedDirectionGivesMinusJ) {
    const Slots s = slotsOf(3, {{kSigZ, {1, 2, 3}}, {kIdentity, {1, 2, 3}}});
    const Result r = build(s, {stretchRow(1, 2), directedRow(1, 2, 3, 1)}, {{0, 0, 1}}, 0, 2);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.images, (std::vector<std::int32_t>{1, -2, 1, 2}));
}

TEST(BuildImageTable, AtomsInAnotherOrderMatch) {
    // Family r: columns 1, 3 and 4 compared as a set, column 2 exactly.
    const CoordRow torsion{1, 2, 3, 4, 0, 1, 0, 0, 0, 0, 0, 0};
    const Slots s = slotsOf(4, {{kIdentity, {3, 2, 4, 1}}});
    const Result r = build(s, {torsion}, {{1, 0, 0}}, 0, 1);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.images, (std::vector<std::int32_t>{1}));
}

TEST(BuildImageTable, ImageOutsideTheTable) {
    struct Case {
        const char* what;
        Mat3 matrix;
        CoordTable table;
        std::int32_t maxCoords;
        int status;
        std::size_t directions;
    };
    const Mat3 turnXZ = {{{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}}};
    const std::vector<Case> cases = {
        {"bond not in the table", kIdentity, {stretchRow(1, 2), stretchRow(3, 4)}, 4, 4, 1},
        {"new direction appended", turnXZ, {directedRow(1, 2, 3, 1)}, 2, 4, 2},
        {"direction table full", turnXZ, {directedRow(1, 2, 3, 1)}, 1, 3, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Slots s = slotsOf(4, {{c.matrix, {1, 3, 2, 4}}});
        const Result r = build(s, c.table, {{0, 0, 1}}, 0, c.maxCoords);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.directions.size(), c.directions);
        if (c.status == 4) {
            EXPECT_EQ(r.NC, static_cast<std::int32_t>(c.table.size()) + 1);
        }
    }
}

TEST(BuildImageTable, LinearMoleculeHasNoImagesUnderGenerator1) {
    const Slots s = slotsOf(3, {{kIdentity, {1, 2, 3}}, {diag(1, -1, 1), {1, 2, 3}}});
    const CoordTable table{stretchRow(1, 2), directedRow(1, 2, 3, 1), directedRow(1, 2, 3, 2)};
    const Result r = build(s, table, {{1, 0, 0}, {0, 1, 0}}, 1000, 3);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.images, (std::vector<std::int32_t>{1, kNoImage, kNoImage, 1, 2, -3}));
}

TEST(BuildImageTable, OutOfPlaneCoordinateHalvesExchange) {
    // Family h: a generator that exchanges the two halves (atoms and
    // directions) maps the row onto itself after the exchange; one that also
    // reverses the directions gives -j.
    const CoordRow h{1, 2, 3, 30050, 30080, 1, 4, 5, 6, 30050, 30080, 2, };
    const Mat3 swapXY = {{{0, 1, 0}, {1, 0, 0}, {0, 0, 1}}};
    const Mat3 swapXYReversed = {{{0, -1, 0}, {-1, 0, 0}, {0, 0, 1}}};
    const std::vector<std::int32_t> halves{4, 5, 6, 1, 2, 3};
    const Slots s = slotsOf(6, {{swapXY, halves}, {swapXYReversed, halves}});
    const Result r = build(s, {h}, {{1, 0, 0}, {0, 1, 0}}, 0, 2);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.images, (std::vector<std::int32_t>{1, -1}));
}

TEST(BuildImageTable, SizedByGeneratorsTimesCoordinates) {
    // More generators than coordinates.
    const Slots s = slotsOf(2, {{kIdentity, {1, 2}}, {kIdentity, {2, 1}}, {kSigZ, {1, 2}}});
    const Result r = build(s, {stretchRow(1, 2)}, {}, 0, 1);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.images, (std::vector<std::int32_t>{1, 1, 1}));
}

TEST(BuildImageTable, FirstMatchingRowInRowOrderWins) {
    // Rows that describe the same coordinate more than once: the image is the
    // lowest row that matches, with the sign +1 tried over all rows before -1.
    const CoordTable plain{
        stretchRow(1, 2),           // 1
        stretchRow(2, 1),           // 2: the same atoms in the other order
        directedRow(1, 2, 3, 1),    // 3
        directedRow(3, 2, 1, 1),    // 4: outer atoms exchanged
        directedRow(1, 2, 3, -1),   // 5: reversed direction
    };
    const Slots identity = slotsOf(3, {{kIdentity, {1, 2, 3}}, {kSigZ, {1, 2, 3}}});
    const Result r = build(identity, plain, {{0, 0, 1}}, 0, 5);
    EXPECT_EQ(r.status, 0);
    // Under sigz the direction is reversed: rows 3 and 4 find row 5 with the
    // sign +1 before row 3 with -1; row 5 finds row 3.
    EXPECT_EQ(r.images, (std::vector<std::int32_t>{1, 1, 3, 3, 5, 1, 1, 5, 5, 3}));

    // Family h: row 1 is row 2 read from its other end in the first half,
    // row 3 is row 2 with its halves exchanged; all match row 1.
    const CoordRow h2{1, 2, 3, 30050, 30080, 1, 4, 5, 6, 30020, 30090, 2};
    const CoordRow h1{3, 2, 1, 30080, 30050, 1, 4, 5, 6, 30020, 30090, 2};
    const CoordRow h3{4, 5, 6, 30020, 30090, 2, 1, 2, 3, 30050, 30080, 1};
    const Slots same = slotsOf(6, {{kIdentity, {1, 2, 3, 4, 5, 6}}, {diag(-1, -1, -1), {1, 2, 3, 4, 5, 6}}});
    const Result t = build(same, {h1, h2, h3}, {{1, 0, 0}, {0, 1, 0}}, 0, 3);
    EXPECT_EQ(t.status, 0);
    EXPECT_EQ(t.images, (std::vector<std::int32_t>{1, 1, 1, -1, -1, -1}));
}

}  // namespace
}  // namespace qv
