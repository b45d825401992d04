// MakeModel's choices before the coordinates: bonds (radii, fragments, a
// user's list), symmetrization of a nearly symmetric geometry, and the wag at
// a planar centre.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "makemodel/model_builder.h"

namespace {

using namespace qv::mm;

ModelInput water(double shiftY = 0.0) {
    return {{15.994915, 1.007825, 1.007825},
            {{0, shiftY, 0.1173}, {0, shiftY + 0.7572, -0.4692}, {0, shiftY - 0.7572, -0.4692}},
            {0.66, 0.31, 0.31}};
}

TEST(MakeModelBonds, FileOfPairsWithCommasCommentsAndLineEnds) {
    const BondList bonds = readBondFile("# water\r\n2 1\n1,3  # second\n", "b.txt", 3);
    EXPECT_EQ(bonds, (BondList{{0, 1}, {0, 2}}));
    struct Bad {
        const char* text;
        const char* message;
    };
    for (const Bad& b : {Bad{"1 2\n2 9\n", "b.txt, line 2: atom 9 does not exist (the geometry has 3 atoms)"},
                         Bad{"1 2\n3\n", "b.txt, line 2: atom number without a partner"},
                         Bad{"1 x\n", "b.txt, line 1: 'x' is not an atom number"},
                         Bad{"2 2\n", "b.txt, line 1: an atom cannot be bonded to itself"},
                         Bad{"# nothing\n", "b.txt, line 1: no bonds listed"}}) {
        try {
            readBondFile(b.text, "b.txt", 3);
            ADD_FAILURE() << "accepted: " << b.text;
        } catch (const BondFileError& e) {
            EXPECT_EQ(std::string(e.what()), b.message);
        }
    }
}

// Two water molecules 3 A apart: the fragments are joined by their shortest
// links (both equal by symmetry), so the model is connected and spans every
// internal motion of the pair.
TEST(MakeModelBonds, FragmentsAreJoinedByTheirShortestLinks) {
    ModelInput pair = water();
    const ModelInput second = water(3.0);
    for (std::size_t i = 0; i < 3; ++i) {
        pair.mass.push_back(second.mass[i]);
        pair.r.push_back(second.r[i]);
        pair.covalentRadii.push_back(second.covalentRadii[i]);
    }
    const BuiltModel model = buildModel(pair, {});
    EXPECT_EQ(model.fragmentLinks, 1);  // H(+y) of the first to H(-y) of the second, 1.4856 A
    EXPECT_EQ(model.bonds.size(), 5u);
    EXPECT_EQ(model.symmetry.group, "C2v");
}

TEST(MakeModelBonds, UserBondsReplaceTheRadiiAndGainTheirSymmetryImages) {
    ModelOptions options;
    options.bonds = BondList{{0, 1}};  // O-H of one side only
    const BuiltModel model = buildModel(water(), options);
    EXPECT_EQ(model.bonds, (BondList{{0, 1}, {0, 2}}));
    EXPECT_EQ(model.symmetryBonds, 1);
}

// Noise of 1e-4 A: the geometry is averaged over C2v, each atom moving by about
// the noise, and the written coordinates are exactly symmetric; with
// --keep-geometry they are written as given.
TEST(MakeModelSymmetrization, NearlySymmetricGeometryIsAveragedUnlessKept) {
    ModelInput noisy = water();
    noisy.r[1] = noisy.r[1] + Vec3d{0.0, 1e-4, 0.0};
    noisy.r[2] = noisy.r[2] + Vec3d{0.0, 0.0, -1e-4};
    const BuiltModel averaged = buildModel(noisy, {});
    EXPECT_TRUE(averaged.symmetrized);
    // Measured after the best rigid alignment: the noise less its turn and shift.
    EXPECT_GT(averaged.maxDisplacement, 1e-6);
    EXPECT_LT(averaged.maxDisplacement, 1e-4);
    EXPECT_NEAR(distance(averaged.r[0], averaged.r[1]), distance(averaged.r[0], averaged.r[2]), 1e-6);

    ModelOptions keep;
    keep.keepGeometry = true;
    const BuiltModel kept = buildModel(noisy, keep);
    EXPECT_FALSE(kept.symmetrized);
    EXPECT_NEAR(kept.r[1][1], noisy.r[1][1], 1e-6);
    EXPECT_NEAR(kept.r[2][2], noisy.r[2][2], 1e-6);
}

// A distortion beyond the tolerance keeps the lower group and the geometry as
// given; noise within it gives the molecule's own group, exactly symmetrized.
TEST(MakeModelSymmetrization, ADistortionBeyondTheToleranceKeepsTheLowerGroup) {
    struct Case {
        double shift, tolerance;
        const char* group;
    };
    for (const Case& c : {Case{0.6, kDefaultTolerance, "Cs"}, Case{0.03, 0.01, "Cs"},
                          Case{0.03, kDefaultTolerance, "C2v"}, Case{0.09, kDefaultTolerance, "C2v"}}) {
        SCOPED_TRACE(std::to_string(c.shift) + " A at a tolerance of " + std::to_string(c.tolerance));
        ModelInput bent = water();
        bent.r[1] = bent.r[1] + Vec3d{0.0, c.shift, 0.0};
        ModelOptions options;
        options.tolerance = c.tolerance;
        const BuiltModel model = buildModel(bent, options);
        EXPECT_EQ(model.symmetry.group, c.group);
        if (std::string(c.group) == "Cs") {
            EXPECT_NEAR(model.r[1][1], bent.r[1][1], 1e-6);
            EXPECT_LT(model.maxDisplacement, 1e-6);
        } else {
            EXPECT_NEAR(distance(model.r[0], model.r[1]), distance(model.r[0], model.r[2]), 1e-5);
        }
    }
}

// Formaldehyde: the one wag at the planar carbon moves the oxygen, the ligand
// whose class is unique among the three; a centre with three equal ligands
// (BF3) wags its lowest-numbered one.
TEST(MakeModelWags, PlanarCentreWagsItsUniqueLigand) {
    const ModelInput formaldehyde = {{12.0, 15.994915, 1.007825, 1.007825},
                                     {{0, 0, 0}, {0, 0, 1.205}, {0, 0.94, -0.587}, {0, -0.94, -0.587}},
                                     {0.76, 0.66, 0.31, 0.31}};
    const BuiltModel h2co = buildModel(formaldehyde, {});
    ASSERT_EQ(h2co.coordinates.family[3].size(), 1u);
    EXPECT_EQ(h2co.coordinates.family[3][0].atoms[3], 1);
    EXPECT_EQ(h2co.coordinates.family[3][0].atoms[1], 0);

    ModelInput bf3 = {{11.009305}, {{0, 0, 0}}, {0.84}};
    for (int k = 0; k < 3; ++k) {
        const double a = 2.0 * 3.14159265358979323846 * k / 3.0;
        bf3.mass.push_back(18.998403);
        bf3.r.push_back({1.31 * std::cos(a), 1.31 * std::sin(a), 0});
        bf3.covalentRadii.push_back(0.57);
    }
    const BuiltModel model = buildModel(bf3, {});
    EXPECT_EQ(model.symmetry.group, "D3h");
    ASSERT_EQ(model.coordinates.family[3].size(), 1u);
    EXPECT_EQ(model.coordinates.family[3][0].atoms[3], 1);
}

}  // namespace
