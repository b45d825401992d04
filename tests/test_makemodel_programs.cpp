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

// Water in angstrom with its C2 axis along z; most tests use it as the one input that is known to
// be valid.
const std::string kWater = "3\nwater\nO 0.0 0.0 0.1173\nH 0.0 0.7572 -0.4692\nH 0.0 -0.7572 -0.4692\n";

// The water coordinates above times about 1.8897: 0.1173 becomes 0.2216647 and 0.7572 becomes
// 1.4308973.
const std::string kWaterInBohr =
    "3\nwater in bohr\nO 0.0 0.0 0.2216647\nH 0.0 1.4308973 -0.8866587\nH 0.0 -1.4308973 -0.8866587\n";

// A plain substring search, so an empty part is always found.
bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// ---------------------------------------------------------------- command line

TEST(MakeModelCommandLine, HelpAndVersion) {
    ProgramRunner drive;
    // The second argument of run is left empty in every call in this file; only the program and
    // its arguments change.
    const auto help = drive.run(QV_MAKEMODEL_PATH, {}, {"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(contains(help.out, "Usage: MakeModel GEOMETRY.xyz MODEL_DIR [options]")) << help.out;
    for (const char* option : {"--bond-factor", "--bonds", "--keep-geometry", "--force", "--tolerance", "--units", "--group"})
        EXPECT_TRUE(contains(help.out, option)) << option;
    const auto version = drive.run(QV_MAKEMODEL_PATH, {}, {"--version"});
    EXPECT_EQ(version.exitCode, 0);
    // Only the prefix is checked, so any version that starts with 1. passes.
    EXPECT_TRUE(contains(version.out, "MakeModel 1.")) << version.out;
}

TEST(MakeModelCommandLine, BadArgumentsExitWithTwoAndWriteNothing) {
    // Each command line must be refused by the argument parser: missing or extra positionals, an
    // option with no value, a bond factor that is not a positive number, an unknown unit, a zero
    // tolerance and an unknown option. Exit code 2 keeps usage errors apart from the input errors
    // below, which exit with 1.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"water.xyz"},
        {"water.xyz", "Models/w", "extra"},
        {"water.xyz", "Models/w", "--bond-factor"},
        {"water.xyz", "Models/w", "--bond-factor", "zero"},
        {"water.xyz", "Models/w", "--bond-factor", "-1"},
        {"water.xyz", "Models/w", "--bonds"},
        {"water.xyz", "Models/w", "--tolerance"},
        {"water.xyz", "Models/w", "--units"},
        {"water.xyz", "Models/w", "--group"},
        {"water.xyz", "Models/w", "--units", "parsec"},
        {"water.xyz", "Models/w", "--tolerance", "0"},
        {"water.xyz", "Models/w", "--frobnicate"},
    };
    for (const auto& args : cases) {
        // A fresh runner for each case, so a directory left by one case cannot pass or fail the
        // next one.
        ProgramRunner drive;
        // The geometry and the parent directory exist, so the arguments are the only reason left
        // for the refusal.
        drive.writeFile("water.xyz", kWater);
        drive.makeDirectory("Models");
        const auto run = drive.run(QV_MAKEMODEL_PATH, {}, args);
        std::string shown;
        // The arguments joined by spaces, used only to name the case in failure messages.
        for (const auto& a : args) shown += a + " ";
        EXPECT_EQ(run.exitCode, 2) << shown;
        EXPECT_TRUE(contains(run.err, "Usage: MakeModel")) << shown << run.err;
        // The refusal must come before anything is written.
        EXPECT_FALSE(drive.exists("Models/w")) << shown;
    }
}

// ---------------------------------------------------------------- refusals

struct BadInput {
    // A label that names the case in failure messages.
    const char* what;
    std::string xyz;
    std::vector<std::string> extra;  // more arguments
    std::string bonds;               // content of bonds.txt when given
    std::string message;             // part of the one line on stderr
};

TEST(MakeModelInput, BadInputIsOneMessageExitOneAndNoDirectory) {
    // Each case passes the parser but fails on content. The message is matched as a substring, so
    // "geometry.xyz, line" accepts any line number for atoms that overlap. In the bohr case, the
    // bohr text read as angstrom gives an O-H distance of about 1.81 instead of 0.96, so no atom
    // gets a bonded neighbour.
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
        {"water in bohr", kWaterInBohr, {}, "", "3 of 3 atoms have no bonded neighbour by covalent radii; the "
                                                  "coordinates look like bohr"},
    };
    for (const auto& c : cases) {
        ProgramRunner drive;
        drive.writeFile("geometry.xyz", c.xyz);
        // An empty bonds string writes no file at all, which is what the missing-bond-list case
        // relies on.
        if (!c.bonds.empty()) drive.writeFile("bonds.txt", c.bonds);
        drive.makeDirectory("Models");
        std::vector<std::string> args = {"geometry.xyz", "Models/m"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const auto run = drive.run(QV_MAKEMODEL_PATH, {}, args);
        EXPECT_EQ(run.exitCode, 1) << c.what << "\n" << run.err;
        EXPECT_TRUE(contains(run.err, c.message)) << c.what << ": " << run.err;
        // A refusal writes only to stderr.
        EXPECT_TRUE(run.out.empty()) << c.what;
        EXPECT_FALSE(drive.exists("Models/m")) << c.what;
    }
}

// Every malformed geometry of the reader's fixtures: its one message, status 1
// and no directory.
TEST(MakeModelInput, MalformedGeometryFiles) {
    // Each .xyz file here has a .expected file beside it that holds the message without the
    // program prefix.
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
        // The whole of stderr is compared, so the message must be exactly one line with the prefix
        // and the platform's line end.
        EXPECT_EQ(run.err, "MakeModel: " + expected + qv::test::kStderrLineEnd) << name;
        EXPECT_FALSE(drive.exists("m")) << name;
    }
    // Guards against a fixtures directory with too few cases passing without testing anything.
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
    // A model directory that already holds one of MakeModel's own files and one foreign file.
    drive.makeModel("Models/w", {{"InfTable.txt", "old\r\n"}, {"Notes.txt", "mine\r\n"}});
    const auto refused = drive.run(QV_MAKEMODEL_PATH, {}, {"water.xyz", "Models/w"});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(contains(refused.err, "--force")) << refused.err;
    // Without --force neither the content nor the list of files may change.
    EXPECT_EQ(drive.readFile("Models/w/InfTable.txt"), "old\r\n");
    EXPECT_EQ(drive.listDirectory("Models/w"), (std::vector<std::string>{"InfTable.txt", "Notes.txt"}));

    const auto forced = drive.run(QV_MAKEMODEL_PATH, {}, {"water.xyz", "Models/w", "--force"});
    EXPECT_EQ(forced.exitCode, 0) << forced.err;
    // Under --force, MakeModel's own file is rewritten while the foreign Notes.txt stays.
    EXPECT_NE(drive.readFile("Models/w/InfTable.txt"), "old\r\n");
    EXPECT_EQ(drive.readFile("Models/w/Notes.txt"), "mine\r\n");
}

