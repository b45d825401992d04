// The command line of both programs: the parser, then whole runs with --help,
// --version, a model directory and bad arguments, each in a fresh drive root
// that also holds a configured model the run must not touch.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/command_line.h"
#include "common/version.h"
#include "tests/support/guide_examples.h"
#include "tests/support/program_runner.h"

namespace {

namespace fs = std::filesystem;
using qv::CommandLine;
using qv::test::ProgramRunner;
using qv::test::RunResult;
using Action = CommandLine::Action;

// ---------------------------------------------------------------- parser

struct ParseCase {
    const char* name;
    std::vector<std::string_view> arguments;
    Action action;
    std::optional<std::string> directory;
};

void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }

class Parse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(Parse, ArgumentsGiveTheirAction) {
    const CommandLine line = qv::parseCommandLine(GetParam().arguments);
    EXPECT_EQ(line.action, GetParam().action);
    EXPECT_EQ(line.modelDirectory, GetParam().directory);
    EXPECT_EQ(line.problem.empty(), GetParam().action != Action::UsageError);
    const bool noViewer = std::string_view(GetParam().name).find("no_viewer") != std::string_view::npos;
    if (line.action == Action::Run) {
        EXPECT_EQ(line.viewer == qv::Viewer::Skip, noViewer);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Parse,
    ::testing::Values(ParseCase{"none", {}, Action::Run, std::nullopt},
                      ParseCase{"help", {"--help"}, Action::Help, std::nullopt},
                      ParseCase{"version", {"--version"}, Action::Version, std::nullopt},
                      ParseCase{"directory", {"Models/H2CO"}, Action::Run, "Models/H2CO"},
                      ParseCase{"no_viewer", {"--no-viewer"}, Action::Run, std::nullopt},
                      ParseCase{"no_viewer_and_directory", {"--no-viewer", "Models/H2CO"}, Action::Run, "Models/H2CO"},
                      ParseCase{"help_and_no_viewer", {"--help", "--no-viewer"}, Action::UsageError, std::nullopt},
                      ParseCase{"drive_form_directory", {"C:\\Models\\H2CO"}, Action::Run, "C:\\Models\\H2CO"},
                      ParseCase{"single_dash_is_a_directory", {"-"}, Action::Run, "-"},
                      ParseCase{"dash_directory_after_end_of_options", {"--", "-H2CO"}, Action::Run, "-H2CO"},
                      ParseCase{"help_as_directory_after_end_of_options", {"--", "--help"}, Action::Run, "--help"},
                      ParseCase{"dash_directory_without_end_of_options", {"-H2CO"}, Action::UsageError,
                                std::nullopt},
                      ParseCase{"unknown_option", {"--verbose"}, Action::UsageError, std::nullopt},
                      ParseCase{"two_directories", {"A", "B"}, Action::UsageError, std::nullopt},
                      ParseCase{"help_and_directory", {"--help", "A"}, Action::UsageError, std::nullopt},
                      ParseCase{"directory_and_version", {"A", "--version"}, Action::UsageError, std::nullopt},
                      ParseCase{"end_of_options_alone", {"--"}, Action::UsageError, std::nullopt},
                      ParseCase{"end_of_options_then_two", {"--", "A", "B"}, Action::UsageError, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- runs

const char* const kPrograms[] = {QV_ORVANE_PATH, QV_TELMARK_PATH};

// The program's own name, without the .exe of Windows.
std::string nameOf(const std::string& path) { return fs::path(path).stem().string(); }

std::map<std::string, std::string> guideModel() {
    const auto pages = qv::test::guidePages();
    return qv::test::guideModel(qv::test::guideExamples(pages), qv::test::guideModelMarkers(pages), "H2CO");
}

// Every file below a directory with its content.
std::map<std::string, std::string> snapshot(const std::string& dir) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        std::string content = "<dir>";
        if (entry.is_regular_file()) {
            std::ifstream in(entry.path(), std::ios::binary);
            std::ostringstream text;
            text << in.rdbuf();
            content = text.str();
        }
        files[fs::relative(entry.path(), dir).string()] = content;
    }
    return files;
}

// A drive root with a configured model (Models/configured) and a model
// directory (Work/H2CO) for the argument; the start directory is Work.
struct Drive {
    ProgramRunner runner;
    std::string modelDir;
    Drive() {
        runner.makeModel("Models/configured", guideModel());
        runner.configure("Models", "configured");
        modelDir = runner.makeModel("Work/H2CO", guideModel());
    }
    RunResult run(const char* program, const std::vector<std::string>& arguments) {
        return runner.run(program, "Work", arguments);
    }
};

TEST(CommandLine, HelpAndVersionAnswerOnStdoutAndTouchNothing) {
    for (const char* program : kPrograms) {
        SCOPED_TRACE(program);
        Drive drive;
        const auto before = snapshot(drive.runner.root());

        const RunResult help = drive.run(program, {"--help"});
        EXPECT_EQ(help.exitCode, 0);
        EXPECT_EQ(help.out.rfind("Usage: " + nameOf(program) + " [--no-viewer] [MODEL-DIRECTORY]\r\n", 0), 0u) << help.out;
        EXPECT_EQ(help.err, "");

        const RunResult version = drive.run(program, {"--version"});
        EXPECT_EQ(version.exitCode, 0);
        EXPECT_EQ(version.out, nameOf(program) + " " + std::string(qv::kVersion) + "\r\n");
        EXPECT_EQ(version.err, "");

        for (const RunResult* r : {&help, &version}) EXPECT_TRUE(r->viewerCalls.empty());
        EXPECT_EQ(snapshot(drive.runner.root()), before);
    }
}

TEST(CommandLine, BadArgumentsGiveUsageOnStderrStatusTwoAndTouchNothing) {
    const std::vector<std::vector<std::string>> cases = {
        {"--verbose"}, {"-h"}, {"H2CO", "H2CO"}, {"--help", "H2CO"}, {"--"}, {"-H2CO"}};
    for (const char* program : kPrograms) {
        Drive drive;
        const auto before = snapshot(drive.runner.root());
        for (const auto& arguments : cases) {
            SCOPED_TRACE(std::string(program) + " " + arguments.front());
            const RunResult run = drive.run(program, arguments);
            EXPECT_EQ(run.exitCode, qv::kUsageExitStatus);
            EXPECT_EQ(run.out, "");
            EXPECT_EQ(run.err.rfind(nameOf(program) + ": ", 0), 0u) << run.err;
            EXPECT_NE(run.err.find("Usage: " + nameOf(program)), std::string::npos) << run.err;
            EXPECT_TRUE(run.viewerCalls.empty());
        }
        EXPECT_EQ(snapshot(drive.runner.root()), before);
    }
}

// A directory that does not exist (or is a file) has no place for Errors.txt:
// status 2, one line on stderr, nothing written anywhere, no viewer.
TEST(CommandLine, DirectoryThatCannotBeEnteredIsABadArgument) {
    for (const char* program : kPrograms) {
        Drive drive;
        drive.runner.writeFile("Work/plain.txt", "not a directory\n");
        const auto before = snapshot(drive.runner.root());
        for (const std::string& dir : {std::string("Missing"), drive.runner.path("Work/plain.txt"), std::string()}) {
            SCOPED_TRACE(std::string(program) + " '" + dir + "'");
            const RunResult run = drive.run(program, {dir});
            EXPECT_EQ(run.exitCode, qv::kUsageExitStatus);
            EXPECT_EQ(run.out, "");
            EXPECT_NE(run.err.find(nameOf(program) + ": cannot enter model directory " + dir), std::string::npos)
                << run.err;
            EXPECT_TRUE(run.viewerCalls.empty());
        }
        EXPECT_EQ(snapshot(drive.runner.root()), before);
    }
}

// The directory argument, relative to the start directory, absolute, in the
// drive form, or after -- when its name begins with '-': the configuration
// files are not read (here they are removed) and the configured model is
// left alone; outputs go to the directory given.
TEST(CommandLine, ModelDirectoryArgumentIsProcessedWithoutTheConfiguration) {
    struct Form {
        const char* name;
        std::string dir;                  // directory below the root
        std::vector<std::string> before;  // arguments before the directory
        std::string argument;             // "" : the absolute path
    };
    const std::vector<Form> forms = {
        {"relative", "Work/H2CO", {}, "H2CO"},
#ifndef _WIN32
        // On Windows an absolute path starts with a drive letter, which the
        // test drive takes for its own root: the drive form below is that case.
        {"absolute", "Work/H2CO", {}, ""},
#endif
        {"drive_form", "Work/H2CO", {}, "C:\\Work\\H2CO"},
        {"dash_name", "Work/-H2CO", {"--"}, "-H2CO"},
    };
    for (const Form& form : forms) {
        SCOPED_TRACE(form.name);
        Drive drive;
        drive.runner.makeModel(form.dir, guideModel());
        drive.runner.removeConfiguration("Molecules.ini");
        drive.runner.removeConfiguration("ToCalculate.ini");
        const auto configured = snapshot(drive.runner.path("Models"));
        std::vector<std::string> arguments = form.before;
        arguments.push_back(form.argument.empty() ? drive.runner.path(form.dir) : form.argument);

        const RunResult orvane = drive.run(QV_ORVANE_PATH, arguments);
        EXPECT_EQ(orvane.exitCode, 0) << orvane.err;
        EXPECT_EQ(orvane.out, "");
        const RunResult telmark = drive.run(QV_TELMARK_PATH, arguments);
        EXPECT_EQ(telmark.exitCode, 0) << telmark.err;
        EXPECT_EQ(telmark.out, "Stop - Program terminated.\r\n");

        for (const char* output : {"Symmetry.txt", "Cmatrix.txt", "Ts.txt"})
            EXPECT_TRUE(drive.runner.exists(form.dir + "/" + output)) << output;
        EXPECT_FALSE(drive.runner.exists("Work/Errors.txt"));
        EXPECT_EQ(snapshot(drive.runner.path("Models")), configured);
    }
}

// A failure with a directory argument is told as always: Errors.txt in that
// directory, the viewer started there, the stop line, status 1.
TEST(CommandLine, FailureInTheModelDirectoryIsReportedThere) {
    for (const char* program : kPrograms) {
        SCOPED_TRACE(program);
        Drive drive;
        drive.runner.writeFile("Work/H2CO/AtomMasses.txt", "12.011\n");
        const RunResult run = drive.run(program, {"H2CO"});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.out, "Stop - Program terminated.\r\n");
        const auto errors = drive.runner.readFile("Work/H2CO/Errors.txt");
        ASSERT_TRUE(errors);
        // Telmark stops at the seven-value InfTable.txt first.
        const std::string expected = std::string(program) == QV_ORVANE_PATH ? " Error reading file AtomMasses.txt\r\n"
                                                                             : " Error reading file InfTable.txt\r\n";
        EXPECT_EQ(errors->substr(0, expected.size()), expected);
        ASSERT_EQ(run.viewerCalls.size(), 1u);
        EXPECT_EQ(run.viewerCalls[0].directory, drive.runner.path("Work/H2CO"));
        EXPECT_EQ(run.viewerCalls[0].arguments, "Errors.txt");
        EXPECT_FALSE(drive.runner.exists("Work/Errors.txt"));
        EXPECT_FALSE(drive.runner.exists("Models/configured/Errors.txt"));
    }
}

// Without arguments nothing changes: the configured model is processed.
TEST(CommandLine, NoArgumentProcessesTheConfiguredModel) {
    Drive drive;
    EXPECT_EQ(drive.run(QV_ORVANE_PATH, {}).exitCode, 0);
    EXPECT_TRUE(drive.runner.exists("Models/configured/Cmatrix.txt"));
    EXPECT_FALSE(drive.runner.exists("Work/H2CO/Cmatrix.txt"));
}

}  // namespace
