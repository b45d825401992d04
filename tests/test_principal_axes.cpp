// Centring, the normalised inertia tensor and the principal-axes frame.
#include <gtest/gtest.h>

#include <cmath>

#include "analyzer/symgrp.h"
#include "numeric/eig.h"
#include "tests/support/geometries.h"

namespace {

using qv::Mat3;

using qv::testgeo::makeAtoms;

// Cofactor expansion along the first row; a positive result shows the frame is a proper rotation
// and not a reflection.
double det(const Mat3& f) {
    return f[0][0] * (f[1][1] * f[2][2] - f[1][2] * f[2][1]) - f[0][1] * (f[1][0] * f[2][2] - f[1][2] * f[2][0]) +
           f[0][2] * (f[1][0] * f[2][1] - f[1][1] * f[2][0]);
}

TEST(PrincipalAxes, IdentityMatrix) {
    EXPECT_EQ(qv::identityMatrix(), (Mat3{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}));
}

// InertiaTensor centres the atoms in place on the centre of mass, here (1, 2, 3), and packs the
// symmetric tensor as xx, xy, yy, xz, yz, zz, the order the prolate test unpacks.
TEST(InertiaTensor, CentresAndNormalisesToTraceThirty) {
    // Rectangle in the xy plane, shifted by (1, 2, 3).
    auto atoms = makeAtoms({{3, 3, 3, 1}, {-1, 3, 3, 1}, {3, 1, 3, 1}, {-1, 1, 3, 1}});
    std::array<float, 6> t{};
    ASSERT_TRUE(qv::InertiaTensor(t, atoms));
    EXPECT_EQ(atoms.x, (std::vector<float>{2, -2, 2, -2}));
    EXPECT_EQ(atoms.y, (std::vector<float>{1, 1, -1, -1}));
    EXPECT_EQ(atoms.z, (std::vector<float>{0, 0, 0, 0}));
    // Ixx 4, Iyy 16, Izz 20 scaled by 30/40; no products.
    EXPECT_EQ(t, (std::array<float, 6>{3, 0, 12, 0, 0, 15}));
}

// The centre is (1, 1, 3), so the atoms move to x = ±1 and y = ±2; 1 is the expected result for
// this already diagonal tensor, with the frame left as the identity.
TEST(PrincipalAxes, DiagonalTensorKeepsTheInputAxesUnsorted) {
    // Moments Ixx 12 > Iyy 3: no eigenproblem, no sorting, no turn.
    auto atoms = makeAtoms({{2, 3, 3, 1}, {0, 3, 3, 1}, {2, -1, 3, 1}, {0, -1, 3, 1}});
    Mat3 frame{};
    EXPECT_EQ(qv::PrincipalAxes(false, {}, atoms, frame), 1);
    EXPECT_EQ(frame, qv::identityMatrix());
    EXPECT_EQ(atoms.x, (std::vector<float>{1, -1, 1, -1}));
    EXPECT_EQ(atoms.y, (std::vector<float>{2, 2, -2, -2}));
}

// A linear molecule along w: the unique moment is the smallest (m = 1).
TEST(PrincipalAxes, ProlateTopPutsItsAxisAlongZ) {
    // The squares of 0.48, 0.6 and 0.64 sum to 1, so atom k sits at at[k] times a unit vector, and
    // atoms 0 and 1 lie 1.75 apart along the line.
    const float w[3] = {0.48f, 0.6f, 0.64f};  // unit vector
    const float at[3] = {-1.5f, 0.25f, 2.0f};
    auto atoms = makeAtoms({{at[0] * w[0], at[0] * w[1], at[0] * w[2], 2},
                            {at[1] * w[0], at[1] * w[1], at[1] * w[2], 1},
                            {at[2] * w[0], at[2] * w[1], at[2] * w[2], 3}});
    // The eigenvectors the frame is built from.
    auto copy = atoms;
    std::array<float, 6> t{};
    ASSERT_TRUE(qv::InertiaTensor(t, copy));
    // Unpacks the tensor into a full row-major symmetric matrix; Eig overwrites z with
    // eigenvectors stored one after another, read below as u1 = z[0..2], u2 = z[3..5] and u3 =
    // z[6..8].
    double z[9] = {t[0], t[1], t[3], t[1], t[2], t[4], t[3], t[4], t[5]}, d[3], e[3];
    std::int32_t ierr = 0;
    qv::Eig(3, 3, z, z, d, e, -2, ierr);

    Mat3 frame{};
    // 2 is the expected result for this linear case; the frame's columns are ±u3, u2 and u1, and
    // the sign of the first column depends on the handedness step, so only its magnitude is
    // compared.
    EXPECT_EQ(qv::PrincipalAxes(false, {}, atoms, frame), 2);
    EXPECT_GT(det(frame), 0.0);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(std::fabs(frame[i][0]), std::fabs(static_cast<float>(z[6 + i])));  // -u3, or u3 when flipped
        EXPECT_EQ(frame[i][1], static_cast<float>(z[3 + i]));                          // u2
        EXPECT_EQ(frame[i][2], static_cast<float>(z[i]));                              // u1
        EXPECT_NEAR(std::fabs(frame[i][2]), w[i], 1e-6f);
    }
    // The centre of mass lies on the molecule's line, so after the transform every atom sits on
    // the new z axis.
    for (int a = 0; a < 3; ++a) {
        EXPECT_NEAR(atoms.x[a], 0.0f, 1e-5f);
        EXPECT_NEAR(atoms.y[a], 0.0f, 1e-5f);
    }
    EXPECT_NEAR(std::fabs(atoms.z[1] - atoms.z[0]), 1.75f, 1e-5f);
}