// --units bohr reads the coordinates in bohr: the same model as in angstrom.
TEST(MakeModelInput, UnitsBohr) {
    ProgramRunner drive;
    drive.writeFile("bohr.xyz", kWaterInBohr);
    drive.writeFile("water.xyz", kWater);
    // Both runs must succeed, because the text checks after them mean nothing for a refused run.
    const auto bohr = drive.run(QV_MAKEMODEL_PATH, {}, {"bohr.xyz", "b", "--units", "bohr"});
    ASSERT_EQ(bohr.exitCode, 0) << bohr.err;
    const auto angstrom = drive.run(QV_MAKEMODEL_PATH, {}, {"water.xyz", "a", "--units", "angstrom"});
    ASSERT_EQ(angstrom.exitCode, 0) << angstrom.err;
    EXPECT_TRUE(contains(bohr.out, "Point group:  C2v")) << bohr.out;
    // The line end after the bonds line is accepted as either LF or CR.
    EXPECT_TRUE(contains(bohr.out, "Bonds:        2 (covalent radii x 1.20)\n") ||
                contains(bohr.out, "Bonds:        2 (covalent radii x 1.20)\r"))
        << bohr.out;
    // The O-H direction agrees to the six digits the bohr values were given with.
    for (const char* model : {"a", "b"})
        EXPECT_TRUE(contains(drive.readFile(std::string(model) + "/BqStructures.txt").value_or(""),
                             "           1           2    0.000000E+00   -7.9058"))
            << model;
}

