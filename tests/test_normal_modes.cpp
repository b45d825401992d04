// NormalModes' own units: the readers of Hessian and force-field files, the
// best fit of two geometries and the texts of Modes.txt.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/species_file.h"
#include "normalmodes/input_files.h"
#include "normalmodes/mode_files.h"
#include "normalmodes/normal_modes.h"
#include "normalmodes/species_table.h"

namespace {

namespace fs = std::filesystem;
using namespace qv::nm;

std::string readText(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// QV_TEST_DATA_DIR comes from the build, so the data is found whatever the working directory.
const fs::path kData = fs::path(QV_TEST_DATA_DIR) / "normalmodes";

TEST(NormalModesReaders, EveryBadInputGivesItsMessage) {
    int cases = 0;
    // Each input in bad pairs with a .expected file of the same stem holding the exact message;
    // trailing CR and LF are trimmed, so either line ending works.
    for (const auto& entry : fs::directory_iterator(kData / "bad")) {
        const fs::path p = entry.path();
        if (p.extension() == ".expected" || p.filename() == "README.md") continue;
        const std::string name = p.filename().string();
        std::string expected = readText(fs::path(p).replace_extension(".expected"));
        while (!expected.empty() && (expected.back() == '\n' || expected.back() == '\r')) expected.pop_back();
        std::string message;
        try {
            // Names starting ff_ go to the force-field reader, all others to the Hessian reader; a
            // reader that throws nothing leaves message empty, failing the comparison.
            if (name.rfind("ff_", 0) == 0) readForceFieldFile(readText(p), name, 3);
            else readHessianFile(readText(p), name);
        } catch (const InputError& e) {
            message = e.what();
        }
        EXPECT_EQ(message, expected) << name;
        ++cases;
    }
    // The lower bound keeps the test from passing on an empty or missing set of cases.
    EXPECT_GE(cases, 15);
}

// The xtb Hessian of water in each of the other formats reads to the same matrix.
TEST(NormalModesReaders, AllFormatsGiveTheSameMatrix) {
    const HessianFile xtb = readHessianFile(readText(kData / "H2O" / "hessian"), "hessian");
    ASSERT_EQ(xtb.format, HessianFormat::Xtb);
    ASSERT_EQ(xtb.atoms, 3u);
    const Matrix& H = xtb.H;
    const std::size_t n = 9;
    auto num = [](double v) {
        char t[64];
        std::snprintf(t, sizeof t, "%.15E", v);
        return std::string(t);
    };
    // The same 9 by 9 matrix is written four ways in %.15E: psi4 after a 3 9 header, three values
    // per line; plain, one row per line; ORCA in blocks of up to five columns under a column-index
    // line, each row led by its index.
    std::string psi4 = "    3    9\n", plain, orca = "$orca_hessian_file\n\n$hessian\n9\n", fchk;
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = 0; j < n; ++j) {
            psi4 += num(H(i, j)) + (j % 3 == 2 ? "\n" : " ");
            plain += num(H(i, j)) + (j + 1 == n ? "\n" : " ");
        }
    }
    for (std::size_t c0 = 0; c0 < n; c0 += 5) {
        for (std::size_t c = c0; c < std::min(n, c0 + 5); ++c) orca += "  " + std::to_string(c);
        orca += "\n";
        for (std::size_t i = 0; i < n; ++i) {
            orca += std::to_string(i);
            for (std::size_t c = c0; c < std::min(n, c0 + 5); ++c) orca += " " + num(H(i, c));
            orca += "\n";
        }
    }
    orca += "\n$atoms\n3\n H 1.008 0.0 0.0 1.0\n O 15.999 0.0 0.0 0.0\n H 1.008 1.0 0.0 0.0\n\n$end\n";
    // The coordinates place atom 1 at (0,0,1), atom 2 at the origin and atom 3 at (1,0,0), with
    // atomic numbers 1 8 1 after the force constants.
    fchk = "Number of atoms                            I                3\n"
           "Current cartesian coordinates              R   N=           9\n"
           "  0.0 0.0 1.0 0.0 0.0\n  0.0 1.0 0.0 0.0\n"
           "Cartesian Force Constants                  R   N=          45\n";
    int count = 0;
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j <= i; ++j) fchk += num(H(i, j)) + (++count % 5 == 0 ? "\n" : " ");
    fchk += "\nAtomic numbers                             I   N=           3\n  1 8 1\n";
    const struct {
        std::string text;
        HessianFormat format;
        bool geometry;
    } cases[] = {{psi4, HessianFormat::Psi4, false},
                 {plain, HessianFormat::Matrix, false},
                 {orca, HessianFormat::Orca, true},
                 {fchk, HessianFormat::Gaussian, true}};
    for (const auto& c : cases) {
        const HessianFile h = readHessianFile(c.text, "converted");
        EXPECT_EQ(h.format, c.format) << formatName(c.format);
        ASSERT_EQ(h.atoms, 3u);
        for (std::size_t k = 0; k < n * n; ++k) EXPECT_NEAR(h.H.a[k], H.a[k], 1e-14) << formatName(c.format);
        ASSERT_EQ(h.geometry.has_value(), c.geometry);
        if (c.geometry) {
            EXPECT_EQ(h.geometry->Z, (std::vector<int>{1, 8, 1}));
            // Only ORCA and fchk carry atoms; in both the first atom's z of 1 is read as
            // 0.529177210903.
            EXPECT_NEAR(h.geometry->r[0][2], 0.529177210903, 1e-12);  // bohr to angstrom
        }
    }
}

