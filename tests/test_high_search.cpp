// High-type search on cubic molecules and on spherical tops it must refuse.
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>

#include "analyzer/symgrp.h"
#include "tests/support/geometries.h"

namespace qv {
namespace {

using namespace testgeo;

const DMat kCyclic = {{{0, 0, 1}, {1, 0, 0}, {0, 1, 0}}};
const DMat kC2z = diagonal(-1, -1, 1);
const DMat kC4z = rotationZ(std::acos(0.0));
const DMat kInv = diagonal(-1, -1, -1);

struct Search {
    HighTypeResult result;
    WorkAtoms before, atoms;
    Slots slots;
    Mat3 frame = identityMatrix();
    Shell shell;
};

// The molecule turned by Q (the generic rotation unless given).
Search search(const Molecule& m, const DMat& Q = genericRotation()) {
    Search s;
    s.before = s.atoms = workAtoms(moved(m, Q, {0, 0, 0}));
    s.slots = Slots(m.NAt());
    std::feclearexcept(FE_ALL_EXCEPT);
    s.result = HighTypeSearch(s.atoms, s.slots, s.frame, s.shell);
    EXPECT_FALSE(std::fetestexcept(FE_DIVBYZERO | FE_INVALID | FE_OVERFLOW));
    return s;
}

Molecule cubic(const std::vector<DMat>& group, Vec3 point, float mass) {
    Molecule m = Molecule{}.add(30, {0, 0, 0});
    addOrbit(m, group, point, mass);
    return m;
}

TEST(HighTypeSearch, CubicGroups) {
    struct Case {
        const char* what;
        Molecule molecule;
        int index, slots;
    };
    const std::vector<Case> cases = {
        {"T", cubic({kCyclic, kC2z}, {1.0f, 0.35f, 0.15f}, 1), 16, 3},
        {"regular tetrahedron", cubic({kCyclic, kC2z}, {0.63f, 0.63f, 0.63f}, 1), 17, 4},
        {"Th", cubic({kCyclic, kC2z, kInv}, {0, 0.9f, 1.6f}, 1), 18, 4},
        {"O", cubic({kCyclic, kC4z}, {1.0f, 0.35f, 0.15f}, 1), 19, 4},
        {"octahedron", cubic({kCyclic, kC4z, kInv}, {1.56f, 0, 0}, 19), 20, 5},
        {"cube", cubic({kCyclic, kC4z, kInv}, {1, 1, 1}, 19), 20, 5},
        // Twelve atoms whose opposite triangles surround the centre.
        {"cuboctahedron", cubic({kCyclic, kC4z, kInv}, {1, 1, 0}, 19), 20, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Search s = search(c.molecule);
        ASSERT_EQ(s.result.status, 0);
        EXPECT_EQ(s.result.groupIndex, c.index);
        EXPECT_EQ(s.slots.count, c.slots);
        // Frame^T turns the input onto the cube frame, where the twofold
        // rotations about z and x (slots 2 and 3) hold.
        for (std::size_t i = 0; i < s.atoms.x.size(); ++i) {
            const float in[3] = {s.before.x[i], s.before.y[i], s.before.z[i]};
            const float out[3] = {s.atoms.x[i], s.atoms.y[i], s.atoms.z[i]};
            for (int k = 0; k < 3; ++k) {
                double v = 0;
                for (int p = 0; p < 3; ++p) v += s.frame[p][k] * in[p];
                EXPECT_NEAR(out[k], v, 1e-4);
            }
        }
        EXPECT_NEAR(s.slots.matrix[1][2][2], 1.0f, 1e-6);
        EXPECT_NEAR(s.slots.matrix[2][0][0], 1.0f, 1e-6);
    }
}

TEST(HighTypeSearch, RefusesWithoutTouchingTheMolecule) {
    struct Case {
        const char* what;
        Molecule molecule;
        std::size_t shell;
    };
    Molecule triangle = Molecule{}.add(30, {0, 0, 0});
    addOrbit(triangle, {rotationZ(2 * std::acos(-0.5))}, {1.2f, 0, 0}, 1);
    Molecule distinct;
    distinct.add(1, {1, 0, 0}).add(2, {0, 1, 0}).add(3, {0, 0, 1}).add(4, {-1, -1, -1});
    // A tetrahedron and an octahedron turned against each other.
    Molecule mixed = cubic({kCyclic, kC2z}, {0.63f, 0.63f, 0.63f}, 1);
    const Molecule octahedron = moved(cubic({kCyclic, kC4z, kInv}, {1.7f, 0, 0}, 19), rotationAbout(0.2, 0.7, -0.4, 0.5), {0, 0, 0});
    for (std::size_t i = 1; i < octahedron.coords.size(); ++i) mixed.add(19, octahedron.coords[i]);
    const std::vector<Case> cases = {
        {"smallest shell of three", triangle, 3},
        {"no shell of two or more", distinct, 0},
        {"not cubic", mixed, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Search s = search(c.molecule);
        EXPECT_EQ(s.result.status, 1010);
        EXPECT_EQ(s.shell.size(), c.shell);
        EXPECT_EQ(s.atoms.x, s.before.x);
        EXPECT_EQ(s.atoms.z, s.before.z);
        EXPECT_EQ(s.frame, identityMatrix());
    }
}

TEST(HighTypeSearch, AxisOfATriangleAroundTheCentreIsItsUnitNormal) {
    // Trigonal bipyramid: the only equilateral triangle through the first
    // shell atom is the equatorial one, whose atoms sum to exactly zero. Its
    // threefold axis is taken along the normal and recorded in slot 1; with
    // no second axis the search then fails.
    Molecule m = Molecule{}.add(30, {0, 0, 0});
    m.add(1, {1, 0, 0}).add(1, {-0.5f, 0.8660254f, 0}).add(1, {-0.5f, -0.8660254f, 0});
    m.add(1, {0, 0, 1}).add(1, {0, 0, -1});
    const Search s = search(m, diagonal(1, 1, 1));
    EXPECT_EQ(s.result.status, 1010);
    EXPECT_EQ(s.shell, (Shell{2, 6, 5, 3, 4}));
    ASSERT_EQ(s.slots.count, 1);
    const DMat turn = rotationZ(-std::acos(-0.5));  // by -120 degrees about +z, the normal of atoms 2, 3
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(s.slots.matrix[0][i][j], turn[i][j], 1e-6) << i << "," << j;
    EXPECT_EQ(s.atoms.x, s.before.x);
    EXPECT_EQ(s.frame, identityMatrix());
}

TEST(HighTypeSearch, TwoThreefoldAxesWithoutTheCubeTwofoldAxesFail) {
    // A T molecule: tetrahedron (the smallest shell) and a twelve-atom orbit.
    Molecule m = cubic({kCyclic, kC2z}, {0.63f, 0.63f, 0.63f}, 1);
    addOrbit(m, {kCyclic, kC2z}, {1.0f, 0.35f, 0.15f}, 5);
    const Search exact = search(m);
    ASSERT_EQ(exact.result.status, 0);
    ASSERT_EQ(exact.result.groupIndex, 16);

    // Two orbit atoms exchanged by the twofold rotation about the cube z axis
    // n both move by 0.008 along n x p: every threefold rotation still holds
    // within 0.01, the twofold rotation about n misses by 0.016.
    const double n[3] = {exact.frame[0][2], exact.frame[1][2], exact.frame[2][2]};
    Molecule input;
    for (std::size_t i = 0; i < exact.before.x.size(); ++i)
        input.add(exact.before.mass[i], {exact.before.x[i], exact.before.y[i], exact.before.z[i]});
    const std::size_t p0 = 5;
    const Vec3 a = input.coords[p0];
    const double an = a[0] * n[0] + a[1] * n[1] + a[2] * n[2];
    std::size_t p1 = 0;
    double best = 1e9;
    for (std::size_t i = 0; i < input.coords.size(); ++i) {
        double d = 0;
        for (int k = 0; k < 3; ++k) d += std::fabs(input.coords[i][k] - (2 * an * n[k] - a[k]));
        if (d < best) best = d, p1 = i;
    }
    ASSERT_LT(best, 1e-4);
    ASSERT_NE(p1, p0);
    double e[3] = {n[1] * a[2] - n[2] * a[1], n[2] * a[0] - n[0] * a[2], n[0] * a[1] - n[1] * a[0]};
    const double len = std::sqrt(e[0] * e[0] + e[1] * e[1] + e[2] * e[2]);
    for (int k = 0; k < 3; ++k) {
        input.coords[p0][k] += static_cast<float>(0.008 * e[k] / len);
        input.coords[p1][k] += static_cast<float>(0.008 * e[k] / len);
    }
    // The threefold axes, through the tetrahedron atoms 2 to 5, are present;
    // the twofold axis n is not.
    const WorkAtoms moved = workAtoms(input);
    for (std::size_t v = 1; v <= 4; ++v) {
        Mat3 R;
        Slots probe(input.NAt());
        ASSERT_TRUE(AxisOperation(input.coords[v][0], input.coords[v][1], input.coords[v][2], 5, 3, R));
        EXPECT_TRUE(TestOperation(R, moved, probe)) << "axis through atom " << v + 1;
    }
    Mat3 twofold;
    Slots probe(input.NAt());
    ASSERT_TRUE(AxisOperation(static_cast<float>(n[0]), static_cast<float>(n[1]), static_cast<float>(n[2]), 5, 2, twofold));
    EXPECT_FALSE(TestOperation(twofold, moved, probe));

    const Search s = search(input, diagonal(1, 1, 1));
    EXPECT_EQ(s.result.status, 1010);
    EXPECT_EQ(s.shell.size(), 4u);
    EXPECT_EQ(s.slots.count, 0);
    EXPECT_EQ(s.atoms.x, s.before.x);
    EXPECT_EQ(s.atoms.y, s.before.y);
    EXPECT_EQ(s.frame, identityMatrix());
}

}  // namespace
}  // namespace qv
