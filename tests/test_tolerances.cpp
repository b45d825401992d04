// Each tolerance of the analysis at its boundary: a difference equal to the
// tolerance (or the largest one the compared values can reach within it)
// passes, and the next float beyond fails.
#include <gtest/gtest.h>

#include <cmath>

#include "analyzer/symcrd.h"
#include "analyzer/symgrp.h"
#include "analyzer/symmtc.h"
#include "analyzer/tolerances.h"
#include "tests/support/geometries.h"

namespace {

namespace tg = qv::testgeo;

float nextUp(float x) { return std::nextafter(x, 2.0f * x + 1.0f); }

TEST(AtomTolerance, AnOperationKeepsAnAtomWithinTheToleranceOfItsImage) {
    // The reflection z -> -z carries an atom at height h onto -h, a difference
    // of exactly 2h: h = tolerance / 2 is at the boundary, and doubling the
    // next float above it gives the next float above the tolerance.
    const float h = qv::kAtomTolerance / 2;
    ASSERT_EQ(2 * h, qv::kAtomTolerance);
    for (const auto& [z, present] : {std::pair{h, true}, std::pair{nextUp(h), false}}) {
        tg::Molecule m;
        m.add(1.0f, {1.0f, 0.0f, z});
        const qv::WorkAtoms atoms = tg::workAtoms(m);
        qv::Slots slots(atoms.NAt());
        EXPECT_EQ(qv::TestOperation(tg::toMat3(tg::reflectionZ()), atoms, slots), present) << "z = " << z;
    }
}

TEST(AtomTolerance, AShellTakesAtomsWhoseMassIsWithinTheTolerance) {
    // 2t - t is exactly t; the next float above 2t lies further than t.
    const float t = qv::kAtomTolerance;
    for (const auto& [mass, inShell] : {std::pair{2 * t, true}, std::pair{nextUp(2 * t), false}}) {
        tg::Molecule m;
        m.add(t, {1.0f, 0.0f, 0.0f}).add(mass, {-1.0f, 0.0f, 0.0f});
        const qv::Shell shell = qv::FindShell(1, tg::workAtoms(m));
        EXPECT_EQ(shell.size(), inShell ? 2u : 1u) << "mass " << mass;
    }
}

TEST(UnitTolerance, ADirectionMatchesARowWhoseCosineIsWithinTheTolerance) {
    // Row (a, 0, 0) against (1, 0, 0) has cosine a, and 1 - a is exact. The
    // differences below 1 are multiples of 2^-24: the largest of them within
    // the tolerance matches, the next one does not.
    const double step = std::ldexp(1.0, -24);
    const float within = static_cast<float>(1.0 - std::floor(qv::kUnitTolerance / step) * step);
    const float beyond = std::nextafter(within, 0.0f);
    ASSERT_LE(1.0f - within, qv::kUnitTolerance);
    ASSERT_GT(1.0f - beyond, qv::kUnitTolerance);
    for (const auto& [a, match] : {std::pair{within, true}, std::pair{beyond, false}}) {
        qv::DirectionTable directions{{a, 0.0f, 0.0f}};
        qv::Vec3 v{1.0f, 0.0f, 0.0f};
        EXPECT_EQ(qv::FindDirection(v, directions), match ? 1 : 2) << "a = " << a;
    }
}

TEST(KeptCoefficient, ASymmetryCoordinateKeepsCoefficientsAtTheToleranceAndDropsSmallerOnes) {
    const float t = qv::kKeptCoefficient;
    const std::vector<qv::SymTerm> terms = qv::RowTerms({1, 2, 3, 4}, {t, -t, std::nextafter(t, 0.0f), 0.5f});
    ASSERT_EQ(terms.size(), 3u);
    EXPECT_EQ(terms[0].idx, 1);
    EXPECT_EQ(terms[1].idx, 2);
    EXPECT_EQ(terms[2].idx, 4);
}

}  // namespace