// --group: the group asked for where some tolerance up to the given one holds
// it; otherwise a refusal naming the tolerance it would need, or none.
TEST(MakeModelInput, GroupAskedFor) {
    // A --group request on the CH3S geometry, with the exit code it must give and a piece of the
    // text it must print.
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::string part;  // of stdout for 0, of stderr for 1
    };
    // C3v holds within the default tolerance and Cs is a smaller group that holds within less.
    // With --tolerance 0.01 the request is refused, and the message names the group as it was
    // typed (c3v). D3h holds within no tolerance up to 1 A.
    const std::vector<Case> cases = {
        {{"--group", "C3v"}, 0, "Point group:  C3v"},
        {{"--group", "Cs"}, 0, "Point group:  Cs"},  // a smaller tolerance gives it
        {{"--group", "c3v", "--tolerance", "0.01"}, 1,
         "the group c3v holds only within a tolerance of 0.060 A (an image 0.055 A from its partner)"},
        {{"--group", "D3h"}, 1, "no tolerance up to 1 A gives the group D3h; within 0.150 A the geometry has C3v"},
    };
    const std::string xyz = rmc::readWholeFile(fs::path(QV_TEST_DATA_DIR) / "xyz" / "CH3S.xyz");
    for (const Case& c : cases) {
        // The second argument of every case is the group, which names the case in the trace.
        SCOPED_TRACE(c.args[1]);
        ProgramRunner drive;
        drive.writeFile("m.xyz", xyz);
        std::vector<std::string> args = {"m.xyz", "m"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto run = drive.run(QV_MAKEMODEL_PATH, {}, args);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        EXPECT_TRUE(contains(c.exitCode == 0 ? run.out : run.err, c.part)) << run.out << run.err;
        // The directory must exist exactly when the run succeeds.
        EXPECT_EQ(drive.exists("m"), c.exitCode == 0);
    }
}

// The formula line counts isotopes apart and reads numbered labels as their
// element.
TEST(MakeModelOutput, FormulaCountsIsotopesAndReadsNumberedLabels) {
    // In these cases D is counted apart from H, the numbered labels O1, H2 and H3 are read as O
    // and H, and 18O gets its own entry in the formula.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"5\nCH2DF\nC 0 0 0\nH 0.63 0.63 0.63\nD -0.63 -0.63 0.63\nH -0.63 0.63 -0.63\nF 0.79 -0.79 -0.79\n",
         "Formula:      CH2DF"},
        {"3\nwater, numbered\nO1 0.0 0.0 0.1173\nH2 0.0 0.7572 -0.4692\nH3 0.0 -0.7572 -0.4692\n",
         "Formula:      H2O"},
        {"3\nheavy water\n18O 0.0 0.0 0.1173\nD 0.0 0.7572 -0.4692\nH 0.0 -0.7572 -0.4692\n",
         "Formula:      HD18O"},
    };
    for (const auto& [xyz, line] : cases) {
        ProgramRunner drive;
        drive.writeFile("m.xyz", xyz);
        const auto run = drive.run(QV_MAKEMODEL_PATH, {}, {"m.xyz", "m"});
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_TRUE(contains(run.out, line)) << run.out;
    }
}

