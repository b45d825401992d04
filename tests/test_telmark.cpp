// Whole runs of Telmark on small models in a temporary drive root.
#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/cmatrix.h"
#include "common/model.h"
#include "common/runframe.h"
#include "common/structfiles.h"
#include "kinetic_reference.h"
#include "kinetic_test_util.h"
#include "tests/support/errors_file.h"
#include "tests/support/program_runner.h"

namespace {

using Files = std::map<std::string, std::string>;
const std::string kStop = "Stop - Program terminated.\r\n";

std::string dataFile(const std::string& model, const std::string& name) {
    // The file is read in binary mode, so its bytes, line endings included, reach the model
    // directory unchanged.
    std::ifstream in(std::string(QV_TEST_DATA_DIR) + "/models/" + model + "/" + name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// F2O with eight values in InfTable.txt.
Files f2o(int Nblk) {
    // The structure, coordinate and mass files come from the F2O test model and only InfTable.txt
    // is written here, so the block count is the one thing callers vary.
    Files f;
    for (const char* n : {"AtomMasses.txt", "AtomCoords.txt", "BqStructures.txt", "BaStructures.txt"})
        f[n] = dataFile("F2O", n);
    // The InfTable cases further down show the layout: the first value is the atom count, the
    // seventh is N and must equal the sum of the five before it (here 2 + 1 = 3), and the last
    // value is the block count.
    f["InfTable.txt"] = "3 2 1 0 0 0 3 " + std::to_string(Nblk) + "\n";
    return f;
}

// Four atoms of mass 1.088 (RecipMass 1): q1 on atoms 1-2, q2 on 3-4, q3 on
// 2-3 with TU(1,3) = 0 and TU(2,3) = `coupling`.
Files chain(const std::string& coupling) {
    // The Cmatrix is the identity split into three one-row blocks: the header gives 3 blocks, 3
    // rows and 3 terms, the sizes are 1 1 1, then each row has one term. Each Ts block is
    // therefore a single diagonal element of TU, and the TU(2,3) value couples blocks 2 and 3.
    return {
        {"InfTable.txt", "4 3 0 0 0 0 3 3\n"},
        {"AtomMasses.txt", "1.088\n1.088\n1.088\n1.088\n"},
        {"BqStructures.txt", "1 2 1 0 0 -1 0 0\n3 4 1 0 0 -1 0 0\n2 3 0 1 0 " + coupling + " 0 0\n"},
        {"Cmatrix.txt", "3 3 3\n1 1 1\n1\n1 1.0\n1\n2 1.0\n1\n3 1.0\n"},
    };
}

// What the literal procedures of the tests give for the model files: the
// files are read by the program's readers, TU and the blocks are formed by
// the dense reference.
struct Expected {
    // tp and ts hold the exact text expected in Tp.txt and Ts.txt. ok turns false when the dense
    // reference reports a failed or overflowing symmetrization, so tests ASSERT on it before
    // comparing ts.
    std::string tp, ts;
    bool ok = true;
};
// Builds the expected file contents without running the program. The files are parsed by the
// program's own readers in a scratch directory, then TU and the blocks come from the dense
// reference, so a mismatch points at the program's computation or writing rather than at parsing.
Expected expectedOutputs(const Files& files) {
    kt::ScratchDir dir;
    for (const auto& [name, content] : files) dir.write(name, content);
    const qv::ModelInfo info = qv::readInfTable(true, 40);
    const std::vector<float> recip = qv::readRecipMasses(info.NAt, 40);
    std::vector<qv::StructureRecord> records;
    qv::StructureCallbacks callbacks;
    // Records are collected in file order for denseTU. A read error becomes a test failure rather
    // than an abort, so a broken fixture still shows its message.
    callbacks.onRecord = [&records](const qv::StructureRecord& r) { records.push_back(r); };
    callbacks.onReadError = [](const std::string& message) { ADD_FAILURE() << message; };
    qv::readStructureFiles(info, 40, callbacks);
    const std::vector<float> TU = kt::denseTU(info.N, info.NAt, records, recip);
    Expected e;
    qv::FreeRecord tp;
    // Tp.txt is one FreeRecord holding every TU value, written four reals to a line.
    tp.addAll(std::span<const float>(TU));
    e.tp = tp.finish();
    // Without a Cmatrix, ts stays empty and ok stays true, which the one-block tests rely on.
    if (files.count("Cmatrix.txt")) {
        const kt::DenseTsus ts = kt::denseTsus(info.N, TU, qv::readCmatrix(info.N, info.Nblk, 40));
        e.ts = ts.ts;
        e.ok = ts.ok && !ts.overflow;
    }
    return e;
}

// file() returns "<missing>" for an absent file, so an EXPECT_EQ failure tells a missing output
// from an empty one. has() is for asserting that a file is absent.
struct ModelRun {
    qv::test::ProgramRunner runner;
    qv::test::RunResult result;
    std::string file(const std::string& name) { return runner.readFile("Models/M/" + name).value_or("<missing>"); }
    bool has(const std::string& name) { return runner.exists("Models/M/" + name); }
};

// The model directory must be created and the runner configured before run. The result carries the
// exit code, the console text and each call made to the viewer.
void runTelmark(ModelRun& run, const Files& files) {
    run.runner.makeModel("Models/M", files);
    run.runner.configure("Models", "M");
    run.result = run.runner.run(QV_TELMARK_PATH);
}

// With a block count of 1 the Cmatrix is never read. Its unparsable content causes no error and
// stays as it was, only Tp.txt is written, and no viewer is called.
TEST(Telmark, OneBlockWritesTpOnlyEvenWithACmatrix) {
    ModelRun run;
    Files files = f2o(1);
    files["Cmatrix.txt"] = "not read\n";
    runTelmark(run, files);
    EXPECT_EQ(run.result.exitCode, 0);
    EXPECT_EQ(run.result.out, kStop);
    EXPECT_TRUE(run.result.viewerCalls.empty());
    // The Cmatrix is dropped before computing the expectation; otherwise the reference would try
    // to parse "not read" as a C-matrix.
    files.erase("Cmatrix.txt");
    EXPECT_EQ(run.file("Tp.txt"), expectedOutputs(files).tp);
    EXPECT_FALSE(run.has("Ts.txt"));
    EXPECT_FALSE(run.has("Errors.txt"));
    EXPECT_EQ(run.file("Cmatrix.txt"), "not read\n");
}

TEST(Telmark, SymmetryBlocksGoToTsBlockByBlock) {
    ModelRun run;
    Files files = f2o(2);
    // A1: (q1 + q2)/sqrt2 and the bend; B2: (q1 - q2)/sqrt2.
    files["Cmatrix.txt"] =
        "2 3 5\n2 1\n2\n1 0.7071068\n2 0.7071068\n1\n3 1.0\n2\n1 0.7071068\n2 -0.7071068\n";
    // A stale Tp.txt must survive: with more than one block only Ts.txt is written.
    files["Tp.txt"] = "earlier\n";
    runTelmark(run, files);
    EXPECT_EQ(run.result.exitCode, 0);
    EXPECT_EQ(run.result.out, kStop);
    const Expected e = expectedOutputs(files);
    ASSERT_TRUE(e.ok);
    EXPECT_EQ(run.file("Ts.txt"), e.ts);
    // Two writes: three values on one line, then one value.
    const std::string ts = run.file("Ts.txt");
    EXPECT_EQ(std::count(ts.begin(), ts.end(), '\n'), 2);
    // Each real takes a blank plus a 15-column field. The first line holds the three values of
    // block 1's lower triangle, so it ends at 1 leading blank + 45 + 2 separating blanks = 48.
    // Writing the values in different groups would move that offset.
    EXPECT_EQ(ts.find("\r\n"), 1 + 15 * 3 + 2u);
    EXPECT_EQ(run.file("Tp.txt"), "earlier\n");
}

// InfTable.txt says three blocks but the Cmatrix header says one, and the header's count is used.
TEST(Telmark, CmatrixWithOneBlockReplacesTheBlockCount) {
    ModelRun run;
    Files files = f2o(3);
    files["Cmatrix.txt"] = "1 3 3\n3\n1\n1 1.0\n1\n2 1.0\n1\n3 1.0\n";
    runTelmark(run, files);
    EXPECT_EQ(run.result.exitCode, 0);
    // The identity C-matrix: one write of the whole triangle, as Tp.txt would hold it.
    EXPECT_EQ(run.file("Ts.txt"), expectedOutputs(f2o(1)).tp);
    EXPECT_FALSE(run.has("Tp.txt"));
}

TEST(Telmark, NullBlockCountInCmatrixKeepsTheOneFromInfTable) {
    // Block sizes 2 and 1 and the five terms of the two-block Cmatrix, shared by every header
    // below.
    const std::string body = "2 1\n2\n1 0.7071068\n2 0.7071068\n1\n3 1.0\n2\n1 0.7071068\n2 -0.7071068\n";
    Files given = f2o(2);
    given["Cmatrix.txt"] = "2 3 5\n" + body;
    const Expected e = expectedOutputs(given);
    ASSERT_TRUE(e.ok);
    // Each header leaves the block count null in free-form input: a leading comma, a repeat count
    // with no value, and a comma among blanks. The read then keeps the InfTable count of 2, so Ts
    // must match the result for the explicit "2 3 5" header.
    for (const char* header : {",3,5", "1* 3 5", " ,  3  5"}) {
        SCOPED_TRACE(header);
        ModelRun run;
        Files files = f2o(2);
        files["Cmatrix.txt"] = std::string(header) + "\n" + body;
        runTelmark(run, files);
        // On failure, the Errors.txt content is printed to help explain the exit code.
        EXPECT_EQ(run.result.exitCode, 0) << run.file("Errors.txt");
        EXPECT_EQ(run.file("Ts.txt"), e.ts);
        EXPECT_FALSE(run.has("Errors.txt"));
    }
}

TEST(Telmark, CouplingAtTheLimitPassesALargerOneStopsWithTheReport) {
    {
        ModelRun run;
        // A coupling of 0.005 still passes, and each line of Ts is one 1x1 block.
        runTelmark(run, chain("0.005"));
        EXPECT_EQ(run.result.exitCode, 0);
        EXPECT_EQ(run.file("Ts.txt"), "        2.000000\r\n        2.000000\r\n        1.000025\r\n");
        EXPECT_FALSE(run.has("Errors.txt"));
    }
    ModelRun run;
    Files files = chain("0.0051");
    // A stale Ts.txt shows that the failing run rewrites the file rather than leaving it alone.
    files["Ts.txt"] = "earlier\n";
    runTelmark(run, files);
    EXPECT_EQ(run.result.exitCode, 1);
    EXPECT_EQ(run.result.out, kStop);
    // Block 1 was completed; block 2 couples to block 3.
    EXPECT_EQ(run.file("Ts.txt"), "        2.000000\r\n");
    const std::string errors = run.file("Errors.txt");
    // rfind with a start position of 0 can only match at offset 0, so this checks that Errors.txt
    // begins with the report. The report has the layout of the symmetrization_failed template
    // tested in test_textrec.cpp.
    EXPECT_EQ(errors.rfind("\r\n   ** Error: the  1-th symmetrization is failed,\r\n"
                           "   **          I =   2,\r\n   **          J =   3,\r\n   **          S =     .0051,\r\n"
                           "\r\n   ** Details:\r\n",
                           0),
              0u)
        << errors;
    // The details part names the offending TU element together with its indices k and l.
    EXPECT_NE(errors.find("(TU(k,l) =        .0051   k =    2   l =    3)"), std::string::npos);
    ASSERT_EQ(run.result.viewerCalls.size(), 1u);
    EXPECT_EQ(run.result.viewerCalls[0].arguments, "Errors.txt");
}

// Each case replaces one file of the chain model. The run must stop with exit code 1 and no
// signal, print the usual console text, and report exactly one message. It must also open the
// viewer once and leave Tp.txt and Ts.txt as they were.
TEST(Telmark, BadInputIsReportedWithoutTouchingTheOutputs) {
    struct Case {
        const char* what;
        std::string file, content;
        std::string message;
    };
    const std::string field = "Error opening file " + qv::fileNameField("BqStructures.txt", 40);
    // The huge counts are reported as a BqStructures.txt read error, since that file holds only
    // three records. Both single-precision cases use 1e20, whose square is beyond float range.
    const std::vector<Case> cases = {
        {"seven values", "InfTable.txt", "4 3 0 0 0 0 3\n", "Error reading file InfTable.txt"},
        {"negative count", "InfTable.txt", "4 3 0 0 -1 0 2 3\n", "Error in file InfTable.txt: negative count"},
        {"no atoms", "InfTable.txt", "0 3 0 0 0 0 3 3\n", "Error in file InfTable.txt: no atoms"},
        {"no coordinates", "InfTable.txt", "4 0 0 0 0 0 0 3\n", "Error in file InfTable.txt: no internal coordinates"},
        {"sum", "InfTable.txt", "4 3 0 0 0 0 4 3\n", "Error in file InfTable.txt: family counts do not add up to N"},
        {"huge", "InfTable.txt", "4 2000000000 0 0 0 0 2000000000 3\n", "Error reading file BqStructures.txt"},
        {"zero mass", "AtomMasses.txt", "1.088\n0\n1.088\n1.088\n", "Error in file AtomMasses.txt: bad mass of atom 2"},
        {"short masses", "AtomMasses.txt", "1.088\n1.088\n1.088\n", "Error reading file AtomMasses.txt"},
        {"atom index", "BqStructures.txt", "1 2 1 0 0 -1 0 0\n3 5 1 0 0 -1 0 0\n2 3 0 1 0 1 0 0\n",
         "Error in file BqStructures.txt: atom number out of range in record 2"},
        {"short structures", "BqStructures.txt", "1 2 1 0 0 -1 0 0\n", "Error reading file BqStructures.txt"},
        {"short Cmatrix", "Cmatrix.txt", "3 3 3\n1 1 1\n1\n1 1.0\n1\n", "Error reading file Cmatrix.txt"},
        {"malformed Cmatrix", "Cmatrix.txt", "3 3 3\n1 1 x\n", "Error reading file Cmatrix.txt"},
        {"block sizes", "Cmatrix.txt", "3 3 3\n1 1 2\n", "Error in file Cmatrix.txt: block sizes do not add up to Nsc"},
        {"term counts", "Cmatrix.txt", "3 3 3\n1 1 1\n1\n1 1.0\n2\n2 1.0\n3 1.0\n1\n3 1.0\n",
         "Error in file Cmatrix.txt: term counts do not add up to Nterm"},
        {"term index", "Cmatrix.txt", "3 3 3\n1 1 1\n1\n1 1.0\n1\n4 1.0\n1\n3 1.0\n",
         "Error in file Cmatrix.txt: term index out of range"},
        {"negative term count", "Cmatrix.txt", "3 3 3\n1 1 1\n-1\n",
         "Error in file Cmatrix.txt: negative term count"},
        {"huge Cmatrix", "Cmatrix.txt", "2000000000 3 3\n1 1 1\n", "Error in file Cmatrix.txt: counts exceed the model"},
        // T(1, 1) = 1e40.
        {"kinetic matrix beyond single precision", "BqStructures.txt",
         "1 2 1e20 0 0 -1 0 0\n3 4 1 0 0 -1 0 0\n2 3 0 1 0 1 0 0\n", "Error in kinetic matrix: value out of range"},
        // S(2, 2) = 2e40, after block 1 was completed.
        {"symmetrized matrix beyond single precision", "Cmatrix.txt", "3 3 3\n1 1 1\n1\n1 1.0\n1\n2 1e20\n1\n3 1.0\n",
         "Error in symmetrized kinetic matrix: value out of range"},
    };
    // SCOPED_TRACE adds the case name to any failure inside the loop, since all cases share the
    // same checks.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ModelRun run;
        Files files = chain("1.0");
        files[c.file] = c.content;
        files["Tp.txt"] = "old Tp\n";
        files["Ts.txt"] = "old Ts\n";
        runTelmark(run, files);
        EXPECT_EQ(run.result.exitCode, 1);
        EXPECT_EQ(run.result.signal, 0);
        EXPECT_EQ(run.result.out, kStop);
        // The expected text keeps the leading blank and the CR LF that a free-form record puts
        // around a message.
        EXPECT_EQ(qv::test::systemLines(run.file("Errors.txt")), " " + c.message + "\r\n");
        EXPECT_EQ(run.file("Tp.txt"), "old Tp\n");
        EXPECT_EQ(run.file("Ts.txt"), "old Ts\n");
        EXPECT_EQ(run.result.viewerCalls.size(), 1u);
    }
}

// With the second count at 0 no BqStructures record is needed, yet the run stops because the file
// cannot be opened.
TEST(Telmark, MissingQFileFailsAtItsOpenOthersMayBeAbsent) {
    ModelRun run;
    runTelmark(run, {{"InfTable.txt", "3 0 1 0 0 0 1 1\n"},
                     {"AtomMasses.txt", "1\n2\n3\n"},
                     {"BaStructures.txt", "1 2 3 1 0 0 0 1 0 0 0 1\n"}});
    EXPECT_EQ(run.result.exitCode, 1);
    // The file name fills a field of 40 columns, the same width passed to the readers in
    // expectedOutputs.
    EXPECT_EQ(run.file("Errors.txt"), " Error opening file " + qv::fileNameField("BqStructures.txt", 40) + "\r\n");

    ModelRun ok;
    // An empty BqStructures.txt is enough when no such record is expected, and the single Ba
    // record makes N = 1.
    runTelmark(ok, {{"InfTable.txt", "3 0 1 0 0 0 1 1\n"},
                    {"AtomMasses.txt", "1\n2\n3\n"},
                    {"BqStructures.txt", ""},
                    {"BaStructures.txt", "1 2 3 1 0 0 0 0 0 0 0 0\n"}});
    EXPECT_EQ(ok.result.exitCode, 0);
    // N = 1: one value, 1 * 1 * 1.088 / 1.
    EXPECT_EQ(ok.file("Tp.txt"), "        1.088000\r\n");
}

}  // namespace
