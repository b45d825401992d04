// Lines for people: the explanations that follow the system's lines in
// Errors.txt and the one stderr line of a failure, tested as processes. Every
// case also checks its worked example in docs/diagnostics.md, so the page
// shows what the programs write.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/errors_file.h"
#include "tests/support/program_runner.h"

namespace {

namespace fs = std::filesystem;
using qv::test::ProgramRunner;
using qv::test::RunResult;

const std::string kStop = "Stop - Program terminated.\r\n";

// Difluorine oxide: two stretches and a bend, group C2v.
std::map<std::string, std::string> f2o() {
    return {{"InfTable.txt", "3 2 1 0 0 0 3\n"},
            {"AtomMasses.txt", "18.99840\n15.99900\n18.99840\n"},
            {"AtomCoords.txt",
             "1.37829302 -0.41177662 -1.11503678\n1.48137913 0.11914156 -2.43120552\n"
             "2.88552133 0.10790590 -2.66155193\n"},
            {"BqStructures.txt",
             "1 2  -0.07244509 -0.37310960 0.92495456 0.07244509 0.37310960 -0.92495456\n"
             "2 3  -0.98677904 0.00789600 0.16187891 0.98677904 -0.00789600 -0.16187891\n"},
            {"BaStructures.txt",
             "1 2 3  -0.69921866 0.06433275 -0.02881417 0.80215428 -0.33426001 0.66945386 -0.10293562 "
             "0.26992726 -0.64063970\n"}};
}

// The fenced block that follows "<!-- checked: name -->" in docs/diagnostics.md.
std::string docBlock(const std::string& name) {
    // If the guide cannot be opened, the text is empty and the marker search fails, so the
    // function returns a "<no example ...>" string; that string never equals a real Errors.txt, so
    // the test fails and names the missing example.
    std::ifstream in(fs::path(QV_TEST_DATA_DIR) / ".." / ".." / "docs" / "diagnostics.md");
    std::stringstream all;
    all << in.rdbuf();
    const std::string text = all.str();
    const std::size_t mark = text.find("<!-- checked: " + name + " -->");
    if (mark == std::string::npos) return "<no example " + name + ">";
    // The search starts at the marker, so the block taken is the first text fence after that
    // marker. If open is npos, the following find from npos also yields npos and the check below
    // catches it.
    const std::size_t open = text.find("```text\n", mark);
    const std::size_t close = text.find("\n```", open);
    if (open == std::string::npos || close == std::string::npos) return "<bad example " + name + ">";
    // The substring skips the 8 characters of the "```text\n" opening and keeps the newline before
    // the closing fence. With open = 100, the content starts at 108; with close = 120 (the '\n'),
    // the length is 120 - 100 - 8 + 1 = 13, which covers 108 to 120.
    return text.substr(open + 8, close - open - 8 + 1);
}

// The guide's blocks hold LF-only lines, while the programs write CRLF, so program output is
// stripped of every '\r' before it is compared with a block.
std::string withoutCarriageReturns(std::string s) {
    std::erase(s, '\r');
    return s;
}

// Each Case is one failure scenario of the parameterized test. Its name is both the test name
// (without dashes) and the checked-example key in docs/diagnostics.md.
struct Case {
    const char* name;
    const char* program;                       // the program that fails
    // The edit is applied to the file map from f2o() before the model is written, so each fault
    // starts from the intact model.
    std::function<void(std::map<std::string, std::string>&)> edit;  // the model's fault
    bool orvaneFirst;                          // Orvane runs on the intact model first
    // This hook is called only when orvaneFirst is true; the cases that leave it nullptr never
    // reach the call.
    std::function<void(ProgramRunner&)> afterOrvane;  // then this is changed
    int exitCode;
    // When this is true, the run must print kStop on stdout and start exactly one viewer call;
    // when false, stdout is empty and no viewer starts.
    bool stopAndViewer;
    std::string systemLines;                   // exactly, first in Errors.txt
    std::vector<std::string> explains;         // each in the lines for people
    // The summary is combined by summaryLine with the program and the model directory into the
    // exact expected stderr text.
    std::string summary;                       // the stderr line's text before " -- see "
};

// This is the opening shared by the missing-image case's system lines, before the
// coordinate-number lines.
const std::string kDetermination = "\r\n   ** Error in symmetry determination\r\n";

// Every case runs on the configured model Models/M. Most change only the model files;
// coupled-blocks instead edits a file after a successful Orvane run.
std::vector<Case> cases() {
    return {
        {"seven-values", QV_TELMARK_PATH, [](auto&) {}, false, nullptr, 1, true,
         " Error reading file InfTable.txt\r\n",
         {"InfTable.txt, record 1: the file ends after line 1; expected value 8, Nblk, the number of symmetry blocks",
          "run Orvane on this model first."},
         // The line on stderr names the fix.
         "Error reading file InfTable.txt; run Orvane on this model first"},
        {"bad-value", QV_ORVANE_PATH,
         [](auto& f) {
             f["AtomCoords.txt"] = "1.37829302 -0.41177662 -1.11503678\n1.48137913 O.11914156 -2.43120552\n"
                                   "2.88552133 0.10790590 -2.66155193\n";
         },
         false, nullptr, 1, true, " Error reading file AtomCoords.txt\r\n",
         {"AtomCoords.txt, record 2, line 2: expected the y coordinate of atom 2 (a real number), found a value that "
          "cannot be read as one"},
         "Error reading file AtomCoords.txt"},
        {"short-record", QV_ORVANE_PATH,
         [](auto& f) {
             // The bend record is split over two lines and lacks its last value. The run still
             // ends with status 1, but with no stop line and no viewer, because the outputs were
             // written.
             f["BaStructures.txt"] = "1 2 3  -0.69921866 0.06433275 -0.02881417 0.80215428 -0.33426001\n"
                                     "0.66945386 -0.10293562 0.26992726\n";
         },
         false, nullptr, 1, false, " Error reading file BaStructures.txt\r\n",
         {"BaStructures.txt, record 1: the file ends after line 2; expected the z component of s-vector 3 of 3",
          "keeps its coordinate number but describes no coordinate"},
         "outputs written, but structure records could not be read"},
        {"missing-image", QV_ORVANE_PATH,
         [](auto& f) {
             // InfTable.txt is changed and BqStructures.txt keeps only one stretch. The image of
             // atoms 1 2 under the group's generator, atoms 3 2, is therefore absent from the
             // model.
             f["InfTable.txt"] = "3 1 1 0 0 0 2\n";
             f["BqStructures.txt"] = "1 2  -0.07244509 -0.37310960 0.92495456 0.07244509 0.37310960 -0.92495456\n";
         },
         false, nullptr, 1, true,
         kDetermination + "   ** Error: coordinates number is greater than     2\r\n          63\r\n           2\r\n",
         {"Coordinate 1, family q (stretch), record 1 of BqStructures.txt, atoms 1 2: no image under generator 2 "
          "('sigx') of group 'C2v'.",
          "The image looked for has the atoms 3 2;", "Add that coordinate to BqStructures.txt"},
         "** Error in symmetry determination"},
        {"no-symmetry", QV_ORVANE_PATH,
         [](auto& f) {
             // The whole model is replaced by four atoms at irregular places, so the moments of
             // inertia are all different and no group is found.
             f = {{"InfTable.txt", "4 3 0 0 0 0 3\n"},
                  {"AtomMasses.txt", "12.0\n1.008\n15.995\n14.003\n"},
                  {"AtomCoords.txt", "0 0 0\n1.1 0 0\n0.2 1.3 0\n0.5 0.4 1.7\n"},
                  {"BqStructures.txt", "1 2 -1 0 0 1 0 0\n1 3 0 -1 0 0 1 0\n1 4 0 0 -1 0 0 1\n"}};
         },
         false, nullptr, 1, true,
         "     ** Warning: unresolved degeneration \r\n     **          of principal inertia moments,\r\n"
         "     **          symmetry group is not determined.\r\n          60\r\n",
         {"The principal moments of inertia are all different",
          "no symmetry (group C1), or its geometry is further than 0.01 from a symmetric one"},
         "** Warning: unresolved degeneration"},
        // A triangle and a square in parallel planes, the square turned: equal
        // moments about x and y, but no symmetry element at all.
        {"degenerate-moments", QV_ORVANE_PATH,
         [](auto& f) {
             // The model is replaced by seven atoms whose equal moments about x and y come from
             // the geometry rather than a symmetry element.
             f = {{"InfTable.txt", "7 1 0 0 0 0 1\n"},
                  {"AtomMasses.txt", "1\n1\n1\n2\n2\n2\n2\n"},
                  {"AtomCoords.txt",
                   "1 0 0\n-0.5 0.8660254 0\n-0.5 -0.8660254 0\n1.398491 0.542423 0.8\n-0.542423 1.398491 0.8\n"
                   "-1.398491 -0.542423 0.8\n0.542423 -1.398491 0.8\n"},
                  {"BqStructures.txt", "1 2 -1 0 0 1 0 0\n"}};
         },
         false, nullptr, 1, true,
         "   ACCIDENTAL DEGENERATION OF THE MOMENTA INERTIA TENSOR\r\n"
         "   FAILS DETERMINE MIDDLE-TYPE SYMMETRY GROUP,\r\n   WILL TRY TO FIND LOW SYMMETRY SUBGROUP\r\n"
         "     ** Warning: unresolved degeneration \r\n     **          of principal inertia moments,\r\n"
         "     **          symmetry group is not determined.\r\n          60\r\n",
         {"Two or three principal moments of inertia are equal, but no symmetry axis was found",
          "The equality of the moments is accidental, or the geometry is slightly distorted"},
         "** Warning: unresolved degeneration"},
        {"coupled-blocks", QV_TELMARK_PATH, [](auto&) {}, true,
         [](ProgramRunner& r) { r.writeFile("Models/M/AtomMasses.txt", "3.5\n15.99900\n18.99840\n"); }, 1, true,
         "\r\n   ** Error: the  1-th symmetrization is failed,\r\n   **          I =   1,\r\n"
         "   **          J =   2,\r\n   **          S =     .1268,\r\n",
         {"Symmetry coordinate I = 1 of block 1 (symmetry coordinates 1 to 1) and J = 2 of block 2 (symmetry "
          "coordinates 2 to 3) are coupled",
          "Ts.txt holds no block. The blocks of Cmatrix.txt:", "  block 2 (symmetry coordinates 2 to 3)"},
         "** Error: the  1-th symmetrization is failed,"},
    };
}

// With this, gtest prints a failing parameter by its name instead of by bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class Explained : public ::testing::TestWithParam<Case> {};

TEST_P(Explained, SystemLinesFirstThenTheExplanationAndOneStderrLine) {
    const Case& c = GetParam();
    ProgramRunner runner;
    auto files = f2o();
    c.edit(files);
    // A stale, longer report from an earlier run must not survive.
    files["Errors.txt"] = std::string(400, '#') + "\r\n";
    const std::string dir = runner.makeModel("Models/M", files);
    runner.configure("Models", "M");
    if (c.orvaneFirst) {
        // A failing Orvane run ends this case at once, since the later change then acts on a model
        // in an unknown state.
        ASSERT_EQ(runner.run(QV_ORVANE_PATH).exitCode, 0);
        c.afterOrvane(runner);
    }
    const RunResult r = runner.run(c.program);
    EXPECT_EQ(r.exitCode, c.exitCode);
    EXPECT_EQ(r.out, c.stopAndViewer ? kStop : "");
    EXPECT_EQ(r.viewerCalls.size(), c.stopAndViewer ? 1u : 0u);
    // With value_or, a missing Errors.txt turns into a comparison failure instead of an exception.
    const std::string errors = runner.readFile("Models/M/Errors.txt").value_or("<missing>");
    // The system's lines, unchanged, come first; for the symmetrization the
    // report goes on with its term lines.
    const std::string system = qv::test::systemLines(errors);
    EXPECT_EQ(system.substr(0, c.systemLines.size()), c.systemLines);
    // For coupled-blocks the system lines go on with term lines, so that case checks only the
    // prefix above.
    if (std::string(c.name) != "coupled-blocks") {
        EXPECT_EQ(system, c.systemLines);
    }
    // The explanation header must follow the system lines at once, ending in CRLF; that is why the
    // length is the header's size plus 2.
    EXPECT_EQ(errors.substr(system.size(), qv::kExplanationHeader.size() + 2),
              std::string(qv::kExplanationHeader) + "\r\n");
    const std::string people = qv::test::explanationLines(errors);
    for (const std::string& fact : c.explains) EXPECT_NE(people.find(fact), std::string::npos) << fact << "\n" << people;
    // No line for people is a lone number, which a reader could take for a code or a bound.
    std::istringstream lines(people);
    for (std::string line; std::getline(lines, line);) {
        // Every explanation line must begin with a blank and hold some character other than
        // blanks, digits and '\r'.
        EXPECT_EQ(line.rfind(' ', 0), 0u) << line;
        EXPECT_NE(line.find_first_not_of(" 0123456789\r"), std::string::npos) << line;
    }
    EXPECT_EQ(r.err, qv::test::summaryLine(c.program, c.summary, dir));
    // The worked examples of the guide.
    EXPECT_EQ(docBlock(c.name), withoutCarriageReturns(errors));
    std::string err = withoutCarriageReturns(r.err);
    // Replacing the run's actual model path with the placeholder makes the stderr line comparable
    // with the guide, which cannot know the temporary root.
    err.replace(err.find(dir), dir.size(), "<model directory>");
    // The guide writes the path with the POSIX separator.
    if (const std::size_t at = err.find("<model directory>\\"); at != std::string::npos) err[at + 17] = '/';
    EXPECT_EQ(docBlock(std::string(c.name) + " stderr"), err);
}

// Dashes are removed because gtest accepts only letters, digits and underscores in parameter
// names; "seven-values" becomes "sevenvalues".
INSTANTIATE_TEST_SUITE_P(Failures, Explained, ::testing::ValuesIn(cases()), [](const auto& info) {
    std::string n = info.param.name;
    std::erase(n, '-');
    return n;
});

// Explanations of the other reading failures: a configuration file, the
// C-matrix and a structure-file count no file can hold.
TEST(Explained, OtherReadingFailuresSayWhereAndWhat) {
    struct Other {
        const char* what;
        std::function<void(ProgramRunner&)> setup;
        const char* program;
        std::string systemLines;
        std::string explanation;
        // An empty errorsDirectory means Errors.txt lies in the drive root. The root is also the
        // directory the stderr summary must name.
        std::string errorsDirectory;  // below the root
    };
    const std::vector<Other> others = {
        {"empty ToCalculate.ini",
         [](ProgramRunner& r) {
             r.configure("Models", "M");
             r.writeToCalculate("");
         },
         QV_ORVANE_PATH, " Error reading file ToCalculate.ini\r\n",
         " ToCalculate.ini, record 1: the file is empty; expected a text: the directory of the model, within the "
         "models' directory\r\n",
         ""},
        {"null value in ToCalculate.ini",
         [](ProgramRunner& r) {
             r.configure("Models", "M");
             r.writeToCalculate(",\n");
         },
         QV_TELMARK_PATH, " Error reading file ToCalculate.ini\r\n",
         " ToCalculate.ini, record 1: the value is empty (blanks, a null value or a slash); expected a text: the "
         "directory of the model, within the models' directory\r\n",
         ""},
        {"short Cmatrix.txt",
         [](ProgramRunner& r) {
             r.configure("Models", "M");
             // Orvane must first succeed on the intact model, so that Telmark reads a Cmatrix.txt
             // that is truncated only by the write below.
             ASSERT_EQ(r.run(QV_ORVANE_PATH).exitCode, 0);
             // This Cmatrix.txt has six lines and stops before the second term of symmetry
             // coordinate 2. The expected explanation places the failure at record 7.
             r.writeFile("Models/M/Cmatrix.txt", "2 3 4\n1 2\n1\n1 1.0\n2\n2 0.7071068\n");
         },
         QV_TELMARK_PATH, " Error reading file Cmatrix.txt\r\n",
         " Cmatrix.txt, record 7: the file ends after line 6; expected term 2 of symmetry coordinate 2: an "
         "internal-coordinate number and a coefficient\r\n"
         " Cmatrix.txt is written by Orvane: run Orvane on this model again.\r\n",
         "Models/M"},
        {"count beyond the file",
         [](ProgramRunner& r) {
             r.configure("Models", "M");
             // InfTable.txt claims 1000000 records for BaStructures.txt, so the count is rejected
             // against the file's size instead of being read record by record.
             r.writeFile("Models/M/InfTable.txt", "3 2 1000000 0 0 0 1000002\n");
         },
         QV_ORVANE_PATH, " Error reading file BaStructures.txt\r\n",
         " BaStructures.txt: InfTable.txt counts 1000000 records for it, far more than its 111 characters can hold; "
         "check the counts in InfTable.txt\r\n",
         "Models/M"},
    };
    for (const Other& o : others) {
        SCOPED_TRACE(o.what);
        ProgramRunner runner;
        runner.makeModel("Models/M", f2o());
        o.setup(runner);
        const RunResult r = runner.run(o.program);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.out, kStop);
        const std::string errors =
            runner.readFile(o.errorsDirectory.empty() ? "Errors.txt" : o.errorsDirectory + "/Errors.txt").value_or("");
        EXPECT_EQ(qv::test::systemLines(errors), o.systemLines);
        EXPECT_EQ(qv::test::explanationLines(errors), o.explanation);
        const std::string dir = o.errorsDirectory.empty() ? runner.root() : runner.path(o.errorsDirectory);
        // The summary is the system line without its leading blank and its CRLF. For example, "
        // Error reading file Cmatrix.txt\r\n" with substr(1, size - 3) gives "Error reading file
        // Cmatrix.txt".
        EXPECT_EQ(r.err, qv::test::summaryLine(o.program, o.systemLines.substr(1, o.systemLines.size() - 3), dir));
    }
}