// --force: the programs' outputs made from the earlier geometry go, and the
// report names them; every other file stays.
TEST(MakeModelOutput, ForceRemovesTheOutputsOfTheEarlierGeometry) {
    // Files that the later programs write into a model. All of them are filled with "old"
    // beforehand, and each must be gone after a forced run.
    const std::vector<std::string> outputs = {"Cmatrix.txt", "Errors.txt",  "Modes.molden", "Modes.txt", "Report.html",
                                              "Species.txt", "Symmetry.txt", "Tp.txt",       "Ts.txt"};
    ProgramRunner drive;
    drive.writeFile("water.xyz", kWater);
    // Hessian.txt and Notes.txt are not in the list of outputs and must survive the forced run.
    std::map<std::string, std::string> files = {{"Notes.txt", "mine\r\n"}, {"Hessian.txt", "1\r\n"}};
    for (const auto& name : outputs) files[name] = "old\r\n";
    drive.makeModel("Models/w", files);
    const auto forced = drive.run(QV_MAKEMODEL_PATH, {}, {"water.xyz", "Models/w", "--force"});
    ASSERT_EQ(forced.exitCode, 0) << forced.err;
    for (const auto& name : outputs) {
        EXPECT_FALSE(drive.exists("Models/w/" + name)) << name;
        EXPECT_TRUE(contains(forced.out, name)) << name << "\n" << forced.out;
    }
    // Fixes the order of the first two names in the removal line.
    EXPECT_TRUE(contains(forced.out, "Removed:      Symmetry.txt, Cmatrix.txt")) << forced.out;
    EXPECT_EQ(drive.readFile("Models/w/Notes.txt"), "mine\r\n");
    EXPECT_EQ(drive.readFile("Models/w/Hessian.txt"), "1\r\n");

    // Nothing to remove: no such line.
    const auto again = drive.run(QV_MAKEMODEL_PATH, {}, {"water.xyz", "Models/w", "--force"});
    // The first forced run has already removed the outputs, so the second run prints no removal
    // line.
    EXPECT_FALSE(contains(again.out, "Removed:")) << again.out;
}

TEST(MakeModelOutput, AFailedWriteLeavesNoDirectoryBehind) {
#ifdef _WIN32
    // GTEST_SKIP returns from the test, so nothing below runs on Windows.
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
    // The half-written w must be removed, not just left incomplete.
    EXPECT_TRUE(drive.listDirectory("Models").empty());
}

