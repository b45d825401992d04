// Runs as a user makes them: names outside the ANSI code page on the command
// line of all three programs, batches without the viewer, a report that has
// no place in its directory, and the argument forms of Windows users.
// Console output through WriteConsoleW is not covered: the runner captures
// stdout and stderr in files, where the programs write UTF-8 (checked here
// through the names in their messages).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/errors_file.h"
#include "tests/support/guide_examples.h"
#include "tests/support/program_runner.h"
#include "tests/support/test_env.h"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

namespace {

namespace fs = std::filesystem;
using qv::test::ProgramRunner;
using qv::test::RunResult;

const std::string kStop = "Stop - Program terminated.\r\n";
const std::string kWater = "3\nwater\nO 0.0 0.0 0.1173\nH 0.0 0.7572 -0.4692\nH 0.0 -0.7572 -0.4692\n";
// Cyrillic and a subscript digit: no Western code page holds them.
const std::string kName = "\xD0\xA4\xD0\xBE\xD1\x80\xD0\xBC\xD0\xB0\xD0\xBB\xD1\x8C H\xE2\x82\x82" "CO";

std::map<std::string, std::string> guideModel() {
    const auto pages = qv::test::guidePages();
    return qv::test::guideModel(qv::test::guideExamples(pages), qv::test::guideModelMarkers(pages), "H2CO");
}

std::string nameOf(const std::string& path) { return fs::path(path).stem().string(); }

std::optional<std::string> readText(const std::string& path) {
    std::ifstream in(qv::test::fsPath(path), std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

#ifdef _WIN32
constexpr char kSeparator = '\\';
#else
constexpr char kSeparator = '/';
#endif

// ---------------------------------------------------------------- names outside the ANSI code page

TEST(UserRuns, NamesOutsideTheAnsiCodePageReachAllThreePrograms) {
    ProgramRunner runner;
    runner.writeFile("Work/" + kName + ".xyz", kWater);
    const RunResult made = runner.run(QV_MAKEMODEL_PATH, "Work", {kName + ".xyz", kName});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    EXPECT_TRUE(contains(made.out, "Model:        " + kName)) << made.out;
    EXPECT_TRUE(runner.exists("Work/" + kName + "/InfTable.txt"));

    const RunResult orvane = runner.run(QV_ORVANE_PATH, "Work", {kName});
    EXPECT_EQ(orvane.exitCode, 0) << orvane.err;
    const RunResult telmark = runner.run(QV_TELMARK_PATH, "Work", {kName});
    EXPECT_EQ(telmark.exitCode, 0) << telmark.err;
    EXPECT_TRUE(runner.exists("Work/" + kName + "/Ts.txt"));

    // Messages name the file as it was given.
    const RunResult missing = runner.run(QV_MAKEMODEL_PATH, "Work", {kName + "-missing.xyz", "Other"});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_TRUE(contains(missing.err, kName + "-missing.xyz: cannot be read")) << missing.err;
    const RunResult exists = runner.run(QV_MAKEMODEL_PATH, "Work", {kName + ".xyz", kName});
    EXPECT_EQ(exists.exitCode, 1);
    EXPECT_TRUE(contains(exists.err, kName + ": exists already")) << exists.err;
    const RunResult absent = runner.run(QV_ORVANE_PATH, "Work", {kName + "-absent"});
    EXPECT_EQ(absent.exitCode, 2);
    EXPECT_TRUE(contains(absent.err, "cannot enter model directory " + kName + "-absent")) << absent.err;
}

// ---------------------------------------------------------------- batches without the viewer

// --no-viewer and QUENVALDRIX_NO_VIEWER=1: the failure is reported as always
// (Errors.txt, the line on stderr, the stop, status 1) but no viewer starts.
// Any other value of the variable leaves the viewer on.
TEST(UserRuns, NoViewerForBatches) {
    struct Case {
        const char* name;
        std::vector<std::string> before;  // arguments before the directory
        const char* variable;             // QUENVALDRIX_NO_VIEWER, nullptr: unset
        bool viewer;
    };
    const std::vector<Case> cases = {
        {"option", {"--no-viewer"}, nullptr, false},
        {"variable", {}, "1", false},
        {"variable_not_1", {}, "0", true},
        {"neither", {}, nullptr, true},
    };
    for (const char* program : {QV_ORVANE_PATH, QV_TELMARK_PATH}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(nameOf(program) + " " + c.name);
            ProgramRunner runner;
            runner.makeModel("Work/H2CO", guideModel());
            runner.writeFile("Work/H2CO/AtomMasses.txt", "12.011\n");
            if (c.variable) runner.setVariable("QUENVALDRIX_NO_VIEWER", c.variable);
            std::vector<std::string> arguments = c.before;
            arguments.push_back("H2CO");
            const RunResult run = runner.run(program, "Work", arguments);
            EXPECT_EQ(run.exitCode, 1);
            EXPECT_EQ(run.out, kStop);
            const std::string message = nameOf(program) == "Orvane" ? "Error reading file AtomMasses.txt"
                                                                     : "Error reading file InfTable.txt";
            EXPECT_EQ(run.err.rfind(nameOf(program) + ": " + message, 0), 0u) << run.err;
            EXPECT_TRUE(contains(run.err, "-- see " + runner.path("Work/H2CO/Errors.txt"))) << run.err;
            auto errors = runner.readFile("Work/H2CO/Errors.txt");
            ASSERT_TRUE(errors);
            EXPECT_EQ(errors->rfind(" " + message + "\r\n", 0), 0u) << *errors;
            EXPECT_EQ(run.viewerCalls.size(), c.viewer ? 1u : 0u);
        }
    }
}

// ---------------------------------------------------------------- a report with no place in its directory

// An Errors.txt that cannot be replaced (read-only, a directory of that
// name; on Windows also hidden or system) keeps its old content; the new
// report goes to the temporary folder, stderr names both and why, and the
// viewer shows the new report, never the old one.
TEST(UserRuns, ReportThatCannotBeWrittenInPlaceGoesToTheTemporaryFolder) {
    std::vector<std::string> kinds = {"directory", "read-only"};
#ifdef _WIN32
    kinds.insert(kinds.end(), {"hidden", "system"});
#endif
    for (const std::string& kind : kinds) {
        SCOPED_TRACE(kind);
        ProgramRunner runner;
        runner.makeModel("Work/H2CO", guideModel());
        runner.writeFile("Work/H2CO/AtomMasses.txt", "12.011\n");
        const std::string errors = runner.path("Work/H2CO/Errors.txt");
        const std::string stale = " an old message\r\n";
        if (kind == "directory") {
            runner.makeDirectory("Work/H2CO/Errors.txt");
        } else {
            runner.writeFile("Work/H2CO/Errors.txt", stale);
#ifdef _WIN32
            const DWORD attribute = kind == "read-only" ? FILE_ATTRIBUTE_READONLY
                                    : kind == "hidden"  ? FILE_ATTRIBUTE_HIDDEN
                                                        : FILE_ATTRIBUTE_SYSTEM;
            SetFileAttributesW(qv::test::fsPath(errors).wstring().c_str(), attribute);
#else
            fs::permissions(errors, fs::perms::owner_read);
#endif
        }
#ifdef _WIN32
        // The test drive takes every drive letter for its own root, so the
        // temporary folder is named in that form and lies on that drive.
        runner.makeDirectory("Temp");
        runner.setVariable("TEMP", "C:\\Temp");
        runner.setVariable("TMP", "C:\\Temp");
        const std::string temporary = "C:\\Temp\\Errors.txt";
        const std::string temporaryFile = runner.path("Temp/Errors.txt");
#else
        const std::string temporary = runner.temporaryDirectory() + kSeparator + "Errors.txt";
        const std::string temporaryFile = temporary;
#endif
        const RunResult run = runner.run(QV_ORVANE_PATH, "Work", {"H2CO"});
        const auto report = readText(temporaryFile);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.out, kStop);
        if (kind != "directory") {
            EXPECT_EQ(runner.readFile("Work/H2CO/Errors.txt"), stale);
        }

        ASSERT_TRUE(report) << run.err;
        EXPECT_EQ(report->rfind(" Error reading file AtomMasses.txt\r\n", 0), 0u) << *report;
        EXPECT_TRUE(contains(run.err, "Orvane: " + errors + " cannot be written: ")) << run.err;
        const std::string why = kind == "directory" ? "has that name" : kind == "read-only" ? "read-only" : "hidden";
        EXPECT_TRUE(contains(run.err, why)) << run.err;
        EXPECT_TRUE(contains(run.err, "Orvane: Error reading file AtomMasses.txt -- see " + temporary)) << run.err;
        ASSERT_EQ(run.viewerCalls.size(), 1u);
        EXPECT_EQ(run.viewerCalls[0].arguments, temporary);
    }
}

// ---------------------------------------------------------------- messages that name the path and the fix

// Start-up failures keep their system line; the lines for people name the
// full path tried, and the line on stderr names the fix when one is known.
TEST(UserRuns, MessagesNameThePathTriedAndTheFix) {
    struct Case {
        const char* name;
        const char* program;
        std::string molecules;      // content of Molecules.ini; "-": removed
        std::string message;        // the system's line
        std::string explanation;    // a part of the lines for people
        std::string hint;           // a part of the line on stderr
    };
    const std::string config = std::string("Quenvaldrix") + kSeparator + "Config" + kSeparator;
    const std::vector<Case> cases = {
        {"no_configuration", QV_ORVANE_PATH, "-", "Error opening file Molecules.ini",
         "Looked for ", "; create "},
        {"missing_backslash", QV_ORVANE_PATH, "'C:\\Models'\r\n", "Error changing to processed model directory",
         "Probably meant: C:\\Models\\H2CO (which exists); write 'C:\\Models\\' in Molecules.ini.",
         "; Molecules.ini lacks its final backslash; probably meant C:\\Models\\H2CO -- see "},
        {"telmark_before_orvane", QV_TELMARK_PATH, "'C:\\Models\\'\r\n", "Error reading file InfTable.txt",
         "run Orvane on this model first", ": Error reading file InfTable.txt; run Orvane on this model first -- see "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramRunner runner;
        runner.makeModel("Models/H2CO", guideModel());
        runner.makeDirectory("Start");
        if (c.molecules == "-") {
            runner.removeConfiguration("Molecules.ini");
        } else {
            runner.writeMolecules(c.molecules);
        }
        runner.writeToCalculate("'H2CO'\r\n");
        const RunResult run = runner.run(c.program, "Start");
        EXPECT_EQ(run.exitCode, 1);
        const std::string where = c.molecules == "'C:\\Models\\'\r\n" ? "Models/H2CO" : "Start";
        const auto errors = runner.readFile(where + "/Errors.txt");
        ASSERT_TRUE(errors) << run.err;
        EXPECT_EQ(qv::test::systemLines(*errors), " " + c.message + "\r\n");
        EXPECT_TRUE(contains(qv::test::explanationLines(*errors), c.explanation)) << *errors;
        EXPECT_TRUE(contains(run.err, c.hint)) << run.err;
        if (std::string(c.name) == "no_configuration") {
            EXPECT_TRUE(contains(*errors, runner.path(config + "Molecules.ini"))) << *errors;
        }
    }
}

// Started from a drive without the configuration folder (D:\\work when it is
// on C:): the lines for people say that the folder is missing and where the
// configuration is looked for.
TEST(UserRuns, MissingConfigurationFolderIsNamed) {
    ProgramRunner runner;
    runner.makeDirectory("Start");
    fs::remove_all(qv::test::fsPath(runner.path("Quenvaldrix")));
    const RunResult run = runner.run(QV_ORVANE_PATH, "Start");
    EXPECT_EQ(run.exitCode, 1);
    const auto errors = runner.readFile("Start/Errors.txt");
    ASSERT_TRUE(errors) << run.err;
    EXPECT_EQ(qv::test::systemLines(*errors), " Error opening file Molecules.ini\r\n");
    const std::string people = qv::test::explanationLines(*errors);
    EXPECT_TRUE(contains(people, "The folder " + runner.path("Quenvaldrix") + kSeparator + "Config does not exist"))
        << people;
    EXPECT_TRUE(contains(people, "on the drive of the current directory")) << people;
}

// An output that cannot be replaced says why in the lines for people.
TEST(UserRuns, OutputThatCannotBeWrittenSaysWhy) {
    ProgramRunner runner;
    runner.makeModel("Work/H2CO", guideModel());
    runner.writeFile("Work/H2CO/Symmetry.txt", "old\r\n");
    const std::string symmetry = runner.path("Work/H2CO/Symmetry.txt");
#ifdef _WIN32
    SetFileAttributesW(qv::test::fsPath(symmetry).wstring().c_str(), FILE_ATTRIBUTE_READONLY);
#else
    fs::permissions(symmetry, fs::perms::owner_read);
#endif
    const RunResult run = runner.run(QV_ORVANE_PATH, "Work", {"H2CO"});
    EXPECT_EQ(run.exitCode, 1);
    const auto errors = runner.readFile("Work/H2CO/Errors.txt");
    ASSERT_TRUE(errors) << run.err;
    EXPECT_EQ(qv::test::systemLines(*errors).rfind(" Error opening file Symmetry.txt", 0), 0u) << *errors;
    EXPECT_TRUE(contains(qv::test::explanationLines(*errors), symmetry + " cannot be written: the file is read-only"))
        << *errors;
    EXPECT_EQ(runner.readFile("Work/H2CO/Symmetry.txt"), "old\r\n");
}

// ---------------------------------------------------------------- UTF-16 files

// UTF-8 text in UTF-16 with its byte-order mark, little- or big-endian.
std::string utf16(const std::string& utf8, bool little) {
    std::u16string units;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        const int length = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        char32_t c = length == 1 ? b : length == 2 ? (b & 0x1F) : length == 3 ? (b & 0x0F) : (b & 0x07);
        for (int k = 1; k < length; ++k) c = c << 6 | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        i += static_cast<std::size_t>(length);
        if (c >= 0x10000) {
            units += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            units += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            units += static_cast<char16_t>(c);
        }
    }
    std::string bytes = little ? "\xFF\xFE" : "\xFE\xFF";
    for (char16_t u : units) {
        const char lo = static_cast<char>(u & 0xFF), hi = static_cast<char>(u >> 8);
        bytes += little ? lo : hi;
        bytes += little ? hi : lo;
    }
    return bytes;
}

// Configuration, model and XYZ files saved as UTF-16 ("Unicode" in Notepad)
// give the same outputs as the same files in UTF-8.
TEST(UserRuns, Utf16FilesAreReadAsText) {
    ProgramRunner reference;
    reference.makeModel("Models/" + kName, guideModel());
    reference.configure("Models", kName);
    ASSERT_EQ(reference.run(QV_ORVANE_PATH).exitCode, 0);
    ASSERT_EQ(reference.run(QV_TELMARK_PATH).exitCode, 0);
    reference.writeFile("water.xyz", kWater);
    ASSERT_EQ(reference.run(QV_MAKEMODEL_PATH, {}, {"water.xyz", "Water"}).exitCode, 0);
    for (bool little : {true, false}) {
        SCOPED_TRACE(little ? "UTF-16 LE" : "UTF-16 BE");
        ProgramRunner runner;
        std::map<std::string, std::string> files;
        for (const auto& [name, content] : guideModel()) files[name] = utf16(content, little);
        runner.makeModel("Models/" + kName, files);
        runner.writeMolecules(utf16("'C:\\Models\\'\r\n", little));
        runner.writeToCalculate(utf16("'" + kName + "'\r\n", little));
        const RunResult orvane = runner.run(QV_ORVANE_PATH);
        EXPECT_EQ(orvane.exitCode, 0) << orvane.err;
        const RunResult telmark = runner.run(QV_TELMARK_PATH);
        EXPECT_EQ(telmark.exitCode, 0) << telmark.err;
        for (const char* output : {"Symmetry.txt", "Cmatrix.txt", "InfTable.txt", "Ts.txt"})
            EXPECT_EQ(runner.readFile("Models/" + kName + "/" + output),
                      reference.readFile("Models/" + kName + "/" + output))
                << output;
        runner.writeFile("water.xyz", utf16(kWater, little));
        const RunResult made = runner.run(QV_MAKEMODEL_PATH, {}, {"water.xyz", "Water"});
        EXPECT_EQ(made.exitCode, 0) << made.err;
        EXPECT_EQ(runner.readFile("Water/AtomCoords.txt"), reference.readFile("Water/AtomCoords.txt"));
    }
}

// ---------------------------------------------------------------- Windows argument forms

#ifdef _WIN32
// "/?" is --help; the quote left by "C:\Models\H2CO\" (the backslash escapes
// the closing quote) is dropped; a \\?\ path names the same directory.
TEST(UserRuns, WindowsArgumentForms) {
    ProgramRunner runner;
    runner.makeModel("Work/H2CO", guideModel());
    for (const char* program : {QV_ORVANE_PATH, QV_TELMARK_PATH, QV_MAKEMODEL_PATH}) {
        SCOPED_TRACE(program);
        const RunResult help = runner.run(program, "Work", {"/?"});
        EXPECT_EQ(help.exitCode, 0);
        EXPECT_EQ(help.out.rfind("Usage: " + nameOf(program), 0), 0u) << help.out;
    }
    // The test drive takes every drive letter for its own root: a relative
    // path stands for C:\Models\H2CO\ here.
    const RunResult quoted = runner.run(QV_ORVANE_PATH, "Work", {"H2CO\""});
    EXPECT_EQ(quoted.exitCode, 0) << quoted.err;
    const RunResult longForm = runner.run(QV_TELMARK_PATH, "Work", {"\\\\?\\" + runner.path("Work/H2CO")});
    EXPECT_EQ(longForm.exitCode, 0) << longForm.err;
    EXPECT_TRUE(runner.exists("Work/H2CO/Ts.txt"));
}

// An output held open by another program (without sharing) is kept, and the
// lines for people say why.
TEST(UserRuns, OutputHeldOpenSaysSo) {
    ProgramRunner runner;
    runner.makeModel("Work/H2CO", guideModel());
    ASSERT_EQ(runner.run(QV_ORVANE_PATH, "Work", {"H2CO"}).exitCode, 0);
    const std::string symmetry = runner.path("Work/H2CO/Symmetry.txt");
    const auto before = readText(symmetry);
    HANDLE held = CreateFileW(qv::test::fsPath(symmetry).wstring().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    const RunResult run = runner.run(QV_ORVANE_PATH, "Work", {"H2CO", "--no-viewer"});
    CloseHandle(held);
    EXPECT_EQ(run.exitCode, 1);
    const auto errors = runner.readFile("Work/H2CO/Errors.txt");
    ASSERT_TRUE(errors) << run.err;
    EXPECT_EQ(qv::test::systemLines(*errors).find("Symmetry.txt") != std::string::npos, true) << *errors;
    EXPECT_TRUE(contains(qv::test::explanationLines(*errors), "held open by another program")) << *errors;
    EXPECT_EQ(readText(symmetry), before);
}

// "C:H2CO" is H2CO in the current directory of drive C:, as Windows means
// it, not C:\H2CO. Run on the real drive (no test drive).
TEST(UserRuns, DriveRelativeDirectory) {
    ProgramRunner runner;
    runner.makeModel("Work/H2CO", guideModel());
    runner.setVariable("QUENVALDRIX_DRIVE", "");
    const std::string work = runner.path("Work");
    ASSERT_TRUE(work.size() > 2 && work[1] == ':') << work;
    const RunResult run = runner.run(QV_ORVANE_PATH, "Work", {work.substr(0, 2) + "H2CO"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(runner.exists("Work/H2CO/Cmatrix.txt"));
}
#endif

}  // namespace
