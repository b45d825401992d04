// The user guide (README.md and docs/) checked against the programs: every
// worked example is run and compared, every documented message is one the
// programs can write, and every analysis code is documented.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "analyzer/symmol.h"
#include "common/textrec.h"
#include "tests/support/guide_examples.h"
#include "tests/support/program_runner.h"

namespace {

namespace fs = std::filesystem;
using qv::test::GuideExample;
using qv::test::normalisedLines;
using qv::test::ProgramRunner;

const std::vector<std::string>& pages() {
    static const std::vector<std::string> p = qv::test::guidePages();
    return p;
}
const std::vector<GuideExample>& examples() {
    static const std::vector<GuideExample> e = qv::test::guideExamples(pages());
    return e;
}
std::map<std::string, std::string> model(const std::string& name) {
    return qv::test::guideModel(examples(), qv::test::guideModelMarkers(pages()), name);
}

std::string programPath(const std::string& name) {
    if (name == "Orvane") return QV_ORVANE_PATH;
    if (name == "Telmark") return QV_TELMARK_PATH;
    ADD_FAILURE() << "unknown program " << name;
    return {};
}

std::string where(const GuideExample& ex) { return ex.page + ":" + std::to_string(ex.line); }

TEST(UserGuide, HasTheWorkedExamplesItPromises) {
    std::set<std::string> kinds;
    for (const GuideExample& ex : examples()) kinds.insert(ex.page + " " + ex.kind);
    for (const char* expected : {"docs/model-files.md file", "docs/outputs.md output", "docs/errors.md output-start",
                                 "docs/outputs.md excerpt", "README.md stdout"})
        EXPECT_TRUE(kinds.count(expected)) << "no example of the kind " << expected;
    // The complete model of the guide has every file it needs.
    const auto files = model("H2CO");
    for (const char* name : {"InfTable.txt", "AtomMasses.txt", "AtomCoords.txt", "BqStructures.txt"})
        EXPECT_TRUE(files.count(name)) << name;
}

// Each output example: its model built from the guide in a fresh drive root,
// the programs run on it in order (model directory as the argument), and the
// file compared with the block (blanks at line ends aside).
TEST(UserGuide, WorkedExamplesAreWhatTheProgramsWrite) {
    int checked = 0;
    for (const GuideExample& ex : examples()) {
        if (ex.kind != "output" && ex.kind != "output-start" && ex.kind != "excerpt") continue;
        SCOPED_TRACE(where(ex));
        ProgramRunner runner;
        runner.makeModel("Models/" + ex.model, model(ex.model));
        // The model directory relative to the start directory, as on every platform.
        for (const std::string& program : ex.programs) runner.run(programPath(program), "Models", {ex.model});
        const std::optional<std::string> written = runner.readFile("Models/" + ex.model + "/" + ex.file);
        ASSERT_TRUE(written) << ex.file << " was not written";
        const std::string actual = normalisedLines(*written);
        const std::string documented = normalisedLines(ex.text);
        if (ex.kind == "output") {
            EXPECT_EQ(actual, documented);
        } else if (ex.kind == "output-start") {
            EXPECT_EQ(actual.substr(0, documented.size()), documented);
        } else {
            EXPECT_NE(actual.find(documented), std::string::npos) << actual;
        }
        ++checked;
    }
    EXPECT_GE(checked, 8);
}

TEST(UserGuide, ConsoleExamplesAreWhatTheProgramsPrint) {
    for (const GuideExample& ex : examples()) {
        if (ex.kind != "stdout") continue;
        SCOPED_TRACE(where(ex));
        ProgramRunner runner;
        const std::vector<std::string> arguments(ex.programs.begin() + 1, ex.programs.end());
        const qv::test::RunResult run = runner.run(programPath(ex.programs.front()), {}, arguments);
        EXPECT_EQ(normalisedLines(run.out), normalisedLines(ex.text));
    }
}

// A model as a Windows editor saves it (byte-order mark, CR LF), selected by
// configuration files saved the same way, gives the same results.
TEST(UserGuide, FilesWithByteOrderMarkAndCrLfReadTheSame) {
    const auto plain = model("H2CO");
    std::map<std::string, std::string> windows;
    for (const auto& [name, content] : plain) {
        std::string text = "\xEF\xBB\xBF";
        for (char c : content) text += c == '\n' ? std::string("\r\n") : std::string(1, c);
        windows[name] = text;
    }
    ProgramRunner runner;
    runner.makeModel("Models/plain", plain);
    runner.makeModel("Models/windows", windows);
    runner.writeMolecules("\xEF\xBB\xBF'C:\\Models\\'\r\n");
    runner.writeToCalculate("\xEF\xBB\xBFwindows\r\n");
    for (const char* program : {QV_ORVANE_PATH, QV_TELMARK_PATH}) {
        EXPECT_EQ(runner.run(program, "Models", {"plain"}).exitCode, 0);
        EXPECT_EQ(runner.run(program).exitCode, 0);  // through the configuration files
    }
    for (const char* output : {"Symmetry.txt", "InfTable.txt", "Cmatrix.txt", "Ts.txt"}) {
        SCOPED_TRACE(output);
        const auto a = runner.readFile(std::string("Models/plain/") + output);
        const auto b = runner.readFile(std::string("Models/windows/") + output);
        ASSERT_TRUE(a && b);
        EXPECT_EQ(*a, *b);
    }
}

// ---------------------------------------------------------------- errors.md

// The source text of both programs, in which every documented message must
// be found.
const std::string& programSources() {
    static const std::string text = [] {
        std::string all;
        for (const char* dir : {"common", "analyzer", "kinetic"})
            for (const auto& entry : fs::directory_iterator(qv::test::sourcePath(dir)))
                if (entry.path().extension() == ".cpp" || entry.path().extension() == ".h")
                    all += qv::test::readSourceFile(std::string(dir) + "/" + entry.path().filename().string());
        return all;
    }();
    return text;
}

std::string trim(const std::string& s) {
    const std::size_t b = s.find_first_not_of(' ');
    const std::size_t e = s.find_last_not_of(' ');
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

// The fixed pieces of a documented message: placeholders (<i>) and file names
// are filled in by the program, and texts are joined at ": ".
// Placeholders and file names of a message replaced by one mark.
std::string marked(const std::string& message) {
    static const std::regex placeholders(R"(<[^>]+>|[A-Za-z]+\.(txt|ini))");
    return std::regex_replace(message, placeholders, "\x01");
}

std::vector<std::string> fixedPieces(const std::string& message) {
    const std::string marked = ::marked(message);
    std::vector<std::string> pieces;
    std::string piece;
    for (std::size_t i = 0; i <= marked.size(); ++i) {
        const bool cut = i == marked.size() || marked[i] == '\x01' || marked.compare(i, 2, ": ") == 0;
        if (!cut) {
            piece += marked[i];
            continue;
        }
        if (!trim(piece).empty()) pieces.push_back(trim(piece));
        piece.clear();
        if (i < marked.size() && marked[i] == ':') ++i;
    }
    return pieces;
}

struct TableRow {
    int line;
    std::vector<std::string> cells;
    std::string heading;  // first cell of the table's header row
};

std::vector<TableRow> tableRows(const std::string& page) {
    std::istringstream in(qv::test::readSourceFile(page));
    std::vector<TableRow> rows;
    int n = 0;
    std::string heading;
    bool inTable = false;
    for (std::string line; std::getline(in, line);) {
        ++n;
        if (line.rfind("|", 0) != 0) {
            inTable = false;
            continue;
        }
        TableRow row{n, {}, heading};
        std::string cell;
        for (std::size_t i = 1; i < line.size(); ++i) {
            if (line[i] == '|') {
                row.cells.push_back(trim(cell));
                cell.clear();
            } else {
                cell += line[i];
            }
        }
        if (!inTable) heading = row.cells.empty() ? std::string() : row.cells[0];
        row.heading = heading;
        inTable = true;
        rows.push_back(row);
    }
    return rows;
}

std::optional<std::string> backticked(const std::string& cell) {
    if (cell.size() < 2 || cell.front() != '`' || cell.back() != '`') return std::nullopt;
    return cell.substr(1, cell.size() - 2);
}

TEST(ErrorsPage, EveryMessageListedIsOneTheProgramsWrite) {
    int messages = 0;
    for (const TableRow& row : tableRows("docs/errors.md")) {
        if (row.heading != "Message" || row.cells.empty()) continue;
        const std::optional<std::string> message = backticked(row.cells[0]);
        if (!message) continue;
        SCOPED_TRACE("docs/errors.md:" + std::to_string(row.line) + ": " + *message);
        for (const std::string& piece : fixedPieces(*message))
            EXPECT_NE(programSources().find(piece), std::string::npos) << "no program writes \"" << piece << '"';
        ++messages;
    }
    EXPECT_GE(messages, 40);
}

// Each code row: the driver's own lines for that code hold the documented
// message and the code line; and the table covers codes 60 to 71.
TEST(ErrorsPage, EveryAnalysisCodeIsListedWithTheLinesOrvaneWrites) {
    std::set<int> codes;
    for (const TableRow& row : tableRows("docs/errors.md")) {
        if (row.heading != "Code" || row.cells.size() < 2 || row.cells[0].empty() ||
            row.cells[0].find_first_not_of("0123456789") != std::string::npos)
            continue;
        const int code = std::stoi(row.cells[0]);
        const std::optional<std::string> message = backticked(row.cells[1]);
        ASSERT_TRUE(message) << "line " << row.line;
        SCOPED_TRACE("code " + row.cells[0]);
        const std::string written = qv::analysisMessage(code, 7);
        for (const std::string& piece : fixedPieces(*message))
            EXPECT_NE(written.find(piece), std::string::npos) << piece << "\nnot in\n" << written;
        std::string codeLine;
        qv::FreeRecord().add(static_cast<std::int32_t>(code)).finishInto(codeLine);
        EXPECT_NE(written.find(codeLine), std::string::npos) << written;
        codes.insert(code);
    }
    std::set<int> all;
    for (int c = 60; c <= 71; ++c) all.insert(c);
    EXPECT_EQ(codes, all);
}

// The other direction: every fixed text a program reports through
// Errors.txt belongs to a message listed on the page.
TEST(ErrorsPage, EveryFixedFailureMessageOfTheProgramsIsListed) {
    std::vector<std::string> documented;
    for (const TableRow& row : tableRows("docs/errors.md"))
        if (row.heading == "Message" && !row.cells.empty())
            if (const auto message = backticked(row.cells[0])) documented.push_back(marked(*message));
    const std::regex literal(R"re(Failure\((?:std::string\()?"([^"\n]+)")re");
    const std::string& sources = programSources();
    int found = 0;
    for (std::sregex_iterator it(sources.begin(), sources.end(), literal), end; it != end; ++it) {
        const std::string text = marked(trim((*it)[1]));
        const bool listed = std::any_of(documented.begin(), documented.end(),
                                        [&](const std::string& m) { return m.find(text) != std::string::npos; });
        EXPECT_TRUE(listed) << "not in docs/errors.md: " << (*it)[1];
        ++found;
    }
    EXPECT_GE(found, 10);
}

}  // namespace