TEST(NormalModesReaders, ForceFieldIsSymmetricWithMissingPairsZero) {
    const ForceField ff = readForceFieldFile("# water\n1 1 8.454\n2 2 8.454\n1 2 -0.101\n2 1 -0.101\n3 3 0.697\n", "ff", 3);
    // Five lines give four terms because 1 2 and 2 1 name one pair; file indices are 1-based while
    // F is 0-based, and the absent pair 1 3 reads as zero.
    EXPECT_EQ(ff.terms, 4u);
    EXPECT_EQ(ff.F(1, 0), -0.101);
    EXPECT_EQ(ff.F(0, 1), -0.101);
    EXPECT_EQ(ff.F(0, 2), 0.0);
    EXPECT_EQ(ff.F(2, 2), 0.697);
}

TEST(NormalModesFit, RecoversARotationAndTranslation) {
    const std::vector<std::array<double, 3>> a = {{0, 0, 0}, {1, 0, 0}, {0, 2, 0}, {0, 0, 3}};
    const double c = std::cos(0.7), s = std::sin(0.7);
    std::vector<std::array<double, 3>> b;
    // b is a turned by 0.7 rad about z and moved by (5, -1, 2), so the fit must recover that
    // rotation, whose R[1][0] is sin 0.7, and that translation.
    for (const auto& x : a) b.push_back({c * x[0] - s * x[1] + 5, s * x[0] + c * x[1] - 1, x[2] + 2});
    const Fit f = bestFit(a, b, {1, 2, 3, 4});
    EXPECT_LT(f.largest, 1e-12);
    EXPECT_NEAR(f.R[1][0], s, 1e-12);
    EXPECT_NEAR(f.t[0], 5, 1e-12);
    // A mirror image cannot be fitted by a rotation.
    std::vector<std::array<double, 3>> mirrored = a;
    for (auto& x : mirrored) x[2] = -x[2];
    // Flipping z mirrors the set, and the best rotation then leaves some point more than 0.5 away.
    EXPECT_GT(bestFit(a, mirrored, {1, 2, 3, 4}).largest, 0.5);
}

TEST(NormalModesText, FrequenciesAndPed) {
    const struct {
        double nu;
        const char* text;
    } freqs[] = {{3643.224, "3643.22"}, {-12.687, "12.69i"}, {-0.004, "0.00"}, {-0.005, "0.01i"}, {0.004, "0.00"}};
    // Negative values print their magnitude with a trailing i once they round to at least 0.01;
    // -0.004 rounds to 0.00 and prints without it.
    for (const auto& f : freqs) EXPECT_EQ(frequencyText(f.nu), f.text) << f.nu;
    ModeRow row;
    row.ped = {{1, 0.6}, {2, 99.4}, {3, -1.2}, {4, 1.0}};
    // The 0.6 share of S1 is dropped, while 1.0 and -1.2 are kept and printed rounded, as is 99.4.
    EXPECT_EQ(pedText(row), "S2 99, S3 -1, S4 1");
    row.spanned = false;
    // A mode that is not spanned prints its PED as a single dash.
    EXPECT_EQ(pedText(row), "-");
}

TEST(NormalModesText, SpeciesTableAndDegeneracy) {
    const SpeciesTable t = readSpeciesTable(
        "Point group: C3v\r\nAtoms: 4\r\nVibrations: 6\r\nCoordinates: 6, independent 6\r\n\r\n"
        "species  blocks  coordinates  independent  vibrations  redundant  missing  IR   Raman\r\n"
        "A1       1       2            2            2           0          0        yes  yes\r\n"
        "A2       -       0            0            0           0          0        no   no\r\n"
        "E        2,3     2            2            2           0          0        yes  yes\r\n\r\n"
        "Vibrations by species: 2 A1 + 2 E\r\n");
    EXPECT_EQ(t.pointGroup, "C3v");
    ASSERT_EQ(t.rows.size(), 3u);
    // A dash in the blocks column gives an empty list, and 2,3 gives {2, 3}.
    EXPECT_TRUE(t.rows[1].blocks.empty());
    EXPECT_EQ(t.rows[2].blocks, (std::vector<int>{2, 3}));
    const struct {
        const char* label;
        int g;
    } labels[] = {{"A1g", 1}, {"E'", 2}, {"E2u", 2}, {"T2", 3}, {"Pi_u", 2}, {"Sigma+", 1}, {"B3g", 1}};
    // Labels starting A, B or Sigma count one component, E and Pi two, and T three, whatever their
    // suffixes.
    for (const auto& l : labels) EXPECT_EQ(qv::speciesComponents(l.label), l.g) << l.label;
}

}  // namespace
