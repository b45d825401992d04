// Operation matrices, the test of an operation on the atoms with its slot,
// conversion of slot matrices, and shells of equivalent atoms.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "analyzer/symgrp.h"
#include "tests/support/geometries.h"

namespace {

using qv::Mat3;

using qv::testgeo::diag;
using qv::testgeo::makeAtoms;

// Compares all nine elements within tol and names a failing one by one-based row and column.
void expectNear(const Mat3& actual, const Mat3& expected, float tol = 1e-6f) {
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(actual[i][j], expected[i][j], tol) << "element " << i + 1 << "," << j + 1;
}

// Applies m to a column vector: r = m v.
std::array<float, 3> apply(const Mat3& m, std::array<float, 3> v) {
    std::array<float, 3> r{};
    for (int i = 0; i < 3; ++i) r[i] = m[i][0] * v[0] + m[i][1] * v[1] + m[i][2] * v[2];
    return r;
}

// One EROT call: cosine and sine, operation type and mode, and the matrix expected.
struct ErotCase {
    const char* what;
    float c, s;
    int type, mode;
    Mat3 expected;
};

// Type and mode select the kind of operation, and (c, s) its axis or angle. With type 1 mode 1,
// (1, 0) is the c2 about x and (0, 1) the c2 about y. With type 5 mode 2, (0, 1) is a rotation by
// -90 degrees about z that sends x to -y, and type 3 adds z → -z to the same turn.
TEST(Erot, BuildsTheOperationsTheSearchesUse) {
    const ErotCase cases[] = {
        {"c2 about x", 1, 0, 1, 1, diag(1, -1, -1)},
        {"c2 about y", 0, 1, 1, 1, diag(-1, 1, -1)},
        {"plane y -> -y", 1, 0, 2, 1, diag(1, -1, 1)},
        {"plane x -> -x", 0, 1, 2, 1, diag(-1, 1, 1)},
        {"plane z -> -z", 1, 0, 3, 2, diag(1, 1, -1)},
        {"inversion", 1, 0, 4, 2, diag(-1, -1, -1)},
        {"identity", 1, 0, 5, 2, diag(1, 1, 1)},
        {"rotation by -90", 0, 1, 5, 2, Mat3{{{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}}}},
        {"S4 about z", 0, 1, 3, 2, Mat3{{{0, 1, 0}, {-1, 0, 0}, {0, 0, -1}}}},
        {"c2 about the diagonal", 0.7071068f, 0.7071068f, 1, 1, Mat3{{{0, 1, 0}, {1, 0, 0}, {0, 0, -1}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        expectNear(qv::EROT(c.c, c.s, c.type, c.mode), c.expected);
    }
    // Rotation by -theta carries (cos theta, sin theta, 0) onto x.
    const float t = 0.7f;
    const auto onX = apply(qv::EROT(std::cos(t), std::sin(t), 5, 2), {std::cos(t), std::sin(t), 0.0f});
    EXPECT_NEAR(onX[0], 1.0f, 1e-6f);
    EXPECT_NEAR(onX[1], 0.0f, 1e-6f);
}

// With fourth argument 10 and order 0, the given axis is turned onto z. (0, 0, 1) leaves the
// identity, and (1, 2, -2), of length 3, sends its unit vector (1/3, 2/3, -2/3) to (0, 0, 1).
// Fourth argument 5 with order 4 rotates by 2π/4 as EROT does, and the axis length 2.5 does not
// change the result.
TEST(AxisOperation, TurnsAndRotatesAboutAnyAxis) {
    Mat3 R{};
    ASSERT_TRUE(qv::AxisOperation(0, 0, 1, 10, 0, R));
    EXPECT_EQ(R, qv::identityMatrix());
    ASSERT_TRUE(qv::AxisOperation(0, 0, 2.5f, 5, 4, R));
    expectNear(R, qv::EROT(std::cos(2 * qv::kPi / 4), std::sin(2 * qv::kPi / 4), 5, 2));

    ASSERT_TRUE(qv::AxisOperation(1, 2, -2, 10, 0, R));
    const auto onZ = apply(R, {1.0f / 3, 2.0f / 3, -2.0f / 3});
    EXPECT_NEAR(onZ[0], 0.0f, 1e-6f);
    EXPECT_NEAR(onZ[1], 0.0f, 1e-6f);
    EXPECT_NEAR(onZ[2], 1.0f, 1e-6f);

    // Threefold rotation about (1, 1, 1) permutes the axes.
    ASSERT_TRUE(qv::AxisOperation(1, 1, 1, 5, 3, R));
    const auto ex = apply(R, {1, 0, 0});
    const auto axis = apply(R, {1, 1, 1});
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(axis[i], 1.0f, 1e-5f);
    // x goes onto another axis: the absolute components sum to 1 with nothing left on x.
    EXPECT_NEAR(std::fabs(ex[0]) + std::fabs(ex[1]) + std::fabs(ex[2]), 1.0f, 1e-5f);
    EXPECT_NEAR(ex[0], 0.0f, 1e-5f);
}

// A zero axis fails for both the turn and the rotation, and so does order 0 with fourth argument
// 5. R keeps its earlier value.
TEST(AxisOperation, RejectsAZeroAxisOrOrder) {
    Mat3 R = qv::identityMatrix();
    EXPECT_FALSE(qv::AxisOperation(0, 0, 0, 10, 0, R));
    EXPECT_FALSE(qv::AxisOperation(0, 0, 0, 5, 3, R));
    EXPECT_FALSE(qv::AxisOperation(0, 0, 1, 5, 0, R));
    EXPECT_EQ(R, qv::identityMatrix());
}

// Each present operation takes the next slot, storing its matrix and one one-based partner per
// atom. The absent z mirror takes none, leaving three slots. The identity and the y mirror both
// give 1 2 3, since every atom has y = 0, while c2z gives 1 3 2, exchanging the hydrogens.
TEST(TestOperation, RecordsPresentOperationsWithTheirPermutation) {
    // Water-like: O on the z axis, two H mirrored in x.
    auto atoms = makeAtoms({{0, 0, 0.1f, 16}, {0.8f, 0, -0.5f, 1}, {-0.8f, 0, -0.5f, 1}});
    qv::Slots slots(atoms.NAt());
    EXPECT_TRUE(qv::TestOperation(qv::EROT(1, 0, 5, 2), atoms, slots));  // identity
    EXPECT_TRUE(qv::TestOperation(diag(1, -1, 1), atoms, slots));        // the molecular plane
    EXPECT_TRUE(qv::TestOperation(diag(-1, -1, 1), atoms, slots));       // c2z
    EXPECT_FALSE(qv::TestOperation(diag(1, 1, -1), atoms, slots));
    ASSERT_EQ(slots.count, 3);
    EXPECT_EQ(std::vector<std::int32_t>(slots.perm.begin(), slots.perm.begin() + 9),
              (std::vector<std::int32_t>{1, 2, 3, 1, 2, 3, 1, 3, 2}));
    EXPECT_EQ(slots.matrix[2], diag(-1, -1, 1));
}

// Positions and masses must match within 0.01. Moving atom 2 by 0.0101 in x, or changing its mass
// by 0.02, makes the x mirror absent. The preset count of 1 shows a found operation advancing it
// to 2 and a missing one leaving it.
TEST(TestOperation, AbsentWhenOneAtomMissesByMoreThanTheTolerance) {
    const struct {
        const char* what;
        float dx, dm;
        bool present;
    } cases[] = {
        {"exact", 0, 0, true},
        {"coordinate within 0.01", 0.0099f, 0, true},
        {"coordinate off", 0.0101f, 0, false},
        {"mass within 0.01", 0, 0.0099f, true},
        {"mass off", 0, 0.02f, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto atoms = makeAtoms({{1, 0, 0, 1}, {-1 - c.dx, 0, 0, 1 + c.dm}, {0, 2, 0, 5}});
        qv::Slots slots(atoms.NAt());
        slots.count = 1;
        EXPECT_EQ(qv::TestOperation(diag(-1, 1, 1), atoms, slots), c.present);
        EXPECT_EQ(slots.count, c.present ? 2 : 1);
    }
}

// Atoms 0.005 apart both map onto atom 1 under the identity, so the partners do not form a
// permutation.
TEST(TestOperation, CloseAtomsShareTheLowerPartner) {
    auto atoms = makeAtoms({{0, 0, 0, 1}, {0.005f, 0, 0, 1}});
    qv::Slots slots(atoms.NAt());
    EXPECT_TRUE(qv::TestOperation(qv::identityMatrix(), atoms, slots));
    EXPECT_EQ(slots.perm[0], 1);
    EXPECT_EQ(slots.perm[1], 1);
}

// Once the last slot is filled, further present operations still return true but take no slot.
// perm ends with kSlots entries, one per slot for the single atom.
TEST(TestOperation, NeverWritesPastTheLastSlot) {
    auto atoms = makeAtoms({{1, 2, 3, 1}});
    qv::Slots slots;  // permutation table sized for no atoms: grown on demand
    for (int k = 0; k < qv::Slots::kSlots + 3; ++k) EXPECT_TRUE(qv::TestOperation(qv::identityMatrix(), atoms, slots));
    EXPECT_EQ(slots.count, qv::Slots::kSlots);
    EXPECT_EQ(slots.perm.size(), static_cast<std::size_t>(qv::Slots::kSlots));
}

TEST(ConvertSlots, ExpressesMatricesInTheTurnedFrame) {
    qv::Slots slots(1);
    slots.matrix[0] = diag(1, 1, -1);                                // sigz
    slots.matrix[1] = qv::EROT(std::cos(0.3f), std::sin(0.3f), 5, 2);  // about z
    slots.matrix[2] = diag(7, 7, 7);                                 // beyond n: untouched
    Mat3 E{};  // new coordinates (-z, y, x)
    E[0][2] = 1;
    E[1][1] = 1;
    E[2][0] = -1;
    // Only the first two slots are converted into the frame E, so the old z mirror now reflects
    // the new first coordinate.
    qv::ConvertSlots(2, slots, E);
    EXPECT_EQ(slots.matrix[0], diag(-1, 1, 1));
    // The rotation about old z is now about new x.
    EXPECT_EQ(slots.matrix[1][0][0], 1.0f);
    EXPECT_NEAR(slots.matrix[1][1][1], std::cos(0.3f), 1e-6f);
    EXPECT_EQ(slots.matrix[2], diag(7, 7, 7));
}

// A shell holds the atoms of equal mass at equal distance from the origin, listed from the
// reference atom by distance from it. For atom 1, atoms 2 and 3 lie at √2 and atom 4 at 2. The
// central atom and the heavier one each form a shell alone.
TEST(FindShell, ListsEqualAtomsByDistanceFromTheReference) {
    // Four equal atoms on a circle, a central atom, a heavier atom at radius 1.
    auto atoms = makeAtoms({{1, 0, 0, 1}, {0, 1, 0, 1}, {0, -1, 0, 1}, {-1, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 1, 2}});
    // Entries 2 and 3 are equally far from atom 1: the later one moves forward.
    EXPECT_EQ(qv::FindShell(1, atoms), (qv::Shell{1, 3, 2, 4}));
    EXPECT_EQ(qv::FindShell(4, atoms), (qv::Shell{4, 3, 2, 1}));
    EXPECT_EQ(qv::FindShell(5, atoms), (qv::Shell{5}));
    EXPECT_EQ(qv::FindShell(6, atoms), (qv::Shell{6}));
}

TEST(FindShell, OrdersBySinglePrecisionDistances) {
    // Atom 1 at (1, 0, 0); atom 2 at (0, 1, 0), squared distance 2 from it;
    // atom 3 on the same sphere at a squared distance near 2. Differences are
    // rounded to single precision, then the squares are summed term by term;
    // between equal distances the later entry moves forward.
    const struct {
        const char* what;
        float x, z;
        qv::Shell order;
    } cases[] = {
        {"exact tie", 0, 0, {1, 3, 2}},
        // Exactly 2.00000013, rounded once 2.00000024; by single-precision
        // terms: 0.99999988 + 1 + 0.00000023 = 2.
        {"tie only in single precision", 5e-8f, 0.00048f, {1, 3, 2}},
        {"farther in single precision too", 0, 0.0005f, {1, 2, 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto atoms = makeAtoms({{1, 0, 0, 1}, {0, 1, 0, 1}, {c.x, -1, c.z, 1}});
        EXPECT_EQ(qv::FindShell(1, atoms), c.order);
    }
}

TEST(SmallestShell, PicksTheSmallestShellOfTwoOrMore) {
    // A square (4), then two pairs: the first pair wins the tie.
    auto atoms = makeAtoms({{1, 0, 0, 1}, {0, 1, 0, 1}, {-1, 0, 0, 1}, {0, -1, 0, 1}, {0, 0, 0, 9},
                            {0, 0, 2, 3}, {0, 0, -2, 3}, {0, 3, 0, 4}, {0, -3, 0, 4}});
    // Atom 5 alone is not a candidate. Of the shells of two or more, the pairs at radius 2 (mass
    // 3) and radius 3 (mass 4) are both smallest, and the pair listed first is returned.
    EXPECT_EQ(qv::SmallestShell(atoms), (qv::Shell{6, 7}));
    // No shell of two or more: nothing.
    auto lonely = makeAtoms({{0, 0, 0, 1}, {1, 0, 0, 2}, {0, 2, 0, 3}});
    EXPECT_TRUE(qv::SmallestShell(lonely).empty());
}

// Index 0 is C1 with no generators, and the twenty counts sum to 45. A count need not match the
// number of non-blank labels: "   T" has three generators but one label.
TEST(Catalogue, NamesCountsAndLabels) {
    const qv::Catalogue c = qv::initialCatalogue();
    EXPECT_EQ(qv::Char4(c[0].name), "  C1");
    EXPECT_EQ(c[0].generatorCount, 0);
    EXPECT_EQ(qv::Char4(c[2].labels[0]) + qv::Char4(c[2].labels[1]), "sigysigx");
    EXPECT_EQ(qv::Char4(c[13].name), " D h");
    EXPECT_EQ(qv::Char4(c[13].labels[2]), "sigz");
    EXPECT_EQ(c[19].generatorCount, 5);
    EXPECT_EQ(qv::Char4(c[19].labels[2]), " inv");
    int total = 0;
    for (const auto& row : c) total += row.generatorCount;
    EXPECT_EQ(total, 0 + 2 + 2 + 3 + 1 + 2 + 1 + 1 + 1 + 2 + 2 + 2 + 2 + 3 + 1 + 3 + 4 + 4 + 4 + 5);
}

TEST(Catalogue, EveryRowCharacterForCharacter) {
    const struct {
        const char* name;
        std::int32_t generators;
        const char* labels[3];
    } rows[20] = {
        {"  C1", 0, {"    ", "    ", "    "}}, {" C2h", 2, {"sigz", " c2z", "    "}},
        {" C2v", 2, {"sigy", "sigx", "    "}}, {" D2h", 3, {"sigz", "sigy", "sigx"}},
        {"  Cs", 1, {"sigz", "    ", "    "}}, {"  D2", 2, {" c2x", " c2y", "    "}},
        {"  Ci", 1, {" inv", "    ", "    "}}, {"  C2", 1, {" c2z", "    ", "    "}},
        {" C  ", 1, {"  cn", "    ", "    "}}, {" C v", 2, {"  cn", "sigy", "    "}},
        {" C h", 2, {"  cn", "sigz", "    "}}, {" D  ", 2, {"  cn", " c2x", "    "}},
        {" D d", 2, {"  sn", " c2x", "    "}}, {" D h", 3, {"  cn", " c2x", "sigz"}},
        {" S  ", 1, {"  sn", "    ", "    "}}, {"   T", 3, {"   t", "    ", "    "}},
        {"  Td", 4, {"   t", "sigd", "    "}}, {"  Th", 4, {"   t", " inv", "    "}},
        {"   O", 4, {"   t", " c2d", "    "}}, {"  Oh", 5, {"   t", " c2d", " inv"}},
    };
    const qv::Catalogue c = qv::initialCatalogue();
    for (int g = 0; g < 20; ++g) {
        SCOPED_TRACE("group index " + std::to_string(g + 1));
        EXPECT_EQ(qv::Char4(c[g].name), rows[g].name);
        EXPECT_EQ(c[g].generatorCount, rows[g].generators);
        for (int l = 0; l < 3; ++l) EXPECT_EQ(qv::Char4(c[g].labels[l]), rows[g].labels[l]) << "label " << l + 1;
    }
}

// axialName writes the order into the third character: 0 to 9 as a digit, 10 and 12 as '*'.
TEST(Catalogue, AxialNamesTakeTheOrderInTheThirdCharacter) {
    const struct {
        const char* name;
        int n;
        const char* expected;
    } cases[] = {{" C v", 3, " C3v"}, {" D h", 6, " D6h"}, {" S  ", 4, " S4 "}, {" C v", 0, " C0v"},
                 {" D h", 0, " D0h"}, {" S  ", 10, " S* "}, {" C  ", 9, " C9 "}, {" D  ", 12, " D* "}};
    for (const auto& c : cases) EXPECT_EQ(qv::Char4(qv::axialName(qv::makeLabel(c.name), c.n)), c.expected);
}

}  // namespace
