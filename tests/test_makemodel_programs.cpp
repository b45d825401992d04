// MakeModel as a process: its command line, its refusals, and the whole chain
// MakeModel -> Orvane -> Telmark on every XYZ geometry of tests/data/xyz, as
// given, turned and shifted, and with noise of 1e-4 A on every coordinate.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "numeric/eig.h"
#include "tests/support/errors_file.h"
#include "tests/support/program_runner.h"
#include "tests/support/real_model_check.h"

namespace {

namespace fs = std::filesystem;
using qv::test::ProgramRunner;

const std::string kWater = "3\nwater\nO 0.0 0.0 0.1173\nH 0.0 0.7572 -0.4692\nH 0.0 -0.7572 -0.4692\n";

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// ---------------------------------------------------------------- command line

TEST(MakeModelCommandLine, HelpAndVersion) {
    ProgramRunner drive;
    const auto help = drive.run(QV_MAKEMODEL_PATH, {}, {"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(contains(help.out, "Usage: MakeModel GEOMETRY.xyz MODEL_DIR [options]")) << help.out;
    for (const char* option : {"--bond-factor", "--bonds", "--keep-geometry", "--force"})
        EXPECT_TRUE(contains(help.out, option)) << option;
    const auto version = drive.run(QV_MAKEMODEL_PATH, {}, {"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_TRUE(contains(version.out, "MakeModel 1.")) << version.out;
}

TEST(MakeModelCommandLine, BadArgumentsExitWithTwoAndWriteNothing) {
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"water.xyz"},
        {"water.xyz", "Models/w", "extra"},
        {"water.xyz", "Models/w", "--bond-factor"},
        {"water.xyz", "Models/w", "--bond-factor", "zero"},
        {"water.xyz", "Models/w", "--bond-factor", "-1"},
        {"water.xyz", "Models/w", "--bonds"},
        {"water.xyz", "Models/w", "--frobnicate"},
    };
    for (const auto& args : cases) {
        ProgramRunner drive;
        drive.writeFile("water.xyz", kWater);
        drive.makeDirectory("Models");
        const auto run = drive.run(QV_MAKEMODEL_PATH, {}, args);
        std::string shown;
        for (const auto& a : args) shown += a + " ";
        EXPECT_EQ(run.exitCode, 2) << shown;
        EXPECT_TRUE(contains(run.err, "Usage: MakeModel")) << shown << run.err;
        EXPECT_FALSE(drive.exists("Models/w")) << shown;
    }
}

// ---------------------------------------------------------------- refusals

struct BadInput {
    const char* what;
    std::string xyz;
    std::vector<std::string> extra;  // more arguments
    std::string bonds;               // content of bonds.txt when given
    std::string message;             // part of the one line on stderr
};

TEST(MakeModelInput, BadInputIsOneMessageExitOneAndNoDirectory) {
    const std::vector<BadInput> cases = {
        {"unknown element", "2\n\nXx 0 0 0\nH 0 0 1\n", {}, "", "geometry.xyz, line 3"},
        {"value not a number", "2\n\nH 0 0 0\nH 0 0 one\n", {}, "", "geometry.xyz, line 4"},
        {"atoms on top of each other", "2\n\nH 0 0 0\nH 0 0 0.05\n", {}, "", "geometry.xyz, line"},
        {"coordinate beyond the model files' range", "2\n\nH 0 0 0\nH 0 0 2e7\n", {}, "", "geometry.xyz, line 4"},
        {"bond to an atom that does not exist", kWater, {"--bonds", "bonds.txt"}, "1 2\n1 4\n",
         "bonds.txt, line 2"},
        {"bond list with an odd number", kWater, {"--bonds", "bonds.txt"}, "1 2\n1\n", "bonds.txt, line 2"},
        {"bond list with a word", kWater, {"--bonds", "bonds.txt"}, "1 2\n1 three\n", "bonds.txt, line 2"},
        {"missing bond list", kWater, {"--bonds", "missing.txt"}, "", "missing.txt"},
    };
    for (const auto& c : cases) {
        ProgramRunner drive;
        drive.writeFile("geometry.xyz", c.xyz);
        if (!c.bonds.empty()) drive.writeFile("bonds.txt", c.bonds);
        drive.makeDirectory("Models");
        std::vector<std::string> args = {"geometry.xyz", "Models/m"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const auto run = drive.run(QV_MAKEMODEL_PATH, {}, args);
        EXPECT_EQ(run.exitCode, 1) << c.what << "\n" << run.err;
        EXPECT_TRUE(contains(run.err, c.message)) << c.what << ": " << run.err;
        EXPECT_TRUE(run.out.empty()) << c.what;
        EXPECT_FALSE(drive.exists("Models/m")) << c.what;
    }
}

// Every malformed geometry of the reader's fixtures: its one message, status 1
// and no directory.
TEST(MakeModelInput, MalformedGeometryFiles) {
    const fs::path bad = fs::path(QV_TEST_DATA_DIR) / "xyz" / "bad";
    int seen = 0;
    for (const auto& entry : fs::directory_iterator(bad)) {
        if (entry.path().extension() != ".xyz") continue;
        ++seen;
        std::string expected = rmc::readWholeFile(fs::path(entry.path()).replace_extension(".expected"));
        while (!expected.empty() && (expected.back() == '\n' || expected.back() == '\r')) expected.pop_back();
        ProgramRunner drive;
        const std::string name = entry.path().filename().string();
        drive.writeFile(name, rmc::readWholeFile(entry.path()));
        const auto run = drive.run(QV_MAKEMODEL_PATH, {}, {name, "m"});
        EXPECT_EQ(run.exitCode, 1) << name;
        EXPECT_EQ(run.err, "MakeModel: " + expected + qv::test::kStderrLineEnd) << name;
        EXPECT_FALSE(drive.exists("m")) << name;
    }
    EXPECT_GT(seen, 5);
}

TEST(MakeModelInput, MissingGeometryFile) {
    ProgramRunner drive;
    const auto run = drive.run(QV_MAKEMODEL_PATH, {}, {"nowhere.xyz", "m"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(contains(run.err, "nowhere.xyz")) << run.err;
    EXPECT_FALSE(drive.exists("m"));
}

TEST(MakeModelOutput, ExistingDirectoryIsLeftAloneUnlessForced) {
    ProgramRunner drive;
    drive.writeFile("water.xyz", kWater);
    drive.makeModel("Models/w", {{"InfTable.txt", "old\r\n"}, {"Notes.txt", "mine\r\n"}});
    const auto refused = drive.run(QV_MAKEMODEL_PATH, {}, {"water.xyz", "Models/w"});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(contains(refused.err, "--force")) << refused.err;
    EXPECT_EQ(drive.readFile("Models/w/InfTable.txt"), "old\r\n");
    EXPECT_EQ(drive.listDirectory("Models/w"), (std::vector<std::string>{"InfTable.txt", "Notes.txt"}));

    const auto forced = drive.run(QV_MAKEMODEL_PATH, {}, {"water.xyz", "Models/w", "--force"});
    EXPECT_EQ(forced.exitCode, 0) << forced.err;
    EXPECT_NE(drive.readFile("Models/w/InfTable.txt"), "old\r\n");
    EXPECT_EQ(drive.readFile("Models/w/Notes.txt"), "mine\r\n");
}

TEST(MakeModelOutput, AFailedWriteLeavesNoDirectoryBehind) {
#ifdef _WIN32
    GTEST_SKIP() << "needs a file-size limit (RLIMIT_FSIZE), which Windows does not have";
#endif
    ProgramRunner drive;
    drive.writeFile("water.xyz", kWater);
    drive.makeDirectory("Models");
    // Room for the directory but not for every file.
    drive.limitFileSize(100);
    const auto run = drive.run(QV_MAKEMODEL_PATH, {}, {"water.xyz", "Models/w"});
    EXPECT_EQ(run.exitCode, 1) << run.out;
    EXPECT_TRUE(contains(run.err, "Models/w")) << run.err;
    EXPECT_TRUE(drive.listDirectory("Models").empty());
}

TEST(MakeModelOutput, FilesAreFreeFormWithCrLfAndTheReportNamesWhatWasDone) {
    ProgramRunner drive;
    drive.writeFile("water.xyz", kWater);
    const auto run = drive.run(QV_MAKEMODEL_PATH, {}, {"water.xyz", "w"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(drive.readFile("w/InfTable.txt"),
              "           3           2           1           0           0           0\r\n           3\r\n");
    EXPECT_EQ(drive.readFile("w/AtomMasses.txt"), "       15.994915\r\n        1.007825\r\n        1.007825\r\n");
    EXPECT_EQ(drive.listDirectory("w"),
              (std::vector<std::string>{"AtomCoords.txt", "AtomMasses.txt", "BaStructures.txt", "BgStructures.txt",
                                        "BhStructures.txt", "BqStructures.txt", "BrStructures.txt", "InfTable.txt"}));
    for (const char* line : {"Formula:      H2O", "Point group:  C2v", "q 2, a 1, g 0, r 0, h 0; total 3", "w"})
        EXPECT_TRUE(contains(run.out, line)) << line << "\n" << run.out;
}

// ---------------------------------------------------------------- the chain

fs::path xyzDir() { return fs::path(QV_TEST_DATA_DIR) / "xyz"; }

// The group Orvane must name for each geometry (its 4-character name), or the
// analysis code it must end with.
struct Expectation {
    std::string group;
    int code = 0;
};

std::map<std::string, Expectation> expectations() {
    std::map<std::string, Expectation> e = {
        {"SF4", {" C2v"}},          {"propyne", {" C3v"}},       {"acetonitrile", {" C3v"}},
        {"allene", {" D2d"}},       {"SF6", {"  Oh"}},           {"ferrocene", {" D5h"}},
        {"ferrocene_ecl", {" D5h"}}, {"ferrocene_stag", {" D5d"}}, {"fluorobenzene", {" C2v"}},
        {"C60", {"", 71}},
    };
    // Geometries of the real-model set carry the names of their model directories.
    for (const auto& entry : fs::directory_iterator(fs::path(QV_TEST_DATA_DIR) / "models")) {
        if (!fs::exists(entry.path() / "expected.json")) continue;
        const rmc::Expected x = rmc::readExpected(entry.path() / "expected.json");
        e[entry.path().filename().string()] = {x.errorCode ? "" : x.programName, x.errorCode.value_or(0)};
    }
    return e;
}

std::vector<std::string> geometries() {
    std::vector<std::string> names;
    if (fs::is_directory(xyzDir()))
        for (const auto& entry : fs::directory_iterator(xyzDir()))
            if (entry.path().extension() == ".xyz") names.push_back(entry.path().stem().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The XYZ text with every position turned by R, shifted, and moved by noise
// of up to `noise` A in each coordinate.
std::string moved(const std::string& text, unsigned seed, double noise) {
    double R[3][3];
    rmc::randomRotation(seed, R);
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> jitter(-noise, noise);
    const double shift[3] = {2.5, -7.25, 11.0};
    std::istringstream in(text);
    std::ostringstream out;
    std::string line;
    std::getline(in, line);
    out << line << "\n";
    std::getline(in, line);
    out << line << "\n";
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string label;
        double p[3];
        if (!(fields >> label >> p[0] >> p[1] >> p[2])) continue;
        out << label;
        for (int i = 0; i < 3; ++i) {
            double v = shift[i] + (noise > 0 ? jitter(gen) : 0.0);
            for (int j = 0; j < 3; ++j) v += R[i][j] * p[j];
            char buffer[40];
            std::snprintf(buffer, sizeof buffer, " %.10f", v);
            out << buffer;
        }
        out << "\n";
    }
    return out.str();
}

// Rank of B as the number of eigenvalues of B^T B above 1e-6 of the largest:
// the s-vectors are stored in single precision, so the null space of rigid
// motions shows eigenvalues many orders below that.
int rank(const rmc::Matrix& B) {
    const int n = B.cols;
    std::vector<double> g(static_cast<std::size_t>(n) * n, 0.0), d(static_cast<std::size_t>(n)), e(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            double sum = 0.0;
            for (int k = 0; k < B.rows; ++k) sum += B(k, i) * B(k, j);
            g[static_cast<std::size_t>(j) * n + i] = sum;
        }
    std::int32_t ierr = 0;
    qv::Eig(n, n, g.data(), g.data(), d.data(), e.data(), -1, ierr);
    const double largest = *std::max_element(d.begin(), d.end());
    return static_cast<int>(std::count_if(d.begin(), d.end(), [&](double v) { return v > 1e-6 * largest; }));
}

enum class Variant { AsGiven, TurnedAndShifted, Noisy };

struct ChainCase {
    std::string name;
    Variant variant;
};

void PrintTo(const ChainCase& c, std::ostream* os) { *os << c.name << "/" << static_cast<int>(c.variant); }

class Chain : public ::testing::TestWithParam<ChainCase> {};

// MakeModel, Orvane and Telmark on one geometry; the rank of the written B
// matrix, the group Orvane names (or its code) and the kinetic blocks.
void runChain(const std::string& xyz, const Expectation& want) {
    ProgramRunner drive;
    drive.writeFile("input.xyz", xyz);
    drive.makeDirectory("Models");
    const auto made = drive.run(QV_MAKEMODEL_PATH, {}, {"input.xyz", "Models/m"});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    const fs::path dir = drive.path("Models/m");

    const rmc::ModelFiles model = rmc::readModelFiles(dir);
    const bool linear = want.group == " C0v" || want.group == " D0h";
    EXPECT_EQ(rank(model.B), 3 * model.NAt - (linear ? 5 : 6)) << made.out;

    drive.configure("Models", "m");
    const auto orvane = drive.run(QV_ORVANE_PATH);
    const std::string errors = fs::exists(dir / "Errors.txt") ? rmc::readWholeFile(dir / "Errors.txt") : "";
    if (want.code != 0) {
        EXPECT_EQ(orvane.exitCode, 1);
        EXPECT_TRUE(rmc::hasCodeLine(errors, want.code)) << errors;
        return;
    }
    ASSERT_EQ(orvane.exitCode, 0) << errors << made.out;
    EXPECT_EQ(rmc::groupNameInReport(dir / "Symmetry.txt").value_or("none"), want.group) << made.out;

    const auto telmark = drive.run(QV_TELMARK_PATH);
    ASSERT_EQ(telmark.exitCode, 0) << telmark.err;
    ASSERT_TRUE(telmark.viewerCalls.empty()) << rmc::readWholeFile(dir / "Errors.txt");
    const rmc::CMatrix cm = rmc::readCmatrix(dir / "Cmatrix.txt");
    const rmc::Kinetic k = rmc::kineticMatrix(model);
    const rmc::Matrix C = rmc::denseC(cm, model.N);
    const auto found = cm.Nblk == 1 ? rmc::checkTp(rmc::readReals(dir / "Tp.txt"), k)
                                    : rmc::checkTs(rmc::readReals(dir / "Ts.txt"), C, cm.blkSize, k);
    EXPECT_TRUE(found.empty()) << found.front();
}

TEST_P(Chain, MakeModelThenOrvaneThenTelmark) {
    const ChainCase& c = GetParam();
    const auto all = expectations();
    const auto it = all.find(c.name);
    ASSERT_NE(it, all.end()) << "no expected group for " << c.name << ".xyz";
    std::string xyz = rmc::readWholeFile(xyzDir() / (c.name + ".xyz"));
    if (c.variant == Variant::TurnedAndShifted) xyz = moved(xyz, 11u, 0.0);
    if (c.variant == Variant::Noisy) xyz = moved(xyz, 23u, 1e-4);
    runChain(xyz, it->second);
}

// Linear molecules share one pair of bend directions (the analyzer accepts
// two directions only); 2-butyne's torsion runs across its linear chain.
TEST(ChainOfLinearParts, CarbonDioxideAcetyleneAndButyne) {
    const std::vector<std::pair<std::string, Expectation>> cases = {
        {"3\nCO2, turned\nC 0 0 0\nO 0.3 0.4 1.1\nO -0.3 -0.4 -1.1\n", {" D0h"}},
        {"4\nacetylene\nH 0 0 -1.663\nC 0 0 -0.6015\nC 0 0 0.6015\nH 0 0 1.663\n", {" D0h"}},
        {"3\nHCN\nH 0 0 -1.064\nC 0 0 0\nN 0 0 1.156\n", {" C0v"}},
        {"10\n2-butyne\nC 0 0 0.604\nC 0 0 -0.604\nC 0 0 2.07\nC 0 0 -2.07\nH 1.03 0 2.46\n"
         "H -0.515 0.892006 2.46\nH -0.515 -0.892006 2.46\nH 1.03 0 -2.46\nH -0.515 0.892006 -2.46\n"
         "H -0.515 -0.892006 -2.46\n",
         {" D3h"}},
    };
    for (const auto& [xyz, want] : cases) {
        SCOPED_TRACE(xyz.substr(0, xyz.find('\n', 2)));
        runChain(xyz, want);
    }
}

std::vector<ChainCase> chainCases() {
    std::vector<ChainCase> cases;
    for (const auto& name : geometries())
        for (Variant v : {Variant::AsGiven, Variant::TurnedAndShifted, Variant::Noisy}) cases.push_back({name, v});
    return cases;
}

std::string caseName(const ::testing::TestParamInfo<ChainCase>& info) {
    std::string s;
    for (char ch : info.param.name) s += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
    static const char* const kVariant[] = {"_as_given", "_turned", "_noisy"};
    return s + kVariant[static_cast<int>(info.param.variant)];
}

INSTANTIATE_TEST_SUITE_P(Geometries, Chain, ::testing::ValuesIn(chainCases()), caseName);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(Chain);

}  // namespace
