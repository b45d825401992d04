// Orvane as a process: small real molecules compared whole with reviewed
// expected files and checked independently (then Telmark on the result), the
// analysis failures with their exact Errors.txt lines, and the outputs that
// must never disagree.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/errors_file.h"
#include "tests/support/program_runner.h"
#include "tests/support/real_model_check.h"

namespace {

namespace fs = std::filesystem;
using qv::test::ProgramRunner;
using qv::test::RunResult;

const fs::path kModels = fs::path(QV_TEST_DATA_DIR) / "models";
const fs::path kExpected = fs::path(QV_TEST_DATA_DIR) / "orvane" / "expected";
const std::string kStop = "Stop - Program terminated.\r\n";

std::string join(const std::vector<std::string>& findings) {
    std::ostringstream o;
    for (const auto& f : findings) o << "\n  " << f;
    return o.str();
}

// A model copied below a fresh drive root and selected in the configuration.
struct Drive {
    ProgramRunner runner;
    fs::path dir;
    explicit Drive(const std::string& name) {
        dir = runner.copyModel("Models/" + name, (kModels / name).string());
        for (const auto& entry : fs::recursive_directory_iterator(dir))
            fs::permissions(entry.path(), fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add);
        runner.configure("Models", name);
    }
    Drive(const std::string& name, const std::map<std::string, std::string>& files) {
        dir = runner.makeModel("Models/" + name, files);
        runner.configure("Models", name);
    }
    std::string read(const std::string& file) const { return rmc::readWholeFile(dir / file); }
    bool has(const std::string& file) const { return fs::exists(dir / file); }
    std::vector<std::string> files() const { return runner.listDirectory("Models/" + dir.filename().string()); }
};

class Molecule : public ::testing::TestWithParam<std::string> {};

TEST_P(Molecule, OutputsMatchReviewedFilesAndAreSound) {
    const std::string name = GetParam();
    Drive drive(name);
    const RunResult orvane = drive.runner.run(QV_ORVANE_PATH);
    ASSERT_EQ(orvane.exitCode, 0) << (drive.has("Errors.txt") ? drive.read("Errors.txt") : "") << orvane.err;
    EXPECT_EQ(orvane.out, "");
    EXPECT_TRUE(orvane.viewerCalls.empty());

    const fs::path expected = kExpected / name;
    for (const char* file : {"Symmetry.txt", "InfTable.txt", "Cmatrix.txt"})
        EXPECT_EQ(drive.read(file), rmc::readWholeFile(expected / file)) << file;

    // Independent checks of the C-matrix.
    const rmc::ModelFiles model = rmc::readModelFiles(drive.dir);
    const rmc::CMatrix cm = rmc::readCmatrix(drive.dir / "Cmatrix.txt");
    EXPECT_EQ(cm.Nsc, model.N);
    const auto form = rmc::checkCmatrixForm(cm, model.N);
    ASSERT_TRUE(form.empty()) << join(form);
    const rmc::Matrix C = rmc::denseC(cm, model.N);
    const auto ortho = rmc::checkOrthonormal(C, 1e-5);
    EXPECT_TRUE(ortho.empty()) << join(ortho);
    const rmc::Expected e = rmc::readExpected(kModels / name / "expected.json");
    EXPECT_EQ(rmc::groupNameInReport(drive.dir / "Symmetry.txt").value_or(""), e.programName);
    EXPECT_EQ(rmc::blockSizesInReport(drive.dir / "Symmetry.txt"), cm.blkSize);
    // The operations are symmetries of the model's own kinetic matrix, so
    // they are a fair test of the blocks.
    const rmc::Kinetic k = rmc::kineticMatrix(model);
    EXPECT_LT(rmc::commutationDefect(k.T, e.ops), 1e-6);
    const auto sym = rmc::checkSymmetryBlocks(C, cm.blkSize, e.ops, 2024u);
    EXPECT_TRUE(sym.empty()) << join(sym);

    // A second run gives the same hand-over files.
    const std::string inf = drive.read("InfTable.txt");
    const std::string cmatrix = drive.read("Cmatrix.txt");
    ASSERT_EQ(drive.runner.run(QV_ORVANE_PATH).exitCode, 0);
    EXPECT_EQ(drive.read("InfTable.txt"), inf);
    EXPECT_EQ(drive.read("Cmatrix.txt"), cmatrix);

    // Telmark on the result: C T C^T block by block, or T for one block.
    const RunResult telmark = drive.runner.run(QV_TELMARK_PATH);
    ASSERT_EQ(telmark.exitCode, 0) << (drive.has("Errors.txt") ? drive.read("Errors.txt") : "") << telmark.err;
    if (cm.Nblk == 1) {
        const auto tp = rmc::checkTp(rmc::readReals(drive.dir / "Tp.txt"), k);
        EXPECT_TRUE(tp.empty()) << join(tp);
    } else {
        const auto ts = rmc::checkTs(rmc::readReals(drive.dir / "Ts.txt"), C, cm.blkSize, k);
        EXPECT_TRUE(ts.empty()) << join(ts);
    }
}

INSTANTIATE_TEST_SUITE_P(Small, Molecule,
                         ::testing::Values("F2O", "NF3", "CH4", "C2H4", "C6H6", "N2", "ClNO", "H2O", "NH3", "CO2"));

// ---------------------------------------------------------------- failures

// Three atoms of F2O: the oxygen in the middle.
const std::string kF2OMasses = "18.998\n15.995\n18.998\n";
const std::string kF2OCoords = "1.1 0.0 -0.2\n0.0 0.0 0.4\n-1.1 0.0 -0.2\n";
// Stretches O-F1, O-F2 (s-vectors not used by the analysis).
const std::string kStretch12 = "1 2 -1 0 0 1 0 0\n";
const std::string kStretch32 = "3 2 1 0 0 -1 0 0\n";

struct FailureCase {
    const char* name;
    std::map<std::string, std::string> files;
    std::string errors;  // exact content of Errors.txt
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

// An icosahedron of twelve boron atoms, turned off the coordinate axes.
const std::string kB12Masses = [] {
    std::string m;
    for (int i = 0; i < 12; ++i) m += "10.811\n";
    return m;
}();
const std::string kB12Coords =
    "-1.49549956 -0.20761490 1.15689719\n"
    "0.04314542 -1.48496040 1.18788260\n"
    "-1.18446430 -1.43623089 -0.39028082\n"
    "0.28686008 0.39016183 1.83943443\n"
    "-1.69945418 0.46900783 -0.71408763\n"
    "0.79012570 -1.59778061 -0.66395218\n"
    "-0.79012570 1.59778061 0.66395218\n"
    "1.69945418 -0.46900783 0.71408763\n"
    "-0.28686008 -0.39016183 -1.83943443\n"
    "1.18446430 1.43623089 0.39028082\n"
    "-0.04314542 1.48496040 -1.18788260\n"
    "1.49549956 0.20761490 -1.15689719\n";

const std::string kHead = "\r\n   ** Error in symmetry determination\r\n";
const std::string kBend = "1 2 3 0 0 1 0 0 0 0 0 -1\n";

// The .txt files of a reviewed model, with the second structure record of
// BqStructures.txt given twice and the counts raised to match.
std::map<std::string, std::string> withSecondStretchTwice(const std::string& name, const std::string& infTable) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(kModels / name))
        if (entry.path().extension() == ".txt")
            files[entry.path().filename().string()] = rmc::readWholeFile(entry.path());
    std::string& bq = files["BqStructures.txt"];
    const std::size_t first = bq.find('\n') + 1;
    const std::size_t second = bq.find('\n', first) + 1;
    bq.insert(second, bq.substr(first, second - first));
    files["InfTable.txt"] = infTable;
    return files;
}

