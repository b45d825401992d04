// Command line shared by both programs. Without arguments a program runs as
// it always has, on the model the configuration files name. Arguments:
//   --help           usage on stdout, exit 0
//   --version        one line with the package version, exit 0
//   [--] DIRECTORY   process that model directory; the configuration files
//                    are not read (use -- before a directory whose name
//                    begins with '-')
//   --no-viewer      a failure does not start the viewer (batches); so does
//                    QUENVALDRIX_NO_VIEWER=1 in the environment
// Anything else is a usage error: the usage on stderr, exit 2. None of
// --help, --version or a usage error reads or writes a file.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/runframe.h"

namespace qv {

// Exit status of a bad command line.
inline constexpr int kUsageExitStatus = 2;

// Where a run finds its model.
enum class ModelSource {
    Configuration,     // Molecules.ini and ToCalculate.ini name it (start-up)
    CurrentDirectory,  // the model directory of the command line, already current
};

struct CommandLine {
    enum class Action { Run, Help, Version, UsageError };
    Action action = Action::Run;
    std::optional<std::string> modelDirectory;  // Run: the directory argument, if any
    Viewer viewer = Viewer::Show;                // Run: Skip with --no-viewer
    std::string problem;                         // UsageError: what was wrong
};

// Parses the arguments after the program name. Reads nothing.
CommandLine parseCommandLine(const std::vector<std::string_view>& arguments);

// What the usage names: the program and what it does, in one line.
struct ProgramName {
    std::string_view name;     // "Orvane"
    std::string_view purpose;  // "Symmetry analyzer: ..."
};

// The usage text, lines ending in '\n'.
std::string usageText(const ProgramName& program);

// A program's entry: takes the arguments from the platform (UTF-8), parses them, answers --help, --version and
// usage errors, changes to a model directory that was given (a directory that
// cannot be entered is a usage error) and otherwise returns the exit status
// of `programMain`.
int runCommandLine(const ProgramName& program, int argc, const char* const* argv,
                   int (*programMain)(ModelSource, Viewer));

}  // namespace qv