// The central mass of 12 and four vertices summing to zero put the centre of mass at (5, 5, 5);
// the rotation uses cos 0.6 and sin 0.8, and 0.36 + 0.64 = 1.
TEST(PrincipalAxes, SphericalTopIsOnlyCentred) {
    // Regular tetrahedron around a centre, turned and shifted.
    const float s = 0.8f, c = 0.6f;  // rotation about z
    auto atoms = makeAtoms({{5, 5, 5, 12}});
    const float v[4][3] = {{1, 1, 1}, {1, -1, -1}, {-1, 1, -1}, {-1, -1, 1}};
    for (const auto& p : v) {
        atoms.x.push_back(5 + c * p[0] - s * p[1]);
        atoms.y.push_back(5 + s * p[0] + c * p[1]);
        atoms.z.push_back(5 + p[2]);
        atoms.mass.push_back(1);
    }
    auto centred = atoms;
    std::array<float, 6> t{};
    ASSERT_TRUE(qv::InertiaTensor(t, centred));
    Mat3 frame{};
    // Result 3 here, and the atoms must equal a copy centred by InertiaTensor alone, so no
    // rotation is applied to them.
    EXPECT_EQ(qv::PrincipalAxes(false, {}, atoms, frame), 3);
    EXPECT_EQ(atoms.x, centred.x);
    EXPECT_EQ(atoms.y, centred.y);
    EXPECT_EQ(atoms.z, centred.z);
}

// The test pairs Shell{2} with doubling the mass at index 1, and afterwards checks that every mass
// is back to its input value.
TEST(PrincipalAxes, WeightedRetryDoublesTheShellAndRestoresMasses) {
    // Two atoms along x; with atom 2 doubled the centre moves to x = 2.
    auto atoms = makeAtoms({{0, 0, 0, 0.3f}, {3, 0, 0, 0.3f}, {1, 0.5f, 0, 0.7f}});
    const std::vector<float> masses = atoms.mass;
    auto weighted = atoms;
    weighted.mass[1] *= 2;
    std::array<float, 6> t{};
    ASSERT_TRUE(qv::InertiaTensor(t, weighted));
    Mat3 frame{};
    qv::PrincipalAxes(true, qv::Shell{2}, atoms, frame);
    EXPECT_EQ(atoms.mass, masses);
    // Distances from the weighted centre survive the rotation.
    for (int a = 0; a < 3; ++a) {
        // A rotation keeps lengths, so each atom's distance from the weighted centre must match
        // its distance from the origin after PrincipalAxes.
        const double r0 = std::hypot(weighted.x[a], weighted.y[a], weighted.z[a]);
        EXPECT_NEAR(std::hypot(atoms.x[a], atoms.y[a], atoms.z[a]), r0, 1e-5);
    }
}

// left has determinant -1: negating column 0 turns its (1,0) entry from 1 to -1 and the
// determinant to +1, while the identity already has +1 and is left unchanged.
TEST(PrincipalAxes, MakeRightHandedNegatesTheFirstColumnOnlyWhenNeeded) {
    Mat3 left{{{0, 1, 0}, {1, 0, 0}, {0, 0, 1}}};
    qv::MakeRightHanded(left);
    EXPECT_EQ(left, (Mat3{{{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}}}));
    Mat3 right = qv::identityMatrix();
    qv::MakeRightHanded(right);
    EXPECT_EQ(right, qv::identityMatrix());
}

// A single atom, or two atoms at one point, leave every centred coordinate zero, so the tensor has
// no trace to scale to thirty: InertiaTensor returns false and PrincipalAxes returns 0 even with
// the weighted flag, leaving mass[0] at 1.
TEST(PrincipalAxes, AtomsAllAtTheCentreGiveNoInertia) {
    for (auto atoms : {makeAtoms({{1, 2, 3, 1}}), makeAtoms({{1, 2, 3, 1}, {1, 2, 3, 4}})}) {
        std::array<float, 6> t{};
        auto copy = atoms;
        EXPECT_FALSE(qv::InertiaTensor(t, copy));
        Mat3 frame{};
        EXPECT_EQ(qv::PrincipalAxes(true, qv::Shell{1}, atoms, frame), 0);
        EXPECT_EQ(atoms.mass[0], 1.0f);
    }
}

}  // namespace
