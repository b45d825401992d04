/*
 * Checks OrbitBasis, which for an orbit of n positions and a second argument of 2 or 3 fills rows
 * with one basis vector per row and types with one label per row, and returns false when it has no
 * basis for that size. With 2 the rows follow cosine and sine patterns and the labels run a, b,
 * then e or e1, e2 and so on. With 3 the rows come from fixed integer tables, labelled a and then
 * f. The same rows and types are reused across calls, and whole-vector comparisons after a larger
 * orbit show that each call replaces their content rather than appending.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "analyzer/symmtc.h"

namespace qv {
namespace {

// Each SymmetryType here carries one label, in its first slot; the helper collects those as
// four-character strings and fails the test if slot 1 or 2 holds anything but four blanks.
std::vector<std::string> firstLabels(const std::vector<SymmetryType>& types) {
    std::vector<std::string> out;
    for (const SymmetryType& t : types) {
        out.push_back(Char4(t[0]));
        EXPECT_EQ(Char4(t[1]), "    ");
        EXPECT_EQ(Char4(t[2]), "    ");
    }
    return out;
}

TEST(OrbitBasis, CyclicSmallOrbits) {
    std::vector<std::vector<float>> rows;
    std::vector<SymmetryType> types;

    ASSERT_TRUE(OrbitBasis(1, 2, rows, types));
    EXPECT_EQ(rows, (std::vector<std::vector<float>>{{1.0f}}));
    EXPECT_EQ(firstLabels(types), (std::vector<std::string>{"   a"}));

    ASSERT_TRUE(OrbitBasis(2, 2, rows, types));
    EXPECT_EQ(rows, (std::vector<std::vector<float>>{{1, 1}, {1, -1}}));
    EXPECT_EQ(firstLabels(types), (std::vector<std::string>{"   a", "   b"}));

    // For n = 3 the second and third rows are cos and sin of 2πj/3 for j = 0, 1, 2: cos gives 1,
    // -0.5, -0.5 and sin gives 0, √3/2, -√3/2, and the pair shares the plain label e.
    ASSERT_TRUE(OrbitBasis(3, 2, rows, types));
    EXPECT_EQ(rows[0], (std::vector<float>{1, 1, 1}));
    EXPECT_FLOAT_EQ(rows[1][0], 1.0f);
    EXPECT_NEAR(rows[1][1], -0.5f, 1e-6);
    EXPECT_NEAR(rows[1][2], -0.5f, 1e-6);
    // sin(0) must come out exactly zero, so this entry is compared exactly while its neighbours
    // get a tolerance.
    EXPECT_EQ(rows[2][0], 0.0f);
    EXPECT_NEAR(rows[2][1], std::sqrt(3.0) / 2, 1e-6);
    EXPECT_NEAR(rows[2][2], -std::sqrt(3.0) / 2, 1e-6);
    EXPECT_EQ(firstLabels(types), (std::vector<std::string>{"   a", "   e", "   e"}));
}

// With even n the second row alternates ±1 and is labelled b; the cosine row then misses zero at j
// = 1 and j = 3, leaving values of order 1e-6 or less, inside the 1e-5 bound.
TEST(OrbitBasis, CyclicFourUsesTheShortenedPi) {
    std::vector<std::vector<float>> rows;
    std::vector<SymmetryType> types;
    ASSERT_TRUE(OrbitBasis(4, 2, rows, types));
    EXPECT_EQ(rows[1], (std::vector<float>{1, -1, 1, -1}));
    EXPECT_EQ(rows[2][0], 1.0f);
    EXPECT_EQ(rows[2][2], -1.0f);
    // cos(pi/2) with pi = 3.141592: tiny but not zero.
    EXPECT_NE(rows[2][1], 0.0f);
    EXPECT_LT(std::fabs(rows[2][1]), 1e-5f);
    EXPECT_NE(rows[2][3], 0.0f);
    EXPECT_LT(std::fabs(rows[2][3]), 1e-5f);
    EXPECT_EQ(firstLabels(types), (std::vector<std::string>{"   a", "   b", "   e", "   e"}));
}

// Each case pins the whole label list: a, then b when n is even, then pairs e1, e2 and so on, one
// pair per (n-1)/2; for n = 12 that is 1 + 1 + 5 × 2 = 12 labels.
TEST(OrbitBasis, CyclicLabelLists) {
    struct Case {
        int n;
        std::vector<std::string> labels;
    };
    const std::vector<Case> cases = {
        {5, {"   a", "  e1", "  e1", "  e2", "  e2"}},
        {6, {"   a", "   b", "  e1", "  e1", "  e2", "  e2"}},
        {7, {"   a", "  e1", "  e1", "  e2", "  e2", "  e3", "  e3"}},
        {12, {"   a", "   b", "  e1", "  e1", "  e2", "  e2", "  e3", "  e3", "  e4", "  e4", "  e5", "  e5"}},
    };
    for (const Case& c : cases) {
        std::vector<std::vector<float>> rows;
        std::vector<SymmetryType> types;
        ASSERT_TRUE(OrbitBasis(c.n, 2, rows, types));
        EXPECT_EQ(firstLabels(types), c.labels) << "n = " << c.n;
    }
}

// For n = 22, after a and b, pair k sits at indices 2k and 2k+1, so e9 is at 18 and 19 and e10 at
// 20 and 21, its two digits right-aligned in the four characters.
TEST(OrbitBasis, CyclicOrbitsBeyondTwelveExtendTheLabelPattern) {
    std::vector<std::vector<float>> rows;
    std::vector<SymmetryType> types;
    ASSERT_TRUE(OrbitBasis(22, 2, rows, types));
    std::vector<std::string> labels = firstLabels(types);
    ASSERT_EQ(labels.size(), 22u);
    EXPECT_EQ(labels[1], "   b");
    EXPECT_EQ(labels[2], "  e1");
    EXPECT_EQ(labels[18], "  e9");
    EXPECT_EQ(labels[19], "  e9");
    EXPECT_EQ(labels[20], " e10");
    EXPECT_EQ(labels[21], " e10");
}

// With 3 the rows are exact integers from a table, so whole rows are compared with EXPECT_EQ; for
// sizes 6 and 4 every row after the first is labelled f.
TEST(OrbitBasis, CubicTables) {
    std::vector<std::vector<float>> rows;
    std::vector<SymmetryType> types;
    ASSERT_TRUE(OrbitBasis(6, 3, rows, types));
    EXPECT_EQ(rows, (std::vector<std::vector<float>>{{1, 1, 1, 1, 1, 1},
                                                      {1, 0, -1, 0, -1, 1},
                                                      {1, -2, 1, -2, 1, 1},
                                                      {1, 0, 0, 0, 0, -1},
                                                      {0, 0, -1, 0, 1, 0},
                                                      {0, -1, 0, 1, 0, 0}}));
    EXPECT_EQ(firstLabels(types), (std::vector<std::string>{"   a", "   f", "   f", "   f", "   f", "   f"}));

    ASSERT_TRUE(OrbitBasis(4, 3, rows, types));
    EXPECT_EQ(rows[3], (std::vector<float>{1, -1, -1, 1}));
    EXPECT_EQ(firstLabels(types), (std::vector<std::string>{"   a", "   f", "   f", "   f"}));

    ASSERT_TRUE(OrbitBasis(1, 3, rows, types));
    EXPECT_EQ(rows, (std::vector<std::vector<float>>{{1.0f}}));
    EXPECT_EQ(firstLabels(types), (std::vector<std::string>{"   a"}));

    ASSERT_TRUE(OrbitBasis(12, 3, rows, types));
    EXPECT_EQ(rows[11], (std::vector<float>{0, -1, 0, -1, 1, -1, 1, -1, 1, 1, 0, 0}));
    EXPECT_EQ(firstLabels(types).back(), "   f");
}

// The sizes tried here have no table and must give false; only the return value is checked, not
// what rows and types hold afterwards.
TEST(OrbitBasis, CubicOrbitsWithoutATableAreRefused) {
    std::vector<std::vector<float>> rows;
    std::vector<SymmetryType> types;
    for (int n : {2, 3, 5, 8, 24}) EXPECT_FALSE(OrbitBasis(n, 3, rows, types)) << "n = " << n;
}

}  // namespace
}  // namespace qv