TEST(MakeModelOutput, FilesAreFreeFormWithCrLfAndTheReportNamesWhatWasDone) {
    ProgramRunner drive;
    drive.writeFile("water.xyz", kWater);
    const auto run = drive.run(QV_MAKEMODEL_PATH, {}, {"water.xyz", "w"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // Integers are right-aligned in fields of width 12 and each line ends in CR-LF: 6 x 12 + 2 =
    // 74 bytes, then 14 more.
    EXPECT_EQ(drive.readFile("w/InfTable.txt"),
              "           3           2           1           0           0           0\r\n           3\r\n");
    // The isotope masses of 16O and 1H, written in fields of width 16 with six decimals.
    EXPECT_EQ(drive.readFile("w/AtomMasses.txt"), "       15.994915\r\n        1.007825\r\n        1.007825\r\n");
    // Exactly these eight files, so MakeModel writes no Errors.txt or other file for a valid
    // input.
    EXPECT_EQ(drive.listDirectory("w"),
              (std::vector<std::string>{"AtomCoords.txt", "AtomMasses.txt", "BaStructures.txt", "BgStructures.txt",
                                        "BhStructures.txt", "BqStructures.txt", "BrStructures.txt", "InfTable.txt"}));
    // The total 3 equals 3 x 3 - 6 for three atoms that are not in a line, and "w" checks that the
    // report names the directory.
    for (const char* line : {"Formula:      H2O", "Point group:  C2v", "q 2, a 1, g 0, r 0, h 0; total 3", "w"})
        EXPECT_TRUE(contains(run.out, line)) << line << "\n" << run.out;
}

// ---------------------------------------------------------------- the chain

fs::path xyzDir() { return fs::path(QV_TEST_DATA_DIR) / "xyz"; }

// The group Orvane must name for each geometry (its 4-character name), or the
// analysis code it must end with.
struct Expectation {
    // The group name padded with leading spaces to four characters, as in " C2v" or "  Oh". It is
    // empty when a code is expected instead.
    std::string group;
    // Zero means Orvane must succeed; any other value is the code its Errors.txt must contain.
    int code = 0;
};

std::map<std::string, Expectation> expectations() {
    std::map<std::string, Expectation> e = {
        {"SF4", {" C2v"}},          {"propyne", {" C3v"}},       {"acetonitrile", {" C3v"}},
        {"allene", {" D2d"}},       {"SF6", {"  Oh"}},           {"ferrocene", {" D5h"}},
        {"ferrocene_ecl", {" D5h"}}, {"ferrocene_stag", {" D5d"}}, {"fluorobenzene", {" C2v"}},
        {"C60", {"", 71}},          {"cubane", {"  Oh"}},        {"toluene", {"  Cs"}},
        {"P4", {"  Td"}},           {"adamantane", {"  Td"}},    {"neopentane", {"  Td"}},
        {"HC3N", {" C0v"}},         {"C4H2", {" D0h"}},

    };
    // The name is built from n: for n = 5 the entries are " D5h" and " D5d". prismane_4 gets no
    // entry here, so a file of that name would fail the lookup in the chain test.
    for (int n = 3; n <= 8; ++n) {
        if (n != 4) e["prismane_" + std::to_string(n)] = {" D" + std::to_string(n) + "h"};
        e["antiprismane_" + std::to_string(n)] = {" D" + std::to_string(n) + "d"};
    }
    // Geometries of the real-model set carry the names of their model directories.
    for (const auto& entry : fs::directory_iterator(fs::path(QV_TEST_DATA_DIR) / "models")) {
        if (!fs::exists(entry.path() / "expected.json")) continue;
        const rmc::Expected x = rmc::readExpected(entry.path() / "expected.json");
        // A model with an error code expects that code and no group; every other model expects its
        // program name as the group.
        e[entry.path().filename().string()] = {x.errorCode ? "" : x.programName, x.errorCode.value_or(0)};
    }
    // The methylthio radical's model is distorted from C3v by 0.055 A (its
    // Jahn-Teller distortion), within the default tolerance.
    e["CH3S"] = {" C3v"};
    return e;
}

std::vector<std::string> geometries() {
    std::vector<std::string> names;
    // A missing directory gives an empty list rather than an exception.
    if (fs::is_directory(xyzDir()))
        for (const auto& entry : fs::directory_iterator(xyzDir()))
            if (entry.path().extension() == ".xyz") names.push_back(entry.path().stem().string());
    // Sorting keeps the instantiated test order the same from run to run.
    std::sort(names.begin(), names.end());
    return names;
}

// The XYZ text with every position turned by R, shifted, and moved by noise
// of up to `noise` A in each coordinate (Gaussian noise of that standard
// deviation when gaussian is set).
std::string moved(const std::string& text, unsigned seed, double noise, bool gaussian = false) {
    double R[3][3];
    // The rotation and the noise are both driven by the same seed, so each variant is
    // reproducible.
    rmc::randomRotation(seed, R);
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> uniform(-noise, noise);
    std::normal_distribution<double> normal(0.0, noise);
    const auto jitter = [&](std::mt19937& g) { return gaussian ? normal(g) : uniform(g); };
    const double shift[3] = {2.5, -7.25, 11.0};
    std::istringstream in(text);
    std::ostringstream out;
    std::string line;
    // The count line and the comment line are copied unchanged.
    std::getline(in, line);
    out << line << "\n";
    std::getline(in, line);
    out << line << "\n";
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string label;
        double p[3];
        // A line that does not read as a label and three numbers is dropped, while the count line
        // keeps its old value.
        if (!(fields >> label >> p[0] >> p[1] >> p[2])) continue;
        out << label;
        for (int i = 0; i < 3; ++i) {
            // Each output coordinate is the shift plus noise plus the row of R applied to p. The
            // noise is added in the final frame, and when noise is 0 no random number is drawn.
            double v = shift[i] + (noise > 0 ? jitter(gen) : 0.0);
            for (int j = 0; j < 3; ++j) v += R[i][j] * p[j];
            char buffer[40];
            // Ten decimals add far less rounding error than the smallest noise level of 1e-4 A.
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
    // g is B^T B, n by n with n the number of columns of B, and it is stored column by column.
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
    // The threshold is relative: if the largest eigenvalue is 10, anything above 1e-5 counts
    // toward the rank.
    return static_cast<int>(std::count_if(d.begin(), d.end(), [&](double v) { return v > 1e-6 * largest; }));
}

// Noisy: up to 1e-4 A in each coordinate; Sigma...: Gaussian noise of that
// standard deviation, as optimisations and diffraction structures leave it.
enum class Variant { AsGiven, TurnedAndShifted, Noisy, Sigma1e4, Sigma1e3, Sigma3e3, Sigma1e2 };
// Indexed by the integer value of Variant: Sigma1e4 is 3, which gives 1e-4. The first three
// entries are never read, because only variants from Sigma1e4 on use this table.
constexpr double kSigma[] = {0, 0, 0, 1e-4, 1e-3, 3e-3, 1e-2};

struct ChainCase {
    std::string name;
    Variant variant;
};

// Used by googletest to name a failing parameter, with the variant shown as its integer.
void PrintTo(const ChainCase& c, std::ostream* os) { *os << c.name << "/" << static_cast<int>(c.variant); }

class Chain : public ::testing::TestWithParam<ChainCase> {};

// MakeModel, Orvane and Telmark on one geometry; the rank of the written B
// matrix, the group Orvane names (or its code) and the kinetic blocks.
void runChain(const std::string& xyz, const Expectation& want) {
    ProgramRunner drive;
    drive.writeFile("input.xyz", xyz);
    drive.makeDirectory("Models");
    const auto made = drive.run(QV_MAKEMODEL_PATH, {}, {"input.xyz", "Models/m"});
    // Every later step needs the model directory, so a failure here stops the case.
    ASSERT_EQ(made.exitCode, 0) << made.err;
    const fs::path dir = drive.path("Models/m");

    const rmc::ModelFiles model = rmc::readModelFiles(dir);
    // Only the two linear group names lower the expected rank by one fewer.
    const bool linear = want.group == " C0v" || want.group == " D0h";
    // Three atoms in a line give 3 x 3 - 5 = 4, while water gives 3 x 3 - 6 = 3.
    EXPECT_EQ(rank(model.B), 3 * model.NAt - (linear ? 5 : 6)) << made.out;

    // Points the later program runs at Models/m.
    drive.configure("Models", "m");
    // Without symmetry Orvane is skipped and Tp.txt is checked directly against the kinetic
    // matrix.
    if (want.group == "  C1") {
        // No symmetry: the model is written ready for Telmark.
        EXPECT_TRUE(contains(made.out, "C1: no symmetry coordinates; run Telmark for Tp.txt")) << made.out;
        const auto telmark = drive.run(QV_TELMARK_PATH);
        ASSERT_EQ(telmark.exitCode, 0) << telmark.err;
        ASSERT_TRUE(telmark.viewerCalls.empty()) << rmc::readWholeFile(dir / "Errors.txt");
        const auto found = rmc::checkTp(rmc::readReals(dir / "Tp.txt"), rmc::kineticMatrix(model));
        // The message after << is evaluated only on failure, when found is non-empty, so calling
        // front() is valid there.
        EXPECT_TRUE(found.empty()) << found.front();
        return;
    }
    const auto orvane = drive.run(QV_ORVANE_PATH);
    // An absent Errors.txt reads as empty.
    const std::string errors = fs::exists(dir / "Errors.txt") ? rmc::readWholeFile(dir / "Errors.txt") : "";
    // When a code is expected, Orvane must fail with that code, and Telmark is not run.
    if (want.code != 0) {
        EXPECT_EQ(orvane.exitCode, 1);
        EXPECT_TRUE(rmc::hasCodeLine(errors, want.code)) << errors;
        return;
    }
    ASSERT_EQ(orvane.exitCode, 0) << errors << made.out;
    // "none" can never equal a four-character group name, so a missing name fails the check.
    EXPECT_EQ(rmc::groupNameInReport(dir / "Symmetry.txt").value_or("none"), want.group) << made.out;

    const auto telmark = drive.run(QV_TELMARK_PATH);
    ASSERT_EQ(telmark.exitCode, 0) << telmark.err;
    ASSERT_TRUE(telmark.viewerCalls.empty()) << rmc::readWholeFile(dir / "Errors.txt");
    const rmc::CMatrix cm = rmc::readCmatrix(dir / "Cmatrix.txt");
    const rmc::Kinetic k = rmc::kineticMatrix(model);
    const rmc::Matrix C = rmc::denseC(cm, model.N);
    // With one block, Tp.txt is checked; with several, Ts.txt is checked through the dense C
    // matrix and its block sizes.
    const auto found = cm.Nblk == 1 ? rmc::checkTp(rmc::readReals(dir / "Tp.txt"), k)
                                    : rmc::checkTs(rmc::readReals(dir / "Ts.txt"), C, cm.blkSize, k);
    EXPECT_TRUE(found.empty()) << found.front();
}

TEST_P(Chain, MakeModelThenOrvaneThenTelmark) {
    const ChainCase& c = GetParam();
    const auto all = expectations();
    const auto it = all.find(c.name);
    // A geometry file that has no expectation fails here instead of running unchecked.
    ASSERT_NE(it, all.end()) << "no expected group for " << c.name << ".xyz";
    std::string xyz = rmc::readWholeFile(xyzDir() / (c.name + ".xyz"));
    // Fixed seeds of 11, 23 and 29 make each variant the same on every run.
    if (c.variant == Variant::TurnedAndShifted) xyz = moved(xyz, 11u, 0.0);
    if (c.variant == Variant::Noisy) xyz = moved(xyz, 23u, 1e-4);
    // The >= relies on all Sigma variants coming last in the enum.
    if (c.variant >= Variant::Sigma1e4) xyz = moved(xyz, 29u, kSigma[static_cast<int>(c.variant)], true);
    runChain(xyz, it->second);
}

// Linear molecules share one pair of bend directions (the analyzer accepts
// two directions only); 2-butyne's torsion runs across its linear chain.
TEST(ChainOfLinearParts, CarbonDioxideAcetyleneAndButyne) {
    // The CO2 oxygens lie at plus and minus (0.3, 0.4, 1.1), so the molecule is linear but off
    // every axis. In 2-butyne each methyl hydrogen at z = 2.46 has a partner with the same x and y
    // at z = -2.46, so the methyl groups are eclipsed.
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

// Geometries from a builder and an optimiser (RDKit, then xtb), from its own
// start and from one perturbed by 0.05 A: each gets the group its comment line
// names and runs from the XYZ file to Ts.txt (Tp.txt without symmetry).
TEST(ChainOfOptimisedGeometries, EachGetsItsGroupAndAKineticMatrix) {
    const fs::path root = fs::path(QV_TEST_DATA_DIR) / "optimised";
    int seen = 0;
    for (const char* set : {"everyday", "perturbed"})
        for (const auto& entry : fs::directory_iterator(root / set)) {
            const std::string xyz = rmc::readWholeFile(entry.path());
            const std::string name = std::string(set) + "/" + entry.path().filename().string();
            SCOPED_TRACE(name);
            // The expected group follows "expected " on the comment line and ends at the next ';'.
            const std::size_t at = xyz.find("expected ");
            ASSERT_NE(at, std::string::npos);
            std::string group = xyz.substr(at + 9, xyz.find(';', at) - at - 9);
            while (group.size() < 4) group.insert(0, " ");
            runChain(xyz, {group});
            ++seen;
        }
    // Counts files from both sets together.
    EXPECT_GE(seen, 60);
}

std::vector<ChainCase> chainCases() {
    std::vector<ChainCase> cases;
    // Every geometry in all seven variants, except C60, which gets only the first three.
    for (const auto& name : geometries())
        for (Variant v : {Variant::AsGiven, Variant::TurnedAndShifted, Variant::Noisy, Variant::Sigma1e4,
                          Variant::Sigma1e3, Variant::Sigma3e3, Variant::Sigma1e2})
            // Noise hides the icosahedral group, which the analyzer cannot name anyway.
            if (name != "C60" || v <= Variant::Noisy) cases.push_back({name, v});
    return cases;
}

std::string caseName(const ::testing::TestParamInfo<ChainCase>& info) {
    std::string s;
    // Every character that is not alphanumeric becomes '_', so CH3S as given is named
    // CH3S_as_given.
    for (char ch : info.param.name) s += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
    static const char* const kVariant[] = {"_as_given",   "_turned",     "_noisy",     "_sigma_1e4",
                                           "_sigma_1e3", "_sigma_3e3", "_sigma_1e2"};
    return s + kVariant[static_cast<int>(info.param.variant)];
}

INSTANTIATE_TEST_SUITE_P(Geometries, Chain, ::testing::ValuesIn(chainCases()), caseName);
// With no geometry files there are no cases, and this keeps googletest from reporting that as an
// error.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(Chain);

}  // namespace
