// The XYZ reader: a table of accepted inputs with what they must give, a
// folder of malformed files each with the exact message it must produce, and
// the close-atom search checked against a plain comparison of every pair.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "makemodel/elements.h"
#include "makemodel/xyz_reader.h"

namespace {

namespace fs = std::filesystem;
using qv::mm::Geometry;
using qv::mm::InputError;
using qv::mm::readXyz;

// Returns the InputError's message, or "(accepted)" when readXyz returns normally; any other
// exception escapes to the test. The default name "m.xyz" is what the expected messages start
// with.
std::string errorOf(std::string_view text, std::string_view name = "m.xyz") {
    try {
        readXyz(text, name);
    } catch (const InputError& e) {
        return e.what();
    }
    return "(accepted)";
}

// ---------------------------------------------------------------- accepted inputs

struct ExpectedAtom {
    int Z;
    // The first column exactly as written, with its case, isotope prefix and leading zeros kept,
    // e.g. "01", "t" or "13C2".
    const char* label;
    double mass;
    double x, y, z;
};

struct GoodCase {
    const char* name;
    std::string text;
    const char* comment;
    std::vector<ExpectedAtom> atoms;
};

// Expected masses; a bare symbol or atomic number takes the value of its most common isotope (kH,
// kO, kC, kCl), while D, T, 13C and 18O labels take their own.
constexpr double kH = 1.00782503223, kD = 2.01410177812, kT = 3.0160492779, kO = 15.99491461957;
constexpr double kC = 12.0, kC13 = 13.00335483507, kO18 = 17.99915961286, kCl = 34.968852682;

// The result every layout of the water text must give, shared by the first five cases.
const std::vector<ExpectedAtom> kWater = {
    {8, "O", kO, 0.0, 0.0, 0.1173},
    {1, "H", kH, 0.0, 0.7572, -0.4692},
    {1, "H", kH, 0.0, -0.7572, -0.4692},
};

std::vector<GoodCase> goodCases() {
    const std::string water = "O 0.0 0.0 0.1173\nH 0.0 0.7572 -0.4692\nH 0.0 -0.7572 -0.4692\n";
    // The last case sits exactly on the minimum distance, which must be allowed; the close-atom
    // search rejects only strictly smaller distances.
    return {
        {"plain LF", "3\nwater\n" + water, "water", kWater},
        {"CR LF with byte order mark", "\xEF\xBB\xBF" "3\r\nwater\r\nO 0.0 0.0 0.1173\r\nH 0.0 0.7572 -0.4692\r\n"
                                       "H 0.0 -0.7572 -0.4692\r\n",
         "water", kWater},
        {"no line end after the last atom", "3\nwater\nO 0.0 0.0 0.1173\nH 0.0 0.7572 -0.4692\nH 0.0 -0.7572 -0.4692",
         "water", kWater},
        {"blank lines and spaces after the last atom", "3\nwater\n" + water + "\n   \r\n\t\n\n", "water", kWater},
        {"tabs, padding, extra columns", "  3  \n  water, B3LYP  \n\tO\t0.0\t0.0\t0.1173\t-0.8\n"
                                         "  H   0.0  0.7572  -0.4692  0.4 extra text\nH 0.0 -0.7572 -0.4692 0.4\n",
         "  water, B3LYP  ", kWater},
        {"empty comment, atomic numbers, exponents", "3\n\n8 0 0 1.173e-1\n1 +0.0 7.572E-1 -0.4692\n"
                                                     "01 0.0D0 -0.7572d0 -4692.0e-4\n",
         "",
         {{8, "8", kO, 0, 0, 0.1173}, {1, "1", kH, 0, 0.7572, -0.4692}, {1, "01", kH, 0, -0.7572, -0.4692}}},
        {"isotopes and symbols in any case", "6\nlabelled\n13C 0 0 0\nD 1.09 0 0\nt -1.09 0 0\n2h 0 1.09 0\n"
                                             "18O 0 0 1.2\ncl 0 0 -1.8\n",
         "labelled",
         {{6, "13C", kC13, 0, 0, 0},
          {1, "D", kD, 1.09, 0, 0},
          {1, "t", kT, -1.09, 0, 0},
          {1, "2h", kD, 0, 1.09, 0},
          {8, "18O", kO18, 0, 0, 1.2},
          {17, "cl", kCl, 0, 0, -1.8}}},
        {"labels with atom numbers after the symbol", "4\nnumbered\nC1 0 0 0\nCl12 0 0 1.8\nH3 1.09 0 0\n13C2 -1.5 0 0\n",
         "numbered",
         {{6, "C1", kC, 0, 0, 0}, {17, "Cl12", kCl, 0, 0, 1.8}, {1, "H3", kH, 1.09, 0, 0}, {6, "13C2", kC13, -1.5, 0, 0}}},
        {"atoms exactly 0.1 angstrom apart", "2\n\nC 0 0 0\nC 0 0 0.1\n", "", {{6, "C", kC, 0, 0, 0}, {6, "C", kC, 0, 0, 0.1}}},
    };
}

TEST(XyzReader, AcceptedInputs) {
    for (const GoodCase& c : goodCases()) {
        SCOPED_TRACE(c.name);
        Geometry g;
        // ASSERT stops just this case on a throw; errorOf parses the text again to show which
        // message was produced.
        ASSERT_NO_THROW(g = readXyz(c.text, "m.xyz")) << errorOf(c.text);
        EXPECT_EQ(g.comment, c.comment);
        ASSERT_EQ(g.atoms.size(), c.atoms.size());
        for (std::size_t i = 0; i < c.atoms.size(); ++i) {
            SCOPED_TRACE(i + 1);
            const ExpectedAtom& e = c.atoms[i];
            EXPECT_EQ(g.atoms[i].Z, e.Z);
            EXPECT_EQ(g.atoms[i].label, e.label);
            // Masses are compared with a tolerance, unlike the coordinates below, since they come
            // from the reader's own table rather than from the text.
            EXPECT_NEAR(g.atoms[i].mass, e.mass, 1e-11);
            // Decimal text gives the nearest double: compare exactly.
            EXPECT_EQ(g.atoms[i].r[0], e.x);
            EXPECT_EQ(g.atoms[i].r[1], e.y);
            EXPECT_EQ(g.atoms[i].r[2], e.z);
        }
    }
}

// ---------------------------------------------------------------- malformed inputs

// Faults whose line number depends on how lines are counted: with CR LF, a
// byte order mark, and blank lines inside or after the atoms.
TEST(XyzReader, LineNumbersOfFaults) {
    struct Case {
        const char* name;
        std::string text;
        std::string message;
    };
    const Case cases[] = {
        {"CR LF and byte order mark", "\xEF\xBB\xBF" "2\r\n\r\nH 0 0 0\r\nXx 0 0 1\r\n",
         "f.xyz, line 4: unknown element 'Xx'"},
        {"a lone CR does not end a line", "2\r\n\rH 0 0 0\r\nH 0 0 1\r\n",
         "f.xyz, line 4: the file ends after 1 of 2 atoms"},
        {"blank lines after too few atoms", "3\n\nH 0 0 0\nH 0 0 1\n\n\n",
         "f.xyz, line 5: the file ends after 2 of 3 atoms"},
        {"blank line before the end", "2\n\nH 0 0 0\n\nH 0 0 1\n",
         "f.xyz, line 4: empty line where atom 2 was expected"},
        {"second geometry of a trajectory", "2\nframe 1\nH 0 0 0\nH 0 0 1\n2\nframe 2\nH 0 0 0\nH 0 0 1.1\n",
         "f.xyz, line 5: more atom lines than the count (2) on the first line; only one geometry is read"},
        {"only the count", "2", "f.xyz, line 2: missing comment line (the second line, after the atom count)"},
        {"only blank lines", "\n\n\n", "f.xyz, line 1: missing atom count (the first line holds the number of atoms)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(errorOf(c.text, "f.xyz"), c.message);
    }
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// tests/data/xyz/bad/NAME.xyz must fail with the one line in NAME.expected
// (the message names the file as NAME.xyz).
TEST(XyzReader, MalformedFilesGiveTheirMessages) {
    const fs::path dir = fs::path(QV_TEST_DATA_DIR) / "xyz" / "bad";
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(dir)) files.push_back(entry.path());
    // Sorting gives a fixed order across file systems, so failures are listed the same way every
    // run.
    std::sort(files.begin(), files.end());
    int checked = 0;
    for (const fs::path& file : files) {
        SCOPED_TRACE(file.filename().string());
        // A message file only has to have its input; it is not checked further.
        if (file.extension() == ".expected") {
            EXPECT_TRUE(fs::exists(fs::path(file).replace_extension(".xyz"))) << "no input for this message";
            continue;
        }
        ASSERT_EQ(file.extension(), ".xyz");
        const fs::path expectedFile = fs::path(file).replace_extension(".expected");
        ASSERT_TRUE(fs::exists(expectedFile)) << "no message for this input";
        // Trailing CR and LF are stripped next, so a message file may end with a line break in
        // either convention while the message itself has none.
        std::string expected = readFile(expectedFile);
        while (!expected.empty() && (expected.back() == '\n' || expected.back() == '\r')) expected.pop_back();
        EXPECT_EQ(errorOf(readFile(file), file.filename().string()), expected);
        ++checked;
    }
    // Guards against an empty or misplaced folder passing without checking anything.
    EXPECT_GE(checked, 20);
}

// ---------------------------------------------------------------- close atoms

std::string xyzOf(const std::vector<std::array<double, 3>>& points) {
    // Atom i (from 0) ends up on line i+3, after the count and an empty comment line; %.17g prints
    // each coordinate with enough digits for readXyz to recover the same double.
    std::string text = std::to_string(points.size()) + "\n\n";
    char line[128];
    for (const auto& p : points) {
        std::snprintf(line, sizeof line, "C %.17g %.17g %.17g\n", p[0], p[1], p[2]);
        text += line;
    }
    return text;
}

// The first atom in file order closer than 0.1 angstrom to an earlier one,
// and the earliest such partner, by comparing every pair.
std::optional<std::pair<std::size_t, std::size_t>> firstClosePair(const std::vector<std::array<double, 3>>& p) {
    // The outer loop walks atoms in file order and the inner one their earlier atoms from the
    // first, so the first hit is the earliest later atom with its earliest partner, returned as
    // (later, earlier) indices from 0.
    for (std::size_t n = 0; n < p.size(); ++n)
        for (std::size_t m = 0; m < n; ++m) {
            const double dx = p[n][0] - p[m][0], dy = p[n][1] - p[m][1], dz = p[n][2] - p[m][2];
            if (std::sqrt(dx * dx + dy * dy + dz * dz) < qv::mm::kMinAtomDistance) return std::make_pair(n, m);
        }
    return std::nullopt;
}

// Random clouds dense enough that some have close pairs, many straddling the
// search's cell boundaries (on both sides of zero).
TEST(XyzReader, CloseAtomsFoundAsByComparingEveryPair) {
    // A fixed seed makes every run draw the same 300 clouds, so a failure can be reproduced.
    std::mt19937 rng(12345);
    int rejected = 0, accepted = 0;
    for (int trial = 0; trial < 300; ++trial) {
        // Half-width runs from 0.1 to 0.39 and the count from 2 to 12; trial 0, for example, puts
        // 2 points in a cube of side 0.2, where close pairs are likely.
        const double box = 0.1 + 0.01 * (trial % 30);
        std::uniform_real_distribution<double> coord(-box, box);
        const std::size_t n = 2 + trial % 11;
        std::vector<std::array<double, 3>> points(n);
        for (auto& p : points) p = {coord(rng), coord(rng), coord(rng)};
        const std::string message = errorOf(xyzOf(points));
        const auto pair = firstClosePair(points);
        SCOPED_TRACE(xyzOf(points));
        if (!pair) {
            EXPECT_EQ(message, "(accepted)");
            ++accepted;
            continue;
        }
        ++rejected;
        const std::string head = "m.xyz, line " + std::to_string(pair->first + 3) + ": atom " +
                                 std::to_string(pair->first + 1) + " is ";
        const std::string tail = " angstrom from atom " + std::to_string(pair->second + 1) + " (line " +
                                 std::to_string(pair->second + 3) + "); atoms must be at least 0.1 angstrom apart";
        // Only the head and tail are compared; the distance between them is left unchecked here.
        EXPECT_EQ(message.substr(0, head.size()), head);
        ASSERT_GE(message.size(), tail.size());
        EXPECT_EQ(message.substr(message.size() - tail.size()), tail);
    }
    // Both branches must be exercised often enough for the comparison to mean anything.
    EXPECT_GT(rejected, 50);
    EXPECT_GT(accepted, 50);
}

// A large, well-separated geometry is accepted; moving its last atom onto its
// first is found.
TEST(XyzReader, LargeGeometry) {
    // A 20 by 20 by 20 grid with spacing 1.5, from -14 to 14.5 on each axis, so it crosses zero
    // and no two atoms are near 0.1 apart.
    std::vector<std::array<double, 3>> points;
    for (int i = 0; i < 20; ++i)
        for (int j = 0; j < 20; ++j)
            for (int k = 0; k < 20; ++k) points.push_back({1.5 * i - 14.0, 1.5 * j - 14.0, 1.5 * k - 14.0});
    EXPECT_EQ(readXyz(xyzOf(points), "big.xyz").atoms.size(), 8000u);
    points.back() = {points[0][0] + 0.05, points[0][1], points[0][2]};
    EXPECT_EQ(errorOf(xyzOf(points), "big.xyz"),
              "big.xyz, line 8002: atom 8000 is 0.0500 angstrom from atom 1 (line 3); atoms must be at least 0.1 "
              "angstrom apart");
}

}  // namespace
