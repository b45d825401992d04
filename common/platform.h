// Platform layer: the only code that touches the operating system.
// One implementation per platform, and the build compiles exactly one:
// platform_posix.cpp or platform_windows.cpp.
//
// Paths are UTF-8 texts. On Windows, a path whose bytes are not valid UTF-8
// is taken in the system's ANSI code page (files written by older editors).
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qv::platform {

// The program's arguments after its name, in UTF-8. POSIX passes argv
// through. Windows reads the wide command line (so names outside the ANSI
// code page arrive whole) and applies its users' conventions: "/?" is
// "--help", and a trailing quote left by a quoted path ending in a backslash
// ("C:\Models\H2CO\" arrives as C:\Models\H2CO") is dropped.
std::vector<std::string> programArguments(int argc, const char* const* argv);

// The value of an environment variable, in UTF-8; nothing when it is unset.
std::optional<std::string> environmentVariable(std::string_view name);

// The folder for files that have no other place: TEMP or TMP on Windows,
// TMPDIR or /tmp on POSIX; full path, no trailing separator.
std::string temporaryDirectory();

// The full current working directory, or nothing when it cannot be queried.
std::optional<std::string> currentDirectory();

// The drive text of the current directory, as the configuration paths use it
// ("C:"); nothing when the current directory cannot be queried. Every drive
// text maps to the drive root (see translatePath).
std::optional<std::string> currentDrive();

// The one translation of every path the programs open or change to.
// A leading drive letter and colon ("C:") or a leading backslash means the
// drive root: the directory $QUENVALDRIX_DRIVE when it is set and not empty
// (tests use it); otherwise "/" on POSIX, and on Windows the path stays as it
// is (a real drive). Anything else is relative to the current directory.
// POSIX: backslashes become '/', a leading '/' is an absolute path.
std::string translatePath(std::string_view path);

// The full path of `name` in the current directory, as the user would type
// it; `name` itself when the current directory cannot be queried.
std::string pathInCurrentDirectory(std::string_view name);

// Changes the working directory (path translated first).
bool changeDirectory(std::string_view path);

enum class FileKind { Missing, Regular, Other };  // Other: directory, link, device...

// Kind of the entry of that name, without following a symbolic link.
FileKind fileKind(std::string_view path);

// The whole content of a regular file, or nothing when it cannot be read
// (missing, not a regular file, unreadable).
std::optional<std::string> readFile(std::string_view path);

// Whether a new file of that name could be written: either it is missing or it
// is a regular, writable file (not a link, not a directory).
bool canWrite(std::string_view path);

// Why a file of that name cannot be written, for people: "the file is
// read-only", "the file is hidden or a system file", "a directory has that
// name", "the folder does not allow new files"...; empty when no cause is seen.
std::string writeProblem(std::string_view path);

// Writes a file as a whole: the content goes to a temporary file in the same
// directory which replaces the target by rename, so a failure never leaves a
// truncated file where a complete one stood. Returns false on any failure
// (the target is then unchanged).
// The one replace policy of every program: open refuses a target that is not
// an ordinary file (a symbolic link, a directory, a device, a read-only file;
// on Windows also a hidden or system file), and commit checks again just
// before the replace. A link is never written through, nor replaced.
class AtomicFile {
public:
    AtomicFile() = default;
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;
    AtomicFile(AtomicFile&& other) noexcept;
    AtomicFile& operator=(AtomicFile&& other) noexcept;
    ~AtomicFile();  // abandons an uncommitted file

    bool open(std::string_view path);
    bool write(std::string_view text);
    bool commit();   // flush, close, rename over the target
    void abandon();  // remove the temporary file
    bool isOpen() const { return handle_ != -1; }
    // Why the last open, write or commit failed, for people ("the disk is
    // full", "the file is read-only"); empty when unknown.
    std::string failureCause() const;

private:
    std::intptr_t handle_ = -1;  // file descriptor or Windows handle; -1: none
    std::string target_;
    std::string temp_;
    bool failed_ = false;
    unsigned long error_ = 0;  // the system's error code of the last failure; 0: none
    std::string refusal_;      // why the target itself was refused; empty: it was not
};

// Renames a regular file within its directory, replacing an ordinary file of
// the new name; false when it cannot be renamed.
bool renameFile(std::string_view from, std::string_view to);

// Creates a new directory; false when it exists already or cannot be made.
bool createDirectory(std::string_view path);

// Removes a directory that is empty; false when it cannot be removed.
bool removeEmptyDirectory(std::string_view path);

// Deletes the file if it is an ordinary (regular, writable) file; leaves
// read-only, hidden and system files, links, directories and the like alone.
void deleteOrdinaryFile(std::string_view path);

// Starts the viewer "Notepad.exe" on `file` and waits until it ends. `file`
// is "Errors.txt" in the current directory or a full path. The viewer is
// searched along PATH only, never in the current directory. On Windows a
// current directory too long for a process to start in is replaced by the
// viewer's own folder, and the file then named by its full path. Whether the
// viewer could be started is ignored.
void runViewer(std::string_view file);

// Opens a file with the desktop's default program (a web page in the
// browser) and returns at once: xdg-open found along PATH on POSIX, the
// shell's "open" on Windows. False when it could not be started.
bool openWithDefaultProgram(std::string_view path);

// Writes one line (text + CR LF) to the standard output.
void writeConsoleLine(std::string_view text);

// Writes one line to the standard error: a message that could not be written
// to its file, or a line for people. Ends with LF on POSIX. On Windows both
// outputs write to a console as wide text (any character shows), and
// otherwise UTF-8 with CR LF, like every file the programs write.
void writeDiagnosticLine(std::string_view text);

// Ignores the file-size limit signal (SIGXFSZ), so that a write beyond the
// limit fails like any other failed write instead of ending the process.
// Windows has no such signal: nothing to do there.
void ignoreFileSizeSignal();

// Unmasks invalid-operation, division-by-zero and overflow traps; a fault ends
// the program at once with a one-line message on stderr and exit status 3
// (on Windows also without a crash dialog or a debugger).
void enableFloatingPointTraps();

// Moving hands the open file over; the moved-from object holds none.
inline AtomicFile::AtomicFile(AtomicFile&& other) noexcept
    : handle_(other.handle_), target_(std::move(other.target_)), temp_(std::move(other.temp_)), failed_(other.failed_),
      error_(other.error_), refusal_(std::move(other.refusal_)) {
    other.handle_ = -1;
    other.temp_.clear();
}

inline AtomicFile& AtomicFile::operator=(AtomicFile&& other) noexcept {
    if (this != &other) {
        abandon();
        handle_ = other.handle_;
        target_ = std::move(other.target_);
        temp_ = std::move(other.temp_);
        failed_ = other.failed_;
        error_ = other.error_;
        refusal_ = std::move(other.refusal_);
        other.handle_ = -1;
        other.temp_.clear();
    }
    return *this;
}

}  // namespace qv::platform
