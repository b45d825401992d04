/*
 * Turns the program's arguments into a CommandLine and acts on it. parseCommandLine only
 * classifies the arguments. runCommandLine then prints help, the version or a usage error, or
 * enters the model directory and calls the program's main function with the model source and the
 * viewer choice. A usage problem goes to standard error, followed by the full usage, with exit
 * status 2.
 */
#include "common/command_line.h"

#include "common/platform.h"
#include "common/version.h"

namespace qv {

CommandLine parseCommandLine(const std::vector<std::string_view>& arguments) {
    CommandLine line;
    // Sets the action and the problem on line and returns a copy, so each error path ends parsing
    // with one return.
    const auto usageError = [&line](std::string problem) {
        line.action = CommandLine::Action::UsageError;
        line.problem = std::move(problem);
        return line;
    };
    std::vector<std::string_view> directories;
    bool optionsEnded = false;
    for (std::string_view argument : arguments) {
        // An argument is an option only if it is longer than one character, starts with '-' and
        // follows no "--". A lone "-", and anything after "--" (a second "--" included), is a
        // directory.
        if (!optionsEnded && argument.size() > 1 && argument[0] == '-') {
            if (argument == "--") {
                optionsEnded = true;
            } else if (argument == "--no-viewer") {
                line.viewer = Viewer::Skip;
            } else if (argument == "--help" || argument == "--version") {
                // --help and --version must stand alone, so "--no-viewer --version" is a usage
                // error.
                if (arguments.size() != 1) return usageError(std::string(argument) + " takes no other argument");
                line.action = argument == "--help" ? CommandLine::Action::Help : CommandLine::Action::Version;
                return line;
            } else {
                return usageError("unknown option " + std::string(argument));
            }
        } else {
            directories.push_back(argument);
        }
    }
    // Directories are gathered through the whole loop, so an option may follow one, as in "dir
    // --no-viewer". Two directories are refused only here.
    if (directories.size() > 1) return usageError("only one model directory can be given");
    if (optionsEnded && directories.empty()) return usageError("a model directory must follow --");
    if (!directories.empty()) line.modelDirectory = std::string(directories.front());
    return line;
}

std::string usageText(const ProgramName& program) {
    const std::string name(program.name);
    return "Usage: " + name + " [--no-viewer] [MODEL-DIRECTORY]\n" +
           "       " + name + " --help | --version\n" +
           "\n" + std::string(program.purpose) + "\n" +
           "\n"
           "Without an argument the model named by Molecules.ini and ToCalculate.ini\n"
           "in \\Quenvaldrix\\Config\\ of the current drive is processed. With a model\n"
           "directory (absolute or relative to the current directory) that directory\n"
           "is processed and the configuration files are not read. Put -- before a\n"
           "directory whose name begins with '-'.\n"
           "\n"
           "--no-viewer (or QUENVALDRIX_NO_VIEWER=1 in the environment): a failure\n"
           "is reported as always but Notepad.exe is not started; for batches.\n"
           "\n"
           "Outputs and Errors.txt are written in the model directory.\n"
           "Exit status: 0 success, 1 failure told in Errors.txt, 2 bad arguments,\n"
           "3 floating-point fault.\n"
           "User guide: the README and the docs folder of the package; on Windows\n"
           "start with QUICKSTART.txt.\n";
}

namespace {

// Calls writeLine once per '\n'-separated piece. A final newline leaves an empty rest that ends
// the loop, so "a\nb\n" gives "a" and "b" and no empty third line.
void writeLines(void (*writeLine)(std::string_view), std::string_view text) {
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        writeLine(text.substr(0, end));
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
}

int usageError(const ProgramName& program, const std::string& problem) {
    platform::writeDiagnosticLine(std::string(program.name) + ": " + problem);
    writeLines(platform::writeDiagnosticLine, usageText(program));
    return kUsageExitStatus;
}

}  // namespace

int runCommandLine(const ProgramName& program, int argc, const char* const* argv,
                   int (*programMain)(ModelSource, Viewer)) {
    const std::vector<std::string> given = platform::programArguments(argc, argv);
    // The views point into given, which lives until return. The parsed directory is copied into
    // its own std::string.
    const std::vector<std::string_view> arguments(given.begin(), given.end());
    const CommandLine line = parseCommandLine(arguments);
    switch (line.action) {
        case CommandLine::Action::Help:
            writeLines(platform::writeConsoleLine, usageText(program));
            return 0;
        case CommandLine::Action::Version:
            platform::writeConsoleLine(std::string(program.name) + " " + std::string(kVersion));
            return 0;
        case CommandLine::Action::UsageError:
            return usageError(program, line.problem);
        case CommandLine::Action::Run:
            break;
    }
    // Without a directory argument the working directory stays as it is, and the program finds its
    // model through the configuration files.
    if (!line.modelDirectory) return programMain(ModelSource::Configuration, line.viewer);
    // A directory that cannot be entered has no place for Errors.txt: the
    // argument is wrong, and nothing is written anywhere.
    if (!platform::changeDirectory(*line.modelDirectory)) {
        platform::writeDiagnosticLine(std::string(program.name) + ": cannot enter model directory " +
                                      *line.modelDirectory + " (no such directory, or not allowed)");
        return kUsageExitStatus;
    }
    return programMain(ModelSource::CurrentDirectory, line.viewer);
}

}  // namespace qv
