/*
 * Checks how symmetry coordinates are built from a group record and a flat image table. The group
 * record is read here as class, generator count and coordinate count. The image table holds,
 * generator after generator, the image of each coordinate. BuildOrbitRows gives the unnormalised
 * rows of one orbit with their type labels. BuildSymmetryCoordinates returns a status code and
 * fills a CMatrix with blocks of rows, block sizes, per-row term counts and the one-based indices
 * and coefficients of all terms, plus one type per row. RowTerms and NormaliseTerms turn a single
 * dense row into sorted, normalised terms.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "analyzer/symmtc.h"

namespace qv {
namespace {

// The three labels of a type as four-character strings, compared and printed as text.
std::vector<std::string> typeText(const SymmetryType& t) { return {Char4(t[0]), Char4(t[1]), Char4(t[2])}; }

// Capacities that any model of N coordinates fits: up to N blocks of up to N coordinates each, and
// N² terms.
Capacities capacities(std::int32_t N) {
    ModelInfo info;
    info.NAt = 1;
    info.N = N;
    Capacities c;
    c.MaxAtoms = 1;
    c.MaxCoords = c.MaxBlocks = c.MaxBlockSize = N;
    c.MaxTerms = static_cast<std::int64_t>(N) * N;
    return c;
}

// The float nearest 1/sqrt(2), written as 7.071068E-01 (0.7071068f would be
// the float above it).
constexpr float kHalfRoot = 0.70710677f;

// Two coordinates exchanged by generator 1 and each kept by generator 2.
const GroupRecord kLowPair{1, 2, 2};
// Generator 1's images come first (1 → 2, 2 → 1), then generator 2's (each coordinate onto
// itself).
const std::vector<std::int32_t> kLowPairImages = {2, 1, 1, 2};

// The orbit of coordinate 1 is {1, 2}, and both rows carry coefficient 2, not yet normalised. Each
// type's first label tells the behaviour under generator 1 and the second under generator 2. The
// third label is blank with only two generators.
TEST(BuildOrbitRows, LowClassPairGivesSymmetricRowFirst) {
    OrbitRows orbit;
    ASSERT_EQ(BuildOrbitRows(kLowPair, kLowPairImages, 1, orbit), kSymOk);
    EXPECT_EQ(orbit.members, (std::vector<std::int32_t>{1, 2}));
    ASSERT_EQ(orbit.rows.size(), 2u);
    EXPECT_EQ(orbit.rows[0], (std::vector<float>{2, 2}));
    EXPECT_EQ(orbit.rows[1], (std::vector<float>{2, -2}));
    EXPECT_EQ(typeText(orbit.types[0]), (std::vector<std::string>{" sim", " sim", "    "}));
    EXPECT_EQ(typeText(orbit.types[1]), (std::vector<std::string>{"asim", " sim", "    "}));
}

TEST(BuildSymmetryCoordinates, LowClassPairGivesTwoBlocks) {
    CMatrix c;
    std::vector<SymmetryType> species;
    ASSERT_EQ(BuildSymmetryCoordinates(kLowPair, kLowPairImages, 2, capacities(2), c, species), kSymOk);
    // Each row forms its own block because the two types differ. Normalising (2, ±2) divides by
    // 2√2, giving ±kHalfRoot, and the four terms are stored row after row.
    EXPECT_EQ(c.Nblk, 2);
    EXPECT_EQ(c.Nsc, 2);
    EXPECT_EQ(c.Nterm, 4);
    EXPECT_EQ(c.BlkSize, (std::vector<std::int32_t>{1, 1}));
    EXPECT_EQ(c.TermCnt, (std::vector<std::int32_t>{2, 2}));
    EXPECT_EQ(c.TermIdx, (std::vector<std::int32_t>{1, 2, 1, 2}));
    EXPECT_EQ(c.TermCoef, (std::vector<float>{kHalfRoot, kHalfRoot, kHalfRoot, -kHalfRoot}));
    ASSERT_EQ(species.size(), 2u);
    EXPECT_EQ(typeText(species[0]), (std::vector<std::string>{" sim", " sim", "    "}));
    EXPECT_EQ(typeText(species[1]), (std::vector<std::string>{"asim", " sim", "    "}));
}

// A record with no generators returns kSymNoGenerators before anything is written. The preset Nblk
// of 77 survives and no species are added.
TEST(BuildSymmetryCoordinates, GeneratorCountZeroWritesNothing) {
    CMatrix c;
    c.Nblk = 77;
    std::vector<SymmetryType> species;
    EXPECT_EQ(BuildSymmetryCoordinates(GroupRecord{1, 0, 2}, {}, 2, capacities(2), c, species), kSymNoGenerators);
    EXPECT_EQ(c.Nblk, 77);
    EXPECT_TRUE(species.empty());
}

TEST(BuildSymmetryCoordinates, CoordinateOntoMinusItselfKeepsOnlyTheBRow) {
    // Middle class: orbit (1, -1); the "   a" row cancels, the "   b" row is (2).
    OrbitRows orbit;
    const GroupRecord group{2, 1, 1};
    ASSERT_EQ(BuildOrbitRows(group, {-1}, 1, orbit), kSymOk);
    ASSERT_EQ(orbit.rows.size(), 2u);
    EXPECT_EQ(orbit.members, (std::vector<std::int32_t>{1}));
    EXPECT_EQ(orbit.rows[0], (std::vector<float>{0}));
    // The cancelled row stays in the orbit, marked "okok" in its first label.
    EXPECT_EQ(Char4(orbit.types[0][0]), "okok");
    EXPECT_EQ(orbit.rows[1], (std::vector<float>{2}));

    CMatrix c;
    std::vector<SymmetryType> species;
    // Only the "   b" row reaches the matrix, normalised from 2 to 1, so one coordinate yields one
    // symmetry coordinate.
    ASSERT_EQ(BuildSymmetryCoordinates(group, {-1}, 1, capacities(1), c, species), kSymOk);
    EXPECT_EQ(c.Nsc, 1);
    EXPECT_EQ(c.TermIdx, (std::vector<std::int32_t>{1}));
    EXPECT_EQ(c.TermCoef, (std::vector<float>{1.0f}));
    EXPECT_EQ(typeText(species[0]), (std::vector<std::string>{"   b", "    ", "    "}));
}

// A kNoImage entry for the seed does not fail here. The coordinate alone becomes an "   e" row
// with coefficient 1.
TEST(BuildSymmetryCoordinates, SeedWithoutImageFormsItsOwnERow) {
    CMatrix c;
    std::vector<SymmetryType> species;
    ASSERT_EQ(BuildSymmetryCoordinates(GroupRecord{2, 1, 1}, {kNoImage}, 1, capacities(1), c, species), kSymOk);
    EXPECT_EQ(c.TermCoef, (std::vector<float>{1.0f}));
    EXPECT_EQ(typeText(species[0]), (std::vector<std::string>{"   e", "    ", "    "}));
}

// With N = 10000, the last coordinate's number appears as an image and is taken as coordinate
// 10000. Each pair gives one symmetric and one antisymmetric row, so two blocks of 5000, and every
// row has two terms: 2 × 10000 in all.
TEST(BuildSymmetryCoordinates, CoordinateTenThousandIsAnOrdinaryImage) {
    // Pairs 2i-1 <-> 2i exchanged by the generator; 9999 <-> 10000 among them.
    constexpr std::int32_t N = 10000;
    std::vector<std::int32_t> images(N);
    // One-based: odd k maps to k + 1 and even k to k - 1, so 9999 and 10000 swap.
    for (std::int32_t k = 1; k <= N; ++k) images[static_cast<std::size_t>(k - 1)] = k % 2 == 1 ? k + 1 : k - 1;
    CMatrix c;
    std::vector<SymmetryType> species;
    ASSERT_EQ(BuildSymmetryCoordinates(GroupRecord{2, 1, N}, images, N, capacities(N), c, species), kSymOk);
    EXPECT_EQ(c.Nblk, 2);
    EXPECT_EQ(c.BlkSize, (std::vector<std::int32_t>{N / 2, N / 2}));
    EXPECT_EQ(c.Nterm, 2 * N);
}

TEST(BuildSymmetryCoordinates, OneBlockHoldingAllCoordinatesIsAccepted) {
    // Every coordinate kept by the only generator: one block of N coordinates.
    CMatrix c;
    std::vector<SymmetryType> species;
    ASSERT_EQ(BuildSymmetryCoordinates(GroupRecord{1, 1, 3}, {1, 2, 3}, 3, capacities(3), c, species), kSymOk);
    EXPECT_EQ(c.Nblk, 1);
    EXPECT_EQ(c.BlkSize, (std::vector<std::int32_t>{3}));
    EXPECT_EQ(c.TermIdx, (std::vector<std::int32_t>{1, 2, 3}));
    EXPECT_EQ(c.TermCoef, (std::vector<float>{1, 1, 1}));
    EXPECT_EQ(typeText(species[0]), (std::vector<std::string>{" sim", "    ", "    "}));
}

// Each case breaks one limit or one input. The last two fields hold the capacities used and the
// status expected.
TEST(BuildSymmetryCoordinates, LimitsAndFailures) {
    struct Case {
        const char* what;
        GroupRecord group;
        std::vector<std::int32_t> images;
        std::int32_t N;
        Capacities caps;
        int status;
    };
    // One generator keeping three coordinates forms a block of 3, above this limit of 2. The pair
    // needs 2 blocks and 4 terms, above the limits of 1 and 3 set below.
    Capacities tight = capacities(3);
    tight.MaxBlockSize = 2;
    Capacities fewBlocks = capacities(2);
    fewBlocks.MaxBlocks = 1;
    Capacities fewTerms = capacities(2);
    fewTerms.MaxTerms = 3;
    const std::vector<Case> cases = {
        {"block above MaxBlockSize", {1, 1, 3}, {1, 2, 3}, 3, tight, kSymBlockSize},
        {"more blocks than MaxBlocks", kLowPair, kLowPairImages, 2, fewBlocks, kSymBlockCount},
        {"more terms than MaxTerms", kLowPair, kLowPairImages, 2, fewTerms, kSymTermCount},
        {"image 10000 in a splitting pass", {1, 1, 2}, {kNoImage, 2}, 2, capacities(2), kSymNotBuilt},
        {"image outside the coordinates", {1, 1, 2}, {3, 2}, 2, capacities(2), kSymNotBuilt},
        {"images not a permutation", {1, 2, 2}, {2, 1, 1, 1}, 2, capacities(2), kSymNotBuilt},
        {"cubic orbit without a table", {3, 2, 2}, {2, 1, 1, 2}, 2, capacities(2), kSymNotBuilt},
        {"label position beyond 3", {1, 4, 1}, {1, 1, 1, 1}, 1, capacities(1), kSymNotBuilt},
        {"short image table", {1, 2, 2}, {2, 1}, 2, capacities(2), kSymNotBuilt},
    };
    for (const Case& k : cases) {
        CMatrix c;
        std::vector<SymmetryType> species;
        EXPECT_EQ(BuildSymmetryCoordinates(k.group, k.images, k.N, k.caps, c, species), k.status) << k.what;
        // For statuses from kSymBlockSize to kSymCountMismatch the matrix must come back with no
        // terms and no block sizes, so a rejected build leaves nothing partial.
        if (k.status >= kSymBlockSize && k.status <= kSymCountMismatch) {
            EXPECT_TRUE(c.TermIdx.empty()) << k.what;
            EXPECT_TRUE(c.BlkSize.empty()) << k.what;
        }
    }
}

TEST(BuildSymmetryCoordinates, CountDifferentFromNIsReported) {
    // The images cover two coordinates while the model claims three.
    CMatrix c;
    std::vector<SymmetryType> species;
    EXPECT_EQ(BuildSymmetryCoordinates(GroupRecord{1, 1, 2}, {1, 2}, 3, capacities(3), c, species),
              kSymCountMismatch);
    // The count found, 2, is still stored in Nsc alongside the mismatch status.
    EXPECT_EQ(c.Nsc, 2);
}

// 0.005 is dropped as small, and the remaining terms are sorted by index, 3 before 5, each keeping
// its own coefficient. Normalising then divides by sqrt(0.49 + 0.49) ≈ 0.98995, giving
// ±0.70710677.
TEST(RowTerms, DropsSmallCoefficientsSortsAndNormalises) {
    std::vector<SymTerm> terms = RowTerms({5, 2, 3}, {0.7f, 0.005f, -0.7f});
    ASSERT_EQ(terms.size(), 2u);
    EXPECT_EQ(terms[0].idx, 3);
    EXPECT_EQ(terms[1].idx, 5);
    NormaliseTerms(terms);
    EXPECT_EQ(terms[0].coef, -kHalfRoot);
    EXPECT_EQ(terms[1].coef, kHalfRoot);
}

// Expands the sparse matrix into dense rows. m runs through the shared term arrays, TermCnt[k]
// entries per row, and each one-based TermIdx is shifted to a zero-based column.
std::vector<std::vector<double>> denseRows(const CMatrix& c, std::int32_t N) {
    std::vector<std::vector<double>> rows;
    std::size_t m = 0;
    for (std::int32_t k = 0; k < c.Nsc; ++k) {
        std::vector<double> row(static_cast<std::size_t>(N), 0.0);
        for (std::int32_t t = 0; t < c.TermCnt[k]; ++t, ++m) row[c.TermIdx[m] - 1] = c.TermCoef[m];
        rows.push_back(row);
    }
    return rows;
}

// Tests every pair of rows, each row with itself included. The dot product must be 1 on the
// diagonal and 0 elsewhere, within 1e-6.
void expectOrthonormal(const std::vector<std::vector<double>>& rows) {
    for (std::size_t a = 0; a < rows.size(); ++a)
        for (std::size_t b = 0; b < rows.size(); ++b) {
            double dot = 0;
            for (std::size_t j = 0; j < rows[a].size(); ++j) dot += rows[a][j] * rows[b][j];
            EXPECT_NEAR(dot, a == b ? 1.0 : 0.0, 1e-6) << a << " " << b;
        }
}

TEST(BuildSymmetryCoordinates, MiddleClassTriangleGivesOrthonormalRows) {
    // Orbit (1, 2, 3) under a threefold generator; the second generator keeps
    // 1 and exchanges 2 and 3.
    const GroupRecord group{2, 2, 3};
    // Generator 1 cycles 1 → 2 → 3 → 1; generator 2 keeps 1 and swaps 2 and 3.
    const std::vector<std::int32_t> images = {2, 3, 1, 1, 3, 2};
    CMatrix c;
    std::vector<SymmetryType> species;
    ASSERT_EQ(BuildSymmetryCoordinates(group, images, 3, capacities(3), c, species), kSymOk);
    EXPECT_EQ(c.Nsc, 3);
    ASSERT_EQ(species.size(), 3u);
    // The symmetric part of the "   a" row takes the first slot after the
    // orbit's rows, so it comes out last.
    EXPECT_EQ(typeText(species[0]), (std::vector<std::string>{"   e", " sim", "    "}));
    EXPECT_EQ(typeText(species[1]), (std::vector<std::string>{"   e", "asim", "    "}));
    EXPECT_EQ(typeText(species[2]), (std::vector<std::string>{"   a", " sim", "    "}));
    // Three rows for three coordinates. Orthonormality shows the two "   e" rows and the "   a"
    // row are unit vectors perpendicular to each other.
    expectOrthonormal(denseRows(c, 3));
}

}  // namespace
}  // namespace qv
