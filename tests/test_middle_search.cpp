// Middle-type search on symmetric tops with their unique axis along z.
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <numbers>

#include "analyzer/symgrp.h"
#include "tests/support/geometries.h"

namespace qv {
namespace {

using namespace testgeo;
// π in double, used to build the rotation matrices below.
constexpr double kPiD = std::numbers::pi;

// The rotation by 2π/n about z: Cn(3) turns by 120 degrees.
DMat Cn(int n) { return rotationZ(2 * kPiD / n); }
// The rotation by π/n about z combined with the reflection z to -z. The two commute, so S2n(3) is
// the improper rotation by 60 degrees and S2n(-3) is its inverse.
DMat S2n(int n) { return multiply(reflectionZ(), rotationZ(kPiD / n)); }

// The arguments that MiddleTypeSearch reads and fills, kept together. The frame starts as the
// identity and the catalogue starts from its initial state.
struct Search {
    MiddleTypeResult result;
    WorkAtoms atoms;
    Slots slots;
    Mat3 frame = identityMatrix();
    Shell shell;
    Catalogue catalogue = initialCatalogue();
};

// The molecule turned about z by 0.4 rad, so the alignment has work to do.
Search search(const Molecule& m, const DirectionTable& dirs = {}) {
    Search s;
    // Every input is turned 0.4 rad about z, which the frame must later record.
    s.atoms = workAtoms(moved(m, rotationZ(0.4), {0, 0, 0}));
    s.slots = Slots(m.NAt());
    // Flags are cleared first, so the check afterwards sees only divisions by zero, invalid
    // results or overflows raised during the search.
    std::feclearexcept(FE_ALL_EXCEPT);
    s.result = MiddleTypeSearch(dirs, s.atoms, s.slots, s.frame, s.shell, s.catalogue);
    EXPECT_FALSE(std::fetestexcept(FE_DIVBYZERO | FE_INVALID | FE_OVERFLOW));
    return s;
}

// Compares entry by entry with an absolute tolerance of 1e-4.
bool near(const Mat3& a, const DMat& b) {
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            if (std::fabs(a[i][j] - b[i][j]) > 1e-4) return false;
    return true;
}

Molecule planarTrigonal() {
    // One atom at the origin with a ring of three at radius 1.3 in the z = 0 plane.
    Molecule m = Molecule{}.add(11, {0, 0, 0});
    addOrbit(m, {Cn(3)}, {1.3f, 0, 0}, 19);
    return m;
}

TEST(MiddleTypeSearch, Classification) {
    struct Case {
        const char* what;
        Molecule molecule;
        int index, n, status, slots;
    };
    Molecule pyramid = Molecule{}.add(14, {0, 0, 0.38f});
    addOrbit(pyramid, {Cn(3)}, {0.94f, 0, 0}, 1);
    Molecule staggered = Molecule{}.add(12, {0, 0, 0.77f}).add(12, {0, 0, -0.77f});
    addOrbit(staggered, {S2n(3)}, {1.02f, 0, 1.16f}, 1);
    Molecule allene = Molecule{}.add(12, {0, 0, 0}).add(12, {0, 0, 1.31f}).add(12, {0, 0, -1.31f});
    addOrbit(allene, {S2n(2)}, {0.93f, 0, 1.87f}, 1);
    Molecule s4 = Molecule{}.add(30, {0, 0, 0});
    addOrbit(s4, {S2n(2)}, {1.0f, 0.4f, 0.6f}, 1);
    addOrbit(s4, {S2n(2)}, {1.2f, 0, -0.3f}, 16);
    Molecule bent = Molecule{}.add(16, {0, 0, 0.1f}).add(1, {0.76f, 0, -0.5f}).add(1, {-0.76f, 0, -0.5f});
    Molecule decagon = Molecule{}.add(30, {0, 0, 0});
    addOrbit(decagon, {Cn(10)}, {1.5f, 0, 0.2f}, 1);
    // A nonzero status ends the checks after n. The decagon's tenfold axis gives n = 0, like a
    // linear molecule.
    const std::vector<Case> cases = {
        {"planar trigonal", planarTrigonal(), 14, 3, 0, 3},
        {"pyramidal", pyramid, 10, 3, 0, 2},
        {"staggered", staggered, 13, 3, 0, 3},
        {"fourfold improper axis, twofold axes", allene, 13, 2, 0, 2},
        {"fourfold improper axis alone", s4, 15, 4, 0, 1},
        {"twofold axis only", bent, 0, 2, 111, 0},
        {"tenfold axis counts as linear", decagon, 10, 0, 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Search s = search(c.molecule);
        EXPECT_EQ(s.result.status, c.status);
        EXPECT_EQ(s.result.n, c.n);
        if (c.status != 0) continue;
        EXPECT_EQ(s.result.groupIndex, c.index);
        // Group indices start at 1, so the catalogue entry is at index - 1.
        EXPECT_EQ(s.catalogue[c.index - 1].generatorCount, c.slots);
        EXPECT_GE(s.slots.count, c.slots);
    }
}

TEST(MiddleTypeSearch, PlanarTrigonalGeneratorsAndAlignment) {
    const Search s = search(planarTrigonal());
    ASSERT_EQ(s.result.groupIndex, 14);
    EXPECT_TRUE(near(s.slots.matrix[0], rotationZ(-2 * kPiD / 3)));
    EXPECT_TRUE(near(s.slots.matrix[1], diagonal(1, -1, -1)));
    EXPECT_TRUE(near(s.slots.matrix[2], diagonal(1, 1, -1)));
    // The first ring atom lies on x; the frame describes the turn.
    EXPECT_NEAR(s.atoms.x[1], 1.3f, 1e-5);
    EXPECT_NEAR(s.atoms.y[1], 0.0f, 1e-5);
    // The first column of the frame is (cos 0.4, sin 0.4), which is the turn that search applied.
    EXPECT_NEAR(s.frame[0][0], std::cos(0.4), 1e-5);
    EXPECT_NEAR(s.frame[1][0], std::sin(0.4), 1e-5);
}

TEST(MiddleTypeSearch, StaggeredGetsInversionAsThirdGenerator) {
    Molecule staggered = Molecule{}.add(12, {0, 0, 0.77f}).add(12, {0, 0, -0.77f});
    addOrbit(staggered, {S2n(3)}, {1.02f, 0, 1.16f}, 1);
    const Search s = search(staggered);
    ASSERT_EQ(s.result.groupIndex, 13);
    // catalogue[12] is group 13; its third label is checked through Char4.
    EXPECT_EQ(Char4(s.catalogue[12].labels[2]), " inv");
    // The first generator is the 60-degree improper rotation turning the opposite way to S2n(3).
    EXPECT_TRUE(near(s.slots.matrix[0], S2n(-3)));
    EXPECT_TRUE(near(s.slots.matrix[1], diagonal(1, -1, -1)));
    EXPECT_TRUE(near(s.slots.matrix[2], diagonal(-1, -1, -1)));
}

TEST(MiddleTypeSearch, NoAxisKeepsTheShellForTheRetry) {
    Molecule m = Molecule{}.add(12, {0, 0, 0.3f});
    addOrbit(m, {Cn(3)}, {1.0f, 0, 0}, 1);
    addOrbit(m, {Cn(4)}, {1.5f, 0, 0.1f}, 2);
    Molecule broken = m;
    // Atoms 4 to 7 form the square, so atom 5 is its second atom.
    broken.coords[5][2] = 0.5f;  // one square atom lifted: no axis left
    const Search s = search(broken);
    EXPECT_EQ(s.result.status, 1010);
    EXPECT_EQ(s.shell.size(), 3u);
    EXPECT_EQ(s.shell[0], 2);
}

TEST(MiddleTypeSearch, ShellAtomOnTheAxisIsSkipped) {
    // Threefold axis without planes; one atom on the axis has the mass and
    // the distance of the first ring, so it joins that ring's shell.
    Molecule m = Molecule{}.add(1, {0, 0, 1.0f});
    addOrbit(m, {Cn(3)}, {1.0f, 0, 0}, 1);
    addOrbit(m, {Cn(3)}, {1.2f, 0.7f, 0.4f}, 16);
    const Search s = search(m);
    EXPECT_EQ(s.result.status, 0);
    EXPECT_EQ(s.result.groupIndex, 9);
    EXPECT_EQ(s.result.n, 3);
    EXPECT_EQ(s.shell.size(), 4u);
}

TEST(MiddleTypeSearch, LinearMolecule) {
    const Molecule hcn = Molecule{}.add(1, {0, 0, -1.06f}).add(12, {0, 0, 0}).add(14, {0, 0, 1.15f});
    struct Case {
        DirectionTable dirs;
        int status, linearFlag;
    };
    const float r = std::sqrt(0.5f);
    // No directions give status 0 and flag 0. One direction gives status 1000 and flag 1000. Two
    // directions give status 0 and flag 1000. (r, r, 0) is the unit vector at 45 degrees.
    const std::vector<Case> cases = {{{}, 0, 0}, {{{r, r, 0}}, 1000, 1000}, {{{r, r, 0}, {-r, r, 0}}, 0, 1000}};
    for (const Case& c : cases) {
        const Search s = search(hcn, c.dirs);
        EXPECT_EQ(s.result.status, c.status);
        EXPECT_EQ(s.result.linearFlag, c.linearFlag);
        EXPECT_EQ(s.result.groupIndex, 10);
        EXPECT_EQ(s.result.n, 0);
        EXPECT_EQ(s.result.convertedSlots, 1);
        // The plane found after the alignment stays the plane y -> -y.
        EXPECT_TRUE(near(s.slots.matrix[1], diagonal(1, -1, 1)));
        if (!c.dirs.empty()) {
            // Direction 1 is the new x axis.
            EXPECT_NEAR(s.frame[0][0], r, 1e-5);
            EXPECT_NEAR(s.frame[1][0], r, 1e-5);
        }
    }
}

TEST(MiddleTypeSearch, LinearMoleculeTakesTheInPlanePartOfItsFirstDirection) {
    // Direction 1 need not be perpendicular to the axis: its part in the xy
    // plane, made of unit length, becomes the new x axis; a direction along
    // the axis has no such part and the direction of the tenfold rotation
    // stays.
    const Molecule hcn = Molecule{}.add(1, {0, 0, -1.06f}).add(12, {0, 0, 0}).add(14, {0, 0, 1.15f});
    struct Case {
        const char* what;
        Vec3 direction;
        double c, s;
    };
    const Case cases[] = {
        {"perpendicular", {0.6f, 0.8f, 0}, 0.6, 0.8},
        {"tilted", {0.36f, 0.48f, 0.8f}, 0.6, 0.8},
        {"tilted towards -z, short", {0, -0.3f, -0.4f}, 0, -1},
        {"along the axis", {0, 0, -1}, std::cos(2 * kPiD / 10), std::sin(2 * kPiD / 10)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Search s;
        // Unlike search(), the molecule is not turned here, so the frame reflects only the
        // direction.
        s.atoms = workAtoms(hcn);
        s.slots = Slots(hcn.NAt());
        std::feclearexcept(FE_ALL_EXCEPT);
        // The second direction lies along the axis.
        s.result = MiddleTypeSearch({c.direction, {0, 0, 1}}, s.atoms, s.slots, s.frame, s.shell, s.catalogue);
        EXPECT_FALSE(std::fetestexcept(FE_DIVBYZERO | FE_INVALID | FE_OVERFLOW));
        EXPECT_EQ(s.result.status, 0);
        EXPECT_EQ(s.result.linearFlag, 1000);
        // Tilted: the in-plane part (0.36, 0.48) has length 0.6 and becomes (0.6, 0.8). Short: (0,
        // -0.3) becomes (0, -1). Along the axis: cos 36 and sin 36 degrees, about 0.809 and 0.588.
        EXPECT_NEAR(s.frame[0][0], c.c, 1e-6);
        EXPECT_NEAR(s.frame[1][0], c.s, 1e-6);
        // The new x axis must lie exactly in the xy plane.
        EXPECT_EQ(s.frame[2][0], 0.0f);
        EXPECT_NEAR(s.frame[0][0] * s.frame[0][0] + s.frame[1][0] * s.frame[1][0], 1.0, 1e-6);
    }
}

}  // namespace
}  // namespace qv