std::vector<FailureCase> failureCases() {
    return {
        {"no_symmetry",  // C1: four different atoms off any plane
         {{"InfTable.txt", "4 1 0 0 0 0 1\n"},
          {"AtomMasses.txt", "1.0\n2.0\n3.0\n4.0\n"},
          {"AtomCoords.txt", "0.0 0.0 0.0\n1.3 0.1 0.0\n-0.4 1.7 0.2\n0.3 -0.5 1.1\n"},
          {"BqStructures.txt", "1 2 -1 0 0 1 0 0\n"}},
         "     ** Warning: unresolved degeneration \r\n"
         "     **          of principal inertia moments,\r\n"
         "     **          symmetry group is not determined.\r\n"
         "          60\r\n"},
        {"linear_one_direction",  // linear triatomic with a single bend
         {{"InfTable.txt", "3 2 0 1 0 0 3\n"},
          {"AtomMasses.txt", "15.995\n12.0\n15.995\n"},
          {"AtomCoords.txt", "0 0 -1.16\n0 0 0\n0 0 1.16\n"},
          {"BqStructures.txt", "1 2 0 0 -1 0 0 1\n3 2 0 0 1 0 0 -1\n"},
          {"BgStructures.txt", "1 2 3 1 0 0 -2 0 0 1 0 0\n"}},
         "     ==> Wrong information on vibr. coord. vectors\r\n          61\r\n"},
        {"direction_table_full",  // one bend whose direction a mirror turns into a new one
         {{"InfTable.txt", "3 0 0 1 0 0 1\n"},
          {"AtomMasses.txt", kF2OMasses},
          {"AtomCoords.txt", kF2OCoords},
          {"BqStructures.txt", ""},
          {"BgStructures.txt", "1 2 3 0 0 0 0.3 0.5 0.7 0 0 0\n"}},
         kHead + "   ** Error: number of vectors is greater than     1\r\n          62\r\n           1\r\n"},
        {"image_not_in_table",  // one of the two equivalent stretches only
         {{"InfTable.txt", "3 1 0 0 0 0 1\n"},
          {"AtomMasses.txt", kF2OMasses},
          {"AtomCoords.txt", kF2OCoords},
          {"BqStructures.txt", kStretch12}},
         kHead + "   ** Error: coordinates number is greater than     1\r\n          63\r\n           1\r\n"},
        {"all_atoms_at_one_point",
         {{"InfTable.txt", "2 1 0 0 0 0 1\n"},
          {"AtomMasses.txt", "1.0\n1.0\n"},
          {"AtomCoords.txt", "0 0 0\n0 0 0\n"},
          {"BqStructures.txt", "1 2 -1 0 0 1 0 0\n"}},
         kHead + "\r\n          64\r\n"},
        {"icosahedral_cluster",  // B12 turned off the axes: a group outside the catalogue
         {{"InfTable.txt", "12 1 0 0 0 0 1\n"},
          {"AtomMasses.txt", kB12Masses},
          {"AtomCoords.txt", kB12Coords},
          {"BqStructures.txt", "1 2 -0.76932249 0.63867275 -0.01549271 0.76932249 -0.63867275 0.01549271\n"}},
         kHead + "   ** Error: icosahedral symmetry group is not supported\r\n          71\r\n"},
        {"zero_reference_vector",
         {{"InfTable.txt", "3 2 0 1 0 0 3\n"},
          {"AtomMasses.txt", kF2OMasses},
          {"AtomCoords.txt", kF2OCoords},
          {"BqStructures.txt", kStretch12 + kStretch32},
          {"BgStructures.txt", "1 2 3 0 0 0 0 0 0 0 0 0\n"}},
         kHead + "   ** Error: zero reference vector of coordinate     3\r\n          70\r\n"},
        {"missing_records_give_equal_rows",  // both q records missing: two zero rows, one the other's image
         {{"InfTable.txt", "3 2 1 0 0 0 3\n"},
          {"AtomMasses.txt", kF2OMasses},
          {"AtomCoords.txt", kF2OCoords},
          {"BqStructures.txt", ""},
          {"BaStructures.txt", kBend}},
         " Error reading file BqStructures.txt\r\n Error reading file BqStructures.txt\r\n" + kHead +
             "   ** Error: symmetry coordinates cannot be built\r\n          69\r\n"},
        // A structure record given more than once: the copies are nobody's
        // image (the image is the first matching coordinate), so the image
        // table is not one to one and the orbits overlap. Under a threefold
        // axis alone a copy's orbit takes in all three stretches and gives two
        // more "   e" rows each time.
        {"stretch_given_three_times_block_too_large",  // chiral C3: a ring turned against the other
         {{"InfTable.txt", "7 5 0 0 0 0 5\n"},
          {"AtomMasses.txt", "12.0\n1.0\n1.0\n1.0\n19.0\n19.0\n19.0\n"},
          {"AtomCoords.txt",
           "0 0 0.3\n1.2 0 0\n-0.6 1.03923 0\n-0.6 -1.03923 0\n"
           "0.68944 0.57851 -0.8\n-0.84572 0.30782 -0.8\n0.15628 -0.88633 -0.8\n"},
          {"BqStructures.txt",
           "2 1 1 0 0 -1 0 0\n3 1 1 0 0 -1 0 0\n4 1 1 0 0 -1 0 0\n2 1 1 0 0 -1 0 0\n2 1 1 0 0 -1 0 0\n"}},
         kHead + "   ** Error: block size is greater than     5\r\n          65\r\n           5\r\n"},
        {"stretch_given_twice_too_many_blocks",
         {{"InfTable.txt", "3 3 0 0 0 0 3\n"},
          {"AtomMasses.txt", kF2OMasses},
          {"AtomCoords.txt", kF2OCoords},
          {"BqStructures.txt", kStretch12 + kStretch12 + kStretch32}},
         kHead + "   ** Error: number of blocks is greater than     3\r\n          66\r\n           3\r\n"},
        {"stretch_given_twice_too_many_terms",
         {{"InfTable.txt", "3 3 1 0 0 0 4\n"},
          {"AtomMasses.txt", kF2OMasses},
          {"AtomCoords.txt", kF2OCoords},
          {"BqStructures.txt", kStretch12 + kStretch32 + kStretch12},
          {"BaStructures.txt", kBend}},
         kHead + "   ** Error: more than    16 elements in C-matrix\r\n          67\r\n          16\r\n"},
        {"stretch_given_twice_too_many_coordinates",  // C2H4, its second stretch twice
         withSecondStretchTwice("C2H4", "6 6 6 0 2 4 18\n"),
         kHead + "   ** Error: number of symmetry coordinates differs from    18\r\n          68\r\n"
                 "          18\r\n"},
        {"bend_given_twice",
         {{"InfTable.txt", "3 2 2 0 0 0 4\n"},
          {"AtomMasses.txt", kF2OMasses},
          {"AtomCoords.txt", kF2OCoords},
          {"BqStructures.txt", kStretch12 + kStretch32},
          {"BaStructures.txt", kBend + kBend}},
         kHead + "   ** Error: symmetry coordinates cannot be built\r\n          69\r\n"},
    };
}

class AnalysisFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(AnalysisFailure, WritesItsLinesShowsThemAndStops) {
    const FailureCase& c = GetParam();
    Drive drive(c.name, c.files);
    const RunResult run = drive.runner.run(QV_ORVANE_PATH);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, kStop);
    ASSERT_EQ(run.viewerCalls.size(), 1u);
    EXPECT_EQ(run.viewerCalls[0].arguments, "Errors.txt");
    EXPECT_EQ(fs::path(run.viewerCalls[0].directory), drive.dir);
    ASSERT_TRUE(drive.has("Errors.txt"));
    EXPECT_EQ(qv::test::systemLines(drive.read("Errors.txt")), c.errors);
    // Nothing else written: the inputs as they were, and Errors.txt.
    std::vector<std::string> expectedFiles = {"Errors.txt"};
    for (const auto& [file, content] : c.files) {
        expectedFiles.push_back(file);
        EXPECT_EQ(drive.read(file), content) << file;
    }
    std::sort(expectedFiles.begin(), expectedFiles.end());
    EXPECT_EQ(drive.files(), expectedFiles);
}

INSTANTIATE_TEST_SUITE_P(Codes, AnalysisFailure, ::testing::ValuesIn(failureCases()),
                         [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

// F2O with its three coordinates, as files of a hand-made model.
std::map<std::string, std::string> f2oFiles() {
    return {{"InfTable.txt", "3 2 1 0 0 0 3\n"},
            {"AtomMasses.txt", kF2OMasses},
            {"AtomCoords.txt", kF2OCoords},
            {"BqStructures.txt", kStretch12 + kStretch32},
            {"BaStructures.txt", kBend}};
}

TEST(OrvaneRun, UnreadableStructureRecordIsLoggedAndTheExitStatusTellsIt) {
    auto files = f2oFiles();
    files["BaStructures.txt"] = "1 2 x\n";
    Drive drive("bad_record", files);
    const RunResult run = drive.runner.run(QV_ORVANE_PATH);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(run.viewerCalls.empty());
    EXPECT_EQ(qv::test::systemLines(drive.read("Errors.txt")), " Error reading file BaStructures.txt\r\n");
    EXPECT_TRUE(drive.has("Symmetry.txt"));
    EXPECT_TRUE(drive.has("Cmatrix.txt"));
    EXPECT_NE(drive.read("InfTable.txt"), files["InfTable.txt"]);
}

// An empty bend file while InfTable.txt counts one bend: the missing record is
// logged like an unreadable one, coordinate 4 keeps its number with a zero row
// (a symmetry coordinate of its own) and the run ends with its outputs and exit
// status 1. Telmark then stops at the same missing record.
TEST(OrvaneRun, RecordMissingAtTheEndOfAFileIsLoggedAndTheRunGoesOn) {
    auto files = f2oFiles();
    files["InfTable.txt"] = "3 2 1 1 0 0 4\n";
    files["BgStructures.txt"] = "";
    Drive drive("missing_record", files);
    const RunResult run = drive.runner.run(QV_ORVANE_PATH);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(run.viewerCalls.empty());
    EXPECT_EQ(qv::test::systemLines(drive.read("Errors.txt")), " Error reading file BgStructures.txt\r\n");
    EXPECT_TRUE(drive.has("Symmetry.txt"));
    EXPECT_EQ(drive.read("InfTable.txt"),
              "           3           2           1           1           0           0\r\n"
              "           4           2\r\n");
    // The two stretches combined, the bend and the missing coordinate alone.
    EXPECT_EQ(drive.read("Cmatrix.txt"),
              "           2           4           6\r\n"
              "           1           3\r\n"
              "           2\r\n"
              "           1    7.071068E-01\r\n"
              "           2   -7.071068E-01\r\n"
              "           2\r\n"
              "           1    7.071068E-01\r\n"
              "           2    7.071068E-01\r\n"
              "           1\r\n"
              "           3        1.000000\r\n"
              "           1\r\n"
              "           4        1.000000\r\n");

    const RunResult telmark = drive.runner.run(QV_TELMARK_PATH);
    EXPECT_EQ(telmark.exitCode, 1);
    EXPECT_EQ(telmark.out, kStop);
    EXPECT_EQ(telmark.viewerCalls.size(), 1u);
    EXPECT_EQ(qv::test::systemLines(drive.read("Errors.txt")), " Error reading file BgStructures.txt\r\n");
    EXPECT_FALSE(drive.has("Ts.txt"));
}

TEST(OrvaneRun, MissingStructureFileKeepsTheLinesLoggedBeforeIt) {
    auto files = f2oFiles();
    files["BqStructures.txt"] = kStretch12 + "3 2 1 0 0 y\n";
    files.erase("BaStructures.txt");
    Drive drive("missing_file", files);
    const RunResult run = drive.runner.run(QV_ORVANE_PATH);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, kStop);
    EXPECT_EQ(run.viewerCalls.size(), 1u);
    // The name in its 40-character field.
    EXPECT_EQ(qv::test::systemLines(drive.read("Errors.txt")), " Error reading file BqStructures.txt\r\n"
                                        " Error opening file BaStructures.txt" +
                                            std::string(24, ' ') + "\r\n");
    EXPECT_FALSE(drive.has("Symmetry.txt"));
    EXPECT_EQ(drive.read("InfTable.txt"), files["InfTable.txt"]);
}

TEST(OrvaneRun, CmatrixThatCannotBeWrittenLeavesInfTableUnchanged) {
    Drive drive("blocked_cmatrix", f2oFiles());
    drive.runner.makeDirectory("Models/blocked_cmatrix/Cmatrix.txt");
    const RunResult run = drive.runner.run(QV_ORVANE_PATH);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, kStop);
    EXPECT_EQ(run.viewerCalls.size(), 1u);
    EXPECT_EQ(drive.read("Errors.txt").substr(0, 31), " Error opening file Cmatrix.txt");
    EXPECT_EQ(drive.read("InfTable.txt"), "3 2 1 0 0 0 3\n");
}

