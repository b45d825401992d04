/*
 * Checks the text the symmetry analysis prints, with every line ending in carriage return and line
 * feed. formatSymmetryReport writes the group name and generators, the blocks with their types and
 * sizes, the full-symmetry block and the new atomic coordinates. That block number comes from
 * FindFullBlock. analysisMessage turns a status code and a value into the lines of a warning or
 * error.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analyzer/symmol.h"

namespace qv {
namespace {

// A symmetry type made from three four-character labels.
SymmetryType type(const char* a, const char* b, const char* c) { return {makeLabel(a), makeLabel(b), makeLabel(c)}; }

// The blocks are printed three to a group of lines, so block 4 starts a new group.
TEST(SymmetryReport, WholeReportOfFourBlocks) {
    const std::array<Label, 4> group = {makeLabel(" C2v"), makeLabel("sigy"), makeLabel("sigx"), makeLabel("    ")};
    const std::vector<SymmetryType> species = {type(" sim", " sim", "    "), type("asim", " sim", "    "),
                                               type(" sim", "asim", "    "), type("asim", "asim", "    ")};
    const std::vector<std::int32_t> sizes = {2, 1, 12, 100};
    // Coordinates print with two decimals and no leading zero. -12.345 shows as -12.35, and 1000,
    // too wide for its field, shows as ******.
    const std::vector<Vec3> coord = {{0.0f, 0.0f, -0.5f}, {1.25f, -12.345f, 1000.0f}};
    const std::int32_t full = FindFullBlock(species, 4);
    // Block 1, " sim sim", is the only block whose labels all count as full symmetry.
    EXPECT_EQ(full, 1);
    const std::string expected =
        "\r\n"
        "     ==> Symmetry group  C2v\r\n"
        "\r\n"
        "     ==> Group generators sigy sigx     \r\n"
        "\r\n"
        "     ==> Symmetry types\r\n"
        "\r\n"
        // Numbers and sizes end in columns 36, 53 and 70; the labels of a
        // block start in column 30 + 17 (b - 1).
        "     ==> Block number  :           1                2                3\r\n"
        "     ==> Symmetry type :      sim  sim        asim  sim         sim asim     \r\n"
        "     ==> Block size    :           2                1               12\r\n"
        "\r\n"
        "     ==> Block number  :           4\r\n"
        "     ==> Symmetry type :     asim asim     \r\n"
        "     ==> Block size    :         100\r\n"
        "\r\n"
        "     ==> Full symmetry block: \r\n"
        "              1\r\n"
        "\r\n"
        "     ==> New atomic coordinates\r\n"
        "\r\n"
        "     #   1  |  x ->    .00  |  y ->    .00  |  z ->   -.50  |\r\n"
        "     #   2  |  x ->   1.25  |  y -> -12.35  |  z -> ******  |\r\n";
    EXPECT_EQ(formatSymmetryReport(group, species, sizes, 4, coord, full), expected);
}

// The result is the last block whose labels all count as full symmetry, or 0 when there is none.
// In case 1 the all-blank block 3 beats block 1, and "   a" counts like " sim" (case 2). "   e", "
// b" and "asim" disqualify a block, and so does a blank label followed by a non-blank one (case
// 5).
TEST(SymmetryReport, FullBlockIsTheLastBlockOfFullSymmetry) {
    struct Case {
        std::vector<SymmetryType> species;
        std::int32_t full;
    };
    const std::vector<Case> cases = {
        {{type("   a", " sim", " sim"), type("   e", " sim", "    "), type("    ", "    ", "    ")}, 3},
        {{type("   a", " sim", " sim"), type("   b", "    ", "    ")}, 1},
        {{type("   e", " sim", "    "), type("asim", " sim", "    "), type("   b", "    ", "    ")}, 0},
        {{type(" sim", "asim", "    "), type(" sim", " sim", "asim")}, 0},
        {{type(" sim", "    ", " sim")}, 0},
        {{type(" sim", "    ", "    ")}, 1},
        {{}, 0},
    };
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(FindFullBlock(cases[i].species, static_cast<std::int32_t>(cases[i].species.size())), cases[i].full)
            << "case " << i;
}

// With zero blocks the block rows are left out entirely and the full-block line shows 0.
TEST(SymmetryReport, NoBlockRowsWithoutBlocks) {
    const std::array<Label, 4> group = {makeLabel("  Cs"), makeLabel("sigz"), makeLabel("    "), makeLabel("    ")};
    const std::string text = formatSymmetryReport(group, {}, {}, 0, {{0.0f, 0.0f, 0.0f}}, 0);
    EXPECT_EQ(text.find("Block number"), std::string::npos);
    EXPECT_NE(text.find("     ==> Symmetry types\r\n\r\n     ==> Full symmetry block: \r\n              0\r\n"),
              std::string::npos);
}

// Codes 62 to 68 print the value inside the message, in a field of six, and again on its own line
// after the code. Code 70 prints it only inside the message. Codes 60 and 61 carry no error
// heading, and 64 has only an empty message line. The code itself is right-aligned in twelve
// columns.
TEST(AnalysisMessages, CodesWithTheirLines) {
    struct Case {
        int code;
        std::int64_t value;
        std::string lines;
    };
    const std::string head = "\r\n   ** Error in symmetry determination\r\n";
    const std::vector<Case> cases = {
        {60, 0,
         "     ** Warning: unresolved degeneration \r\n"
         "     **          of principal inertia moments,\r\n"
         "     **          symmetry group is not determined.\r\n"
         "          60\r\n"},
        {61, 0, "     ==> Wrong information on vibr. coord. vectors\r\n          61\r\n"},
        {62, 12, head + "   ** Error: number of vectors is greater than    12\r\n          62\r\n          12\r\n"},
        {63, 12, head + "   ** Error: coordinates number is greater than    12\r\n          63\r\n          12\r\n"},
        {64, 0, head + "\r\n          64\r\n"},
        {65, 9, head + "   ** Error: block size is greater than     9\r\n          65\r\n           9\r\n"},
        {66, 9, head + "   ** Error: number of blocks is greater than     9\r\n          66\r\n           9\r\n"},
        {67, 81, head + "   ** Error: more than    81 elements in C-matrix\r\n          67\r\n          81\r\n"},
        {68, 9,
         head + "   ** Error: number of symmetry coordinates differs from     9\r\n          68\r\n           9\r\n"},
        {69, 0, head + "   ** Error: symmetry coordinates cannot be built\r\n          69\r\n"},
        {70, 4, head + "   ** Error: zero reference vector of coordinate     4\r\n          70\r\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(analysisMessage(c.code, c.value), c.lines) << "code " << c.code;
}

}  // namespace
}  // namespace qv
