// POSIX implementation of the platform layer.
#include "common/platform.h"

#include <cerrno>
#include <cfenv>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace qv::platform {

namespace {

constexpr int kFloatingPointFaultExit = 3;

// Loops because write may take fewer bytes than asked; an interrupted call (EINTR) is retried, and
// any other error returns false with errno left as write set it, which AtomicFile::write then
// records.
bool writeAll(int fd, std::string_view text) {
    while (!text.empty()) {
        ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Directory part of a slash-separated path, used for the temporary-file name and the folder write
// check: "a/b" gives "a", "/b" gives "/", "b" gives ".", and "a/" gives "a".
std::string directoryOf(const std::string& path) {
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// Writable as an ordinary file: the write permission is set (the read-only
// attribute is not) and the process may write it.
bool isWritableRegular(const std::string& path, const struct stat& st) {
    // access alone would let root write a file with no write bit; the mode test makes such a file
    // count as read-only for every user.
    return S_ISREG(st.st_mode) && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0 &&
           ::access(path.c_str(), W_OK) == 0;
}

// stat follows links, so a link to an executable regular file qualifies.
bool isExecutableFile(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

// argv[0] is skipped; each argument is taken byte for byte.
std::vector<std::string> programArguments(int argc, const char* const* argv) {
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
    return arguments;
}

// Unset gives nullopt; set but empty gives an empty string. The copy supplies the terminating NUL
// that getenv needs.
std::optional<std::string> environmentVariable(std::string_view name) {
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

std::string temporaryDirectory() {
    const char* dir = std::getenv("TMPDIR");
    // TMPDIR is used only when it is absolute; trailing slashes are then trimmed, keeping a lone
    // "/": "/var/tmp//" gives "/var/tmp".
    std::string path = dir != nullptr && dir[0] == '/' ? dir : "/tmp";
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

std::optional<std::string> currentDirectory() {
    std::vector<char> buffer(4096);
    for (;;) {
        if (::getcwd(buffer.data(), buffer.size()) != nullptr) return std::string(buffer.data());
        // The buffer doubles from 4096 up to 2 MiB; past that, or on any error other than ERANGE
        // (such as a removed directory), there is no result.
        if (errno != ERANGE || buffer.size() > (1u << 20)) return std::nullopt;
        buffer.resize(buffer.size() * 2);
    }
}

// Reports "C:" whenever the current directory can be read.
std::optional<std::string> currentDrive() {
    if (!currentDirectory()) return std::nullopt;
    return std::string("C:");
}

namespace {

// The current drive's root: $QUENVALDRIX_DRIVE, or "/" when unset or empty.
std::string driveRoot() {
    const char* root = std::getenv("QUENVALDRIX_DRIVE");
    if (root == nullptr || *root == '\0') return "/";
    return root;
}

}  // namespace

// A drive letter (any letter) or a leading backslash roots the path at driveRoot; every backslash
// becomes a slash. With QUENVALDRIX_DRIVE=/srv/d/, "C:\a\b" gives "/srv/d/a/b", "C:x" gives
// "/srv/d/x", "\\s\x" gives "/srv/d/s/x", and "C:" gives "/srv/d"; unset, "C:\a" gives "/a".
// Relative "a\b" becomes "a/b".
std::string translatePath(std::string_view path) {
    bool fromDriveRoot = false;
    if (path.size() >= 2 && path[1] == ':' &&
        ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'))) {
        fromDriveRoot = true;
        path.remove_prefix(2);
    } else if (!path.empty() && path[0] == '\\') {
        fromDriveRoot = true;
    }
    std::string rest(path);
    for (char& c : rest)
        if (c == '\\') c = '/';
    if (!fromDriveRoot) return rest;
    std::string root = driveRoot();
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    std::size_t skip = 0;
    while (skip < rest.size() && rest[skip] == '/') ++skip;
    rest.erase(0, skip);
    if (rest.empty()) return root;
    return root == "/" ? "/" + rest : root + "/" + rest;
}

bool changeDirectory(std::string_view path) {
    std::string target = translatePath(path);
    return !target.empty() && ::chdir(target.c_str()) == 0;
}

// lstat, so a symbolic link is Other even when it points to a regular file; any lstat failure
// reports Missing.
FileKind fileKind(std::string_view path) {
    std::string target = translatePath(path);
    struct stat st;
    if (target.empty() || ::lstat(target.c_str(), &st) != 0) return FileKind::Missing;
    return S_ISREG(st.st_mode) ? FileKind::Regular : FileKind::Other;
}

std::optional<std::string> readFile(std::string_view path) {
    std::string target = translatePath(path);
    if (target.empty()) return std::nullopt;
    // Non-blocking open, so that a FIFO of that name cannot hang the program.
    int fd = ::open(target.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    struct stat st;
    // fstat checks the object actually opened, so a directory, FIFO or device yields nothing.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    std::string content;
    // Read in 64 KiB chunks until end of file; a read error discards everything read so far.
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        content.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return content;
}

// A missing file (ENOENT) counts as writable, since it can be created; the folder is not checked
// here. Links, directories, read-only files and other lstat errors give false.
bool canWrite(std::string_view path) {
    std::string target = translatePath(path);
    if (target.empty()) return false;
    struct stat st;
    if (::lstat(target.c_str(), &st) != 0) return errno == ENOENT;
    return isWritableRegular(target, st);
}

// Returns an empty text when nothing is found. If the parent folder is missing, access fails with
// ENOENT and that reason is shown in brackets.
std::string writeProblem(std::string_view path) {
    std::string target = translatePath(path);
    struct stat st;
    if (target.empty()) return "the name is empty";
    if (::lstat(target.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return "a directory has that name";
        if (!S_ISREG(st.st_mode)) return "it is not an ordinary file (a link or a device)";
        if (!isWritableRegular(target, st)) return "the file is read-only";
    } else if (errno != ENOENT) {
        return std::strerror(errno);
    }
    const std::string dir = directoryOf(target);
    if (::access(dir.c_str(), W_OK) != 0) return "the folder does not allow new files (" + std::string(std::strerror(errno)) + ")";
    return {};
}

// ------------------------------------------------------------------ AtomicFile

AtomicFile::~AtomicFile() { abandon(); }

// Clears all state from an earlier use; abandon removes an unfinished temporary file. A refusal
// text is kept for failureCause.
bool AtomicFile::open(std::string_view path) {
    abandon();
    failed_ = false;
    error_ = 0;
    refusal_.clear();
    target_ = translatePath(path);
    if (target_.empty() || target_.back() == '/') return false;
    if (!canWrite(path)) {
        refusal_ = writeProblem(path);
        if (refusal_.empty()) refusal_ = "it is not an ordinary file";
        return false;
    }
    std::string dir = directoryOf(target_);
    std::string base = target_.substr(target_.rfind('/') == std::string::npos ? 0 : target_.rfind('/') + 1);
    // The temporary file lies beside the target, so rename stays on one file system: "/d/out.txt"
    // gives "/d/.out.txt.tmpXXXXXX", "/out.txt" gives "/.out.txt.tmpXXXXXX".
    std::string pattern = (dir == "/" ? std::string() : dir) + "/." + base + ".tmpXXXXXX";
    if (target_.find('/') == std::string::npos) pattern = "." + base + ".tmpXXXXXX";
    // mkstemp rewrites the X's in place, so it needs a writable, NUL-terminated copy.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int fd = ::mkstemp(name.data());
    if (fd < 0) {
        error_ = static_cast<unsigned long>(errno);
        return false;
    }
    // The new file gets the mode of the file it replaces, or the usual one.
    struct stat st;
    mode_t mode;
    // mkstemp creates the file with mode 0600; the mode is replaced below.
    if (::lstat(target_.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        mode = st.st_mode & 07777;
    } else {
        // The umask can only be read by setting it, so it is put back at once; a mask of 022 gives
        // 0644.
        mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    ::fchmod(fd, mode);
    handle_ = fd;
    temp_ = name.data();
    return true;
}

// After the first failure every later write is refused, so commit never installs a file with a
// gap.
bool AtomicFile::write(std::string_view text) {
    if (handle_ == -1 || failed_) return false;
    if (!writeAll(static_cast<int>(handle_), text)) {
        failed_ = true;
        error_ = static_cast<unsigned long>(errno);
    }
    return !failed_;
}

// Order matters: data is flushed to disk before rename makes it visible under the target name.
bool AtomicFile::commit() {
    if (handle_ == -1) return false;
    bool ok = !failed_;
    // Only the first failure's errno is kept, so failureCause reports the root cause.
    const auto fail = [&] {
        if (ok) error_ = static_cast<unsigned long>(errno);
        ok = false;
    };
    if (ok && ::fsync(static_cast<int>(handle_)) != 0) fail();
    // Closed even after a failure; handle_ = -1 keeps abandon from closing it again.
    if (::close(static_cast<int>(handle_)) != 0) fail();
    handle_ = -1;
    // Checked again just before the replace: the target may have become a
    // link or a read-only file since open.
    struct stat st;
    // A missing target skips this check.
    if (ok && ::lstat(target_.c_str(), &st) == 0 && !isWritableRegular(target_, st)) {
        refusal_ = writeProblem(target_);
        ok = false;
    }
    if (ok && ::rename(temp_.c_str(), target_.c_str()) != 0) fail();
    // On any failure the temporary file is removed and the target is left as it was.
    if (!ok) ::unlink(temp_.c_str());
    // Cleared so that a later abandon or the destructor unlinks nothing.
    temp_.clear();
    return ok;
}

// A refusal text takes precedence over error_; error_ 0 means no failure and gives an empty text.
std::string AtomicFile::failureCause() const {
    if (!refusal_.empty()) return refusal_;
    switch (error_) {
        case 0: return {};
        case ENOSPC:
        case EDQUOT: return "the disk is full";
        case EFBIG: return "the file would be larger than the system allows";
        case EROFS: return "the disk is read-only";
        case EACCES:
        case EPERM: return "the folder does not allow new files";
        default: return std::strerror(static_cast<int>(error_));
    }
}

// Can be called repeatedly: each step checks and resets its member.
void AtomicFile::abandon() {
    if (handle_ != -1) {
        ::close(static_cast<int>(handle_));
        handle_ = -1;
    }
    if (!temp_.empty()) {
        ::unlink(temp_.c_str());
        temp_.clear();
    }
}

// ------------------------------------------------------------------ files and processes

bool renameFile(std::string_view from, std::string_view to) {
    const std::string source = translatePath(from);
    const std::string target = translatePath(to);
    return !source.empty() && !target.empty() && ::rename(source.c_str(), target.c_str()) == 0;
}

// Only writable regular files are removed, never links (lstat) or read-only files; failures are
// ignored.
void deleteOrdinaryFile(std::string_view path) {
    std::string target = translatePath(path);
    struct stat st;
    if (target.empty() || ::lstat(target.c_str(), &st) != 0) return;
    if (isWritableRegular(target, st)) ::unlink(target.c_str());
}

void runViewer(std::string_view file) {
    static const char kViewer[] = "Notepad.exe";
    const char* path = std::getenv("PATH");
    if (path == nullptr) return;
    std::string program;
    std::string_view entries(path);
    while (program.empty()) {
        std::size_t colon = entries.find(':');
        std::string_view entry = entries.substr(0, colon);
        // Only absolute entries: an empty or relative entry would mean the
        // current (model) directory, where a planted program must not run.
        if (!entry.empty() && entry[0] == '/') {
            std::string candidate(entry);
            // "/usr/bin" gives "/usr/bin/Notepad.exe"; PATH entries are tried in order and the
            // first executable wins.
            if (candidate.back() != '/') candidate += '/';
            candidate += kViewer;
            if (isExecutableFile(candidate)) program = candidate;
        }
        if (colon == std::string_view::npos) break;
        entries.remove_prefix(colon + 1);
    }
    if (program.empty()) return;
    std::string arg(file);
    // Flushed before fork so buffered output is not written twice, once by the child's copy.
    std::fflush(nullptr);
    pid_t child = ::fork();
    if (child < 0) return;
    if (child == 0) {
        // execv does not search PATH, so the full path found above is what runs; _exit skips the
        // parent's atexit handlers and stdio buffers.
        char* argv[] = {const_cast<char*>(kViewer), arg.data(), nullptr};
        ::execv(program.c_str(), argv);
        ::_exit(127);
    }
    int status = 0;
    // Blocks until the viewer ends, retrying interrupted waits; its exit status is not used.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
}

// Returns true once the first child is reaped, whether or not xdg-open could be started.
bool openWithDefaultProgram(std::string_view path) {
    std::string file(path);
    std::fflush(nullptr);
    pid_t child = ::fork();
    if (child < 0) return false;
    if (child == 0) {
        // A grandchild runs the opener, so that no zombie stays behind.
        if (::fork() == 0) {
            char name[] = "xdg-open";
            char* argv[] = {name, file.data(), nullptr};
            ::execvp(name, argv);
        }
        ::_exit(0);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return true;
}

// The earlier stdio output is flushed first, so it appears before this direct write.
void writeConsoleLine(std::string_view text) {
    std::fflush(stdout);
    std::string line(text);
    line += "\r\n";
    writeAll(STDOUT_FILENO, line);
}

void writeDiagnosticLine(std::string_view text) {
    std::fflush(stderr);
    std::string line(text);
    line += '\n';
    writeAll(STDERR_FILENO, line);
}

namespace {

// Only write and _exit are used here, both async-signal-safe; si_code picks the message, and any
// other code gets the general one.
void onFloatingPointFault(int, siginfo_t* info, void*) {
    const char* what = "Floating-point fault: program ended\n";
    if (info != nullptr) {
        switch (info->si_code) {
        case FPE_FLTDIV: what = "Floating-point fault: division by zero; program ended\n"; break;
        case FPE_FLTINV: what = "Floating-point fault: invalid operation; program ended\n"; break;
        case FPE_FLTOVF: what = "Floating-point fault: overflow; program ended\n"; break;
        default: break;
        }
    }
    ssize_t ignored = ::write(STDERR_FILENO, what, std::strlen(what));
    (void)ignored;
    ::_exit(kFloatingPointFaultExit);
}

}  // namespace

// With SIGXFSZ ignored, going past the file size limit makes write fail with EFBIG, which
// failureCause reports, instead of ending the process.
void ignoreFileSizeSignal() { std::signal(SIGXFSZ, SIG_IGN); }

// The handler is installed before traps are enabled; feclearexcept drops flags raised earlier.
// Underflow and inexact results are not trapped.
void enableFloatingPointTraps() {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_sigaction = onFloatingPointFault;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGFPE, &action, nullptr);
    std::feclearexcept(FE_ALL_EXCEPT);
    feenableexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW);
}

}  // namespace qv::platform