// The C-matrix is committed before InfTable.txt gains its eighth value: a
// write of Cmatrix.txt that fails (here beyond a file-size limit that the
// report and InfTable.txt stay within) leaves the seven-value InfTable.txt
// byte for byte and the old Cmatrix.txt, so Telmark never reads a block
// count without the C-matrix it belongs to.
TEST(OrvaneRun, FailedCmatrixWriteLeavesTheSevenValueInfTableAndTheOldCmatrix) {
#ifdef _WIN32
    GTEST_SKIP() << "needs a file-size limit (RLIMIT_FSIZE), which Windows does not have";
#endif
    Drive drive("C6H6");
    const std::string infTable = drive.read("InfTable.txt");
    const std::string oldCmatrix = "old matrix\r\n";
    drive.runner.writeFile("Models/C6H6/Cmatrix.txt", oldCmatrix);
    const fs::path expected = kExpected / "C6H6";
    const std::size_t limit = 8192;
    ASSERT_LE(fs::file_size(expected / "Symmetry.txt"), limit);
    ASSERT_LE(fs::file_size(expected / "InfTable.txt"), limit);
    ASSERT_GT(fs::file_size(expected / "Cmatrix.txt"), limit);
    std::vector<std::string> before = drive.files();

    drive.runner.limitFileSize(limit);
    const RunResult run = drive.runner.run(QV_ORVANE_PATH);
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, kStop);
    ASSERT_EQ(run.viewerCalls.size(), 1u);
    EXPECT_EQ(run.viewerCalls[0].arguments, "Errors.txt");
    EXPECT_EQ(qv::test::systemLines(drive.read("Errors.txt")), " Error writing file Cmatrix.txt\r\n");
    EXPECT_EQ(drive.read("InfTable.txt"), infTable);
    EXPECT_EQ(drive.read("Cmatrix.txt"), oldCmatrix);
    // The report was written before, in full; no temporary file is left.
    EXPECT_EQ(drive.read("Symmetry.txt"), rmc::readWholeFile(expected / "Symmetry.txt"));
    before.push_back("Errors.txt");
    before.push_back("Symmetry.txt");
    std::sort(before.begin(), before.end());
    EXPECT_EQ(drive.files(), before);
}

TEST(OrvaneRun, InfTableThatCannotBeRewrittenIsReported) {
    Drive drive("readonly_inftable", f2oFiles());
    fs::permissions(drive.dir / "InfTable.txt", fs::perms::owner_read);
    const RunResult run = drive.runner.run(QV_ORVANE_PATH);
    if (run.exitCode == 0) GTEST_SKIP() << "running with permissions that ignore read-only files";
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, kStop);
    EXPECT_EQ(drive.read("Errors.txt").substr(0, 32), " Error opening file InfTable.txt");
    EXPECT_EQ(drive.read("InfTable.txt"), "3 2 1 0 0 0 3\n");
}

}  // namespace
