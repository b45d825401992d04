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

Search search(const Molecule& m) {
    Search s;
    s.before = s.atoms = workAtoms(moved(m, genericRotation(), {0, 0, 0}));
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

}  // namespace
}  // namespace qv