// A run without failure prints nothing on stderr and writes no explanation.
TEST(Explained, CleanRunsSayNothing) {
    ProgramRunner runner;
    const std::string dir = runner.makeModel("Models/M", f2o());
    runner.configure("Models", "M");
    const RunResult orvane = runner.run(QV_ORVANE_PATH);
    const RunResult telmark = runner.run(QV_TELMARK_PATH);
    EXPECT_EQ(orvane.exitCode, 0);
    EXPECT_EQ(telmark.exitCode, 0);
    EXPECT_EQ(orvane.err + telmark.err, "");
    // Comparing with "" requires Errors.txt to exist and be empty after clean runs of both
    // programs.
    EXPECT_EQ(runner.readFile("Models/M/Errors.txt"), "");
}

// Orvane's structure records: a short file names the first records that fail
// and counts the rest; each line says where and what was expected.
TEST(Explained, ManyMissingRecordsAreNamedThenCounted) {
    ProgramRunner runner;
    auto files = f2o();
    files["BaStructures.txt"] = "";
    // These counts make Orvane expect 30 records from an empty BaStructures.txt, one failure per
    // record.
    files["InfTable.txt"] = "3 2 30 0 0 0 32\n";
    runner.makeModel("Models/M", files);
    runner.configure("Models", "M");
    const RunResult r = runner.run(QV_ORVANE_PATH);
    EXPECT_EQ(r.exitCode, 1);
    const std::string errors = runner.readFile("Models/M/Errors.txt").value_or("");
    std::string system;
    // Each of the 30 unreadable records adds one identical system line, and the expected text is
    // built the same way.
    for (int i = 0; i < 30; ++i) system += " Error reading file BaStructures.txt\r\n";
    EXPECT_EQ(qv::test::systemLines(errors).substr(0, system.size()), system);
    const std::string people = qv::test::explanationLines(errors);
    EXPECT_NE(people.find(" BaStructures.txt, record 1: the file is empty; expected atom number 1 of 3"),
              std::string::npos)
        << people;
    // Records 1 to 20 are named one by one and record 21 is not. The remaining 30 - 20 = 10
    // records are folded into the count checked below.
    EXPECT_NE(people.find(" BaStructures.txt, record 20: "), std::string::npos);
    EXPECT_EQ(people.find(" BaStructures.txt, record 21: "), std::string::npos);
    EXPECT_NE(people.find(" ... and 10 more records that could not be read\r\n"), std::string::npos);
}

}  // namespace
