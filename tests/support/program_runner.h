// Test harness for whole-program runs: a fresh temporary drive root with the
// configuration directory, model directories, a stub viewer first on PATH, and
// a child-process runner that captures the console and the viewer calls.
// Everything is removed when the runner is destroyed.
// On Windows the stub viewer is a real program (stub_viewer.exe copied as
// Notepad.exe), the programs are started with CreateProcessW, and paths use
// backslashes; all texts are UTF-8.
#pragma once
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::test {

// One start of the stub "Notepad.exe": the directory it ran in, its arguments
// and the full path of the program that ran.
struct ViewerCall {
    std::string directory;
    std::string arguments;
    std::string program;
};

struct RunResult {
    int exitCode = -1;    // exit status, or -1 when ended by a signal
    int signal = 0;       // the signal that ended it, 0 when it exited
    std::string out;      // standard output
    std::string err;      // standard error
    std::vector<ViewerCall> viewerCalls;
};

#ifdef _WIN32
inline constexpr char kPathListSeparator = ';';
#else
inline constexpr char kPathListSeparator = ':';
#endif

class ProgramRunner {
public:
    ProgramRunner();
    ~ProgramRunner();
    ProgramRunner(const ProgramRunner&) = delete;
    ProgramRunner& operator=(const ProgramRunner&) = delete;

    // Absolute path of the drive root (symbolic links resolved).
    const std::string& root() const { return root_; }
    // Absolute path of an entry below the drive root ("Models/CH4"; '/' is
    // turned into the platform's separator).
    std::string path(std::string_view relative) const;

    // Raw contents of the two configuration files (written as given).
    void writeMolecules(std::string_view content);
    void writeToCalculate(std::string_view content);
    void removeConfiguration(std::string_view fileName);  // "Molecules.ini" / "ToCalculate.ini"
    // Points the configuration at <root>/<modelsDir>/<model>: writes
    // 'C:\modelsDir\' and 'model' (quoted, backslashes for slashes).
    void configure(std::string_view modelsDir, std::string_view model);

    // Creates a directory below the root holding these files (name -> content).
    // Returns its absolute path.
    std::string makeModel(std::string_view relativeDir, const std::map<std::string, std::string>& files = {});
    // Copies a directory (recursively) to a directory below the root.
    std::string copyModel(std::string_view relativeDir, const std::string& sourceDir);
    void writeFile(std::string_view relative, std::string_view content);
    void makeDirectory(std::string_view relative);

    std::optional<std::string> readFile(std::string_view relative) const;
    bool exists(std::string_view relative) const;
    // Names of the entries of a directory below the root, sorted.
    std::vector<std::string> listDirectory(std::string_view relative) const;

    // Runs a program in `startDir` (below the root; empty: the root) with
    // QUENVALDRIX_DRIVE set to the root and the stub viewer first on PATH.
    RunResult run(const std::string& program, std::string_view startDir = {},
                  const std::vector<std::string>& arguments = {});

    // The temporary folder of later runs (TMPDIR, TEMP and TMP point there):
    // an empty directory outside the root.
    std::string temporaryDirectory() const;

    // An environment variable for later runs (QUENVALDRIX_NO_VIEWER is unset
    // unless given here).
    void setVariable(const std::string& name, const std::string& value) { variables_[name] = value; }

    // Entries put before the stub viewer's directory on PATH for later runs
    // (for example ":." to try an empty and a relative entry; the separator
    // is kPathListSeparator).
    void prependPath(std::string entries) { pathPrefix_ = std::move(entries); }

    // A file-size limit in bytes (RLIMIT_FSIZE) for later runs, with the
    // file-size signal at its default action (ending the process) in the
    // child; nothing: no limit set.
    void limitFileSize(std::optional<unsigned long> bytes) { fileSizeLimit_ = bytes; }

    // For later runs: the start directory (which must then be empty) is
    // removed once the child has made it current, so the program starts
    // without a current directory. POSIX only, as is limitFileSize: Windows
    // has neither a file-size limit nor a removable current directory.
    void removeStartDirectory(bool remove) { removeStartDirectory_ = remove; }

#ifdef _WIN32
    // Maps a free drive letter to the drive root for later runs, which then
    // start on that drive ("Q:\\<startDir>") without QUENVALDRIX_DRIVE: the
    // programs find the configuration on the real drive of their current
    // directory. Returns the drive ("Q:"), or nothing when no letter could
    // be mapped. The mapping ends with the runner.
    std::optional<std::string> mapDriveLetter();
#endif

private:
    std::string drive_;  // a mapped drive letter ("Q:"), or empty
    std::optional<unsigned long> fileSizeLimit_;
    bool removeStartDirectory_ = false;
    std::string pathPrefix_;
    std::map<std::string, std::string> variables_;
    std::string root_;      // the drive root
    std::string scratch_;   // outside the root: captured output, viewer record, stub viewer
};

}  // namespace qv::test
