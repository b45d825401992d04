// Low-type search: the eight groups, their generators, labels and the turn.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "analyzer/symgrp.h"

namespace {

using qv::Mat3;
using Signs = std::array<float, 3>;

// Each operation in these tests is a diagonal sign matrix, so diag turns a sign triple into the
// Mat3 that LowTypeSearch writes to its slots, with zeros off the diagonal.
Mat3 diag(const Signs& s) {
    Mat3 m{};
    for (int i = 0; i < 3; ++i) m[i][i] = s[i];
    return m;
}

// The orbit of each seed (x, y, z, mass) under the diagonal operations given.
qv::WorkAtoms orbit(const std::vector<std::array<float, 4>>& seeds, const std::vector<Signs>& group) {
    qv::WorkAtoms w;
    for (const auto& seed : seeds) {
        for (const Signs& g : group) {
            const float p[3] = {g[0] * seed[0], g[1] * seed[1], g[2] * seed[2]};
            // An image is skipped if an atom with the same position and mass is already stored.
            // Sign flips are exact in float, so == is enough. The seeds have no zero coordinate,
            // so distinct operations give distinct images: four operations and three seeds give 12
            // atoms.
            bool seen = false;
            for (int a = 0; a < w.NAt(); ++a)
                seen = seen || (w.x[a] == p[0] && w.y[a] == p[1] && w.z[a] == p[2] && w.mass[a] == seed[3]);
            if (seen) continue;
            w.x.push_back(p[0]);
            w.y.push_back(p[1]);
            w.z.push_back(p[2]);
            w.mass.push_back(seed[3]);
        }
    }
    return w;
}

// A sign triple multiplies x, y and z. sigz flips only z (the xy mirror), c2x keeps x and flips y
// and z (the twofold turn about x), and inv flips all three.
const Signs E{1, 1, 1}, sigz{1, 1, -1}, sigy{1, -1, 1}, sigx{-1, 1, 1}, c2x{1, -1, -1}, c2y{-1, 1, -1},
    inv{-1, -1, -1}, c2z{-1, -1, 1};

// index is the 1-based catalogue row that the search returns. labels holds two four-character
// labels joined together. generators lists the diagonals expected in slots.matrix, in order.
struct LowCase {
    const char* name;
    std::vector<Signs> group;
    int index;
    const char* groupName;
    std::string labels;          // labels 1 and 2
    std::vector<Signs> generators;  // slot matrices after the search
    int turn;                    // 0 none, 1 old x onto z, 2 old y onto z
};

class LowTypeSearchCase : public ::testing::TestWithParam<LowCase> {};

TEST_P(LowTypeSearchCase, ClassifiesAndTurns) {
    const LowCase& c = GetParam();
    const std::vector<std::array<float, 4>> seeds = {{0.7f, 1.3f, 0.4f, 1.0f}, {0.2f, -0.9f, 1.6f, 2.0f},
                                                     {1.1f, 0.3f, -0.8f, 3.0f}};
    qv::WorkAtoms atoms = orbit(seeds, c.group);
    // A copy is kept because LowTypeSearch rewrites the atoms in place when it turns the molecule,
    // and the expected coordinates come from the untouched copy.
    const qv::WorkAtoms before = atoms;
    qv::Slots slots(atoms.NAt());
    Mat3 frame = qv::identityMatrix();
    qv::Catalogue catalogue = qv::initialCatalogue();

    // The returned index is 1-based, so the catalogue row read below is g - 1.
    const int g = qv::LowTypeSearch(atoms, slots, frame, catalogue);
    ASSERT_EQ(g, c.index);
    const qv::CatalogueRow& row = catalogue[g - 1];
    EXPECT_EQ(qv::Char4(row.name), c.groupName);
    EXPECT_EQ(qv::Char4(row.labels[0]) + qv::Char4(row.labels[1]), c.labels);
    ASSERT_EQ(row.generatorCount, static_cast<int>(c.generators.size()));
    for (std::size_t k = 0; k < c.generators.size(); ++k) EXPECT_EQ(slots.matrix[k], diag(c.generators[k])) << k;

    for (int a = 0; a < atoms.NAt(); ++a) {
        const float x = before.x[a], y = before.y[a], z = before.z[a];
        // Turn 1 sends (x, y, z) to (-z, y, x), so old x becomes new z: the atom (0.7, 1.3, 0.4)
        // goes to (-0.4, 1.3, 0.7). Turn 2 sends it to (x, -z, y), so old y becomes new z.
        const Signs expected = c.turn == 1 ? Signs{-z, y, x} : c.turn == 2 ? Signs{x, -z, y} : Signs{x, y, z};
        EXPECT_EQ((Signs{atoms.x[a], atoms.y[a], atoms.z[a]}), expected) << "atom " << a + 1;
    }
    Mat3 turnMatrix = qv::identityMatrix();
    // With the frame starting as identity, it must end as this matrix. The new coordinates are its
    // transpose times the old ones: the first row of the transpose for turn 1 is (0, 0, -1),
    // giving -z.
    if (c.turn == 1) turnMatrix = Mat3{{{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}}};
    if (c.turn == 2) turnMatrix = Mat3{{{1, 0, 0}, {0, 0, 1}, {0, -1, 0}}};
    EXPECT_EQ(frame, turnMatrix);
    // The generators are operations of the turned molecule.
    for (int k = 0; k < row.generatorCount; ++k) {
        // Each generator is tested with its own fresh Slots, so the slots filled by the search are
        // left as they are.
        qv::Slots check(atoms.NAt());
        EXPECT_TRUE(qv::TestOperation(slots.matrix[k], atoms, check)) << k;
    }
}

// A mirror or twofold axis along x or y is turned onto z, so CsX, CsY, C2x and C2y report the same
// labels and generators as their z cases. C2hX reports {sigz, c2z}, while C2hZ reports {sigz,
// inv}.
INSTANTIATE_TEST_SUITE_P(
    Groups, LowTypeSearchCase,
    ::testing::Values(
        LowCase{"C1", {E}, 1, "  C1", "        ", {}, 0},
        LowCase{"CsZ", {E, sigz}, 5, "  Cs", "sigz    ", {sigz}, 0},
        LowCase{"CsX", {E, sigx}, 5, "  Cs", "sigz    ", {sigz}, 1},
        LowCase{"CsY", {E, sigy}, 5, "  Cs", "sigz    ", {sigz}, 2},
        LowCase{"Ci", {E, inv}, 7, "  Ci", " inv    ", {inv}, 0},
        LowCase{"C2z", {E, c2z}, 8, "  C2", " c2z    ", {c2z}, 0},
        LowCase{"C2x", {E, c2x}, 8, "  C2", " c2z    ", {c2z}, 1},
        LowCase{"C2y", {E, c2y}, 8, "  C2", " c2z    ", {c2z}, 2},
        LowCase{"C2vZ", {E, c2z, sigx, sigy}, 3, " C2v", "sigysigx", {sigy, sigx}, 0},
        LowCase{"C2vX", {E, c2x, sigy, sigz}, 3, " C2v", "sigxsigy", {sigx, sigy}, 1},
        LowCase{"C2vY", {E, c2y, sigx, sigz}, 3, " C2v", "sigysigx", {sigy, sigx}, 2},
        LowCase{"C2hZ", {E, c2z, sigz, inv}, 2, " C2h", "sigz c2z", {sigz, inv}, 0},
        LowCase{"C2hX", {E, c2x, sigx, inv}, 2, " C2h", "sigz c2z", {sigz, c2z}, 1},
        LowCase{"D2", {E, c2x, c2y, c2z}, 6, "  D2", " c2x c2y", {c2x, c2y}, 0},
        LowCase{"D2h", {E, c2x, c2y, c2z, sigx, sigy, sigz, inv}, 4, " D2h", "sigzsigy", {sigz, sigy, sigx}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LowTypeSearch, TheC2vLabelsOnceSetStaySet) {
    // One catalogue is shared by both runs. C2v along x writes sigxsigy. C2v along z, which gives
    // sigysigx with a fresh catalogue in the C2vZ case, then still reads sigxsigy.
    qv::Catalogue catalogue = qv::initialCatalogue();
    for (const auto& group : {std::vector<Signs>{E, c2x, sigy, sigz}, std::vector<Signs>{E, c2z, sigx, sigy}}) {
        qv::WorkAtoms atoms = orbit({{0.7f, 1.3f, 0.4f, 1.0f}}, group);
        qv::Slots slots(atoms.NAt());
        Mat3 frame = qv::identityMatrix();
        EXPECT_EQ(qv::LowTypeSearch(atoms, slots, frame, catalogue), 3);
        EXPECT_EQ(qv::Char4(catalogue[2].labels[0]) + qv::Char4(catalogue[2].labels[1]), "sigxsigy");
    }
}

TEST(LowTypeSearch, FrameIsMultipliedByTheTurn) {
    qv::WorkAtoms atoms = orbit({{0.7f, 1.3f, 0.4f, 1.0f}}, {E, c2x});
    qv::Slots slots(atoms.NAt());
    // The start frame is a quarter turn about z. C2 about x calls for turn 1, and this frame times
    // the turn-1 matrix gives the rows (0,1,0), (0,0,-1), (-1,0,0) checked below.
    Mat3 frame{{{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}}};
    qv::Catalogue catalogue = qv::initialCatalogue();
    EXPECT_EQ(qv::LowTypeSearch(atoms, slots, frame, catalogue), 8);
    // frame * E: column 3 of the result is column 1 of the old frame.
    EXPECT_EQ(frame, (Mat3{{{0, 1, 0}, {0, 0, -1}, {-1, 0, 0}}}));
}

}  // namespace
