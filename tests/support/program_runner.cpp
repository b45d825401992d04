/*
 * Gives each test a throwaway drive root and a separate scratch directory, and runs a program as a
 * child process against them. The constructor builds both temporary trees, the configuration
 * directory and a stub viewer in scratch/bin. The file helpers resolve paths below the root
 * through path(). run() starts the child with its console redirected into scratch files, PATH led
 * by the stub's directory and the variables given through setVariable, then reads back the output
 * and the viewer's log. Settings such as the file-size limit or start-directory removal apply to
 * every later run, and the destructor unmaps any drive letter and deletes both trees.
 */
#include "tests/support/program_runner.h"

#include "tests/support/test_env.h"

#ifdef _WIN32
#include <windows.h>

#include <cwchar>
#include <cwctype>
#else
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace qv::test {

namespace {

// Creates any missing parent directories, then replaces the file with exactly these bytes. Binary
// mode means no newline translation. A failed open or write throws with the path.
void writeWhole(const fs::path& path, std::string_view content) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!out) throw std::runtime_error("cannot write " + pathText(path));
}

// Returns nothing when the path is not a regular file (missing, a directory, or an error from the
// status query), so callers can tell an absent file from an empty one. Otherwise it returns the
// whole content, read in binary.
std::optional<std::string> readWhole(const fs::path& path) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Each log line is split at its first and last '|': the directory before the first, the arguments
// between them, the program after the last. Because only the outer bars split, arguments that
// contain '|' stay whole. Example: "/d|a b|/s/bin/Notepad.exe" gives {"/d", "a b",
// "/s/bin/Notepad.exe"}. A line with one bar has no program, a line with none is all directory,
// and a missing log yields no calls.
std::vector<ViewerCall> readViewerCalls(const fs::path& log) {
    std::vector<ViewerCall> calls;
    std::istringstream lines(readWhole(log).value_or(""));
    for (std::string line; std::getline(lines, line);) {
        std::size_t first = line.find('|');
        std::size_t last = line.rfind('|');
        if (first == std::string::npos) {
            calls.push_back({line, "", ""});
        } else if (last == first) {
            calls.push_back({line.substr(0, first), line.substr(first + 1), ""});
        } else {
            calls.push_back({line.substr(0, first), line.substr(first + 1, last - first - 1), line.substr(last + 1)});
        }
    }
    return calls;
}

}  // namespace

// root_ and scratch_ are separate temporary directories, so captured output and the viewer log
// never appear in listings of the drive root. Quenvaldrix/Config is created here so that
// writeMolecules and configure can write into it at once.
ProgramRunner::ProgramRunner() {
    root_ = makeTempDirectory("qv-drive-");
    scratch_ = makeTempDirectory("qv-scratch-");
    fs::create_directories(fsPath(root_) / "Quenvaldrix" / "Config");
    fs::create_directories(fsPath(scratch_) / "bin");
    fs::create_directories(fsPath(scratch_) / "temp");
    // The stub viewer records where it ran, with what and as which program,
    // then ends at once.
    fs::path viewer = fsPath(scratch_) / "bin" / "Notepad.exe";
#ifdef _WIN32
    fs::copy_file(fsPath(QV_STUB_VIEWER_PATH), viewer);
#else
    // The POSIX stub is a shell script that appends one line per start to scratch/viewer-calls, in
    // the layout readViewerCalls splits: physical working directory, all arguments joined by
    // blanks, and $0. The scratch path is placed inside single quotes in the script.
    writeWhole(viewer, "#!/bin/sh\nprintf '%s|%s|%s\\n' \"$(pwd -P)\" \"$*\" \"$0\" >> '" + scratch_ +
                           "/viewer-calls'\n");
    // Execute permission lets the script be found through PATH and started as a program.
    fs::permissions(viewer, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
#endif
}

ProgramRunner::~ProgramRunner() {
#ifdef _WIN32
    // The mapped letter is removed before the tree it points to is deleted.
    if (!drive_.empty()) DefineDosDeviceW(DDD_REMOVE_DEFINITION, fsPath(drive_).wstring().c_str(), nullptr);
#endif
    std::error_code ec;
    // Read-only entries made by a test must not stop the removal.
    for (const std::string& dir : {root_, scratch_}) {
        for (auto it = fs::recursive_directory_iterator(fsPath(dir), ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
            // Links are skipped so that only entries inside the trees get their permissions
            // widened, not the targets of links. Errors go into ec rather than being thrown, since
            // an exception leaving a destructor would end the process.
            if (!it->is_symlink()) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
#ifdef _WIN32
            SetFileAttributesW(it->path().wstring().c_str(), FILE_ATTRIBUTE_NORMAL);
#endif
        }
        // The iteration error is cleared so that remove_all is still attempted after a failed
        // walk.
        ec.clear();
        fs::remove_all(fsPath(dir), ec);
    }
}

std::string ProgramRunner::path(std::string_view relative) const {
    // An empty relative path gives the root itself. Otherwise the separators are made native, so
    // "Models/CH4" ends in Models\CH4 on Windows.
    if (relative.empty()) return root_;
    return pathText((fsPath(root_) / fsPath(std::string(relative))).make_preferred());
}

void ProgramRunner::writeMolecules(std::string_view content) {
    writeFile("Quenvaldrix/Config/Molecules.ini", content);
}

void ProgramRunner::writeToCalculate(std::string_view content) {
    writeFile("Quenvaldrix/Config/ToCalculate.ini", content);
}

void ProgramRunner::removeConfiguration(std::string_view fileName) {
    fs::remove(fsPath(root_) / "Quenvaldrix" / "Config" / fsPath(std::string(fileName)));
}

void ProgramRunner::configure(std::string_view modelsDir, std::string_view model) {
    std::string dir(modelsDir);
    std::replace(dir.begin(), dir.end(), '/', '\\');
    // Example: configure("Models", "CH4") writes 'C:\Models\' to Molecules.ini and 'CH4' to
    // ToCalculate.ini, each line ending in CR LF. The letter C: is written literally, whatever the
    // root is.
    writeMolecules("'C:\\" + dir + "\\'\r\n");
    writeToCalculate("'" + std::string(model) + "'\r\n");
}

std::string ProgramRunner::makeModel(std::string_view relativeDir, const std::map<std::string, std::string>& files) {
    fs::path dir = fsPath(path(relativeDir));
    fs::create_directories(dir);
    // The directory is created even when files is empty. Names may contain '/', because writeWhole
    // creates parent directories.
    for (const auto& [name, content] : files) writeWhole(dir / fsPath(name), content);
    return pathText(dir);
}

std::string ProgramRunner::copyModel(std::string_view relativeDir, const std::string& sourceDir) {
    fs::path dir = fsPath(path(relativeDir));
    fs::create_directories(dir);
    // With overwrite_existing, a copy can land on a model made earlier: files of the same name are
    // replaced and the others are kept.
    fs::copy(fsPath(sourceDir), dir, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    return pathText(dir);
}

void ProgramRunner::writeFile(std::string_view relative, std::string_view content) {
    writeWhole(fsPath(path(relative)), content);
}

void ProgramRunner::makeDirectory(std::string_view relative) { fs::create_directories(fsPath(path(relative))); }

std::optional<std::string> ProgramRunner::readFile(std::string_view relative) const {
    return readWhole(fsPath(path(relative)));
}

bool ProgramRunner::exists(std::string_view relative) const {
    std::error_code ec;
    // symlink_status does not follow links, so a dangling link still counts as existing. Any error
    // from the query counts as not existing.
    return fs::symlink_status(fsPath(path(relative)), ec).type() != fs::file_type::not_found && !ec;
}

std::vector<std::string> ProgramRunner::listDirectory(std::string_view relative) const {
    std::vector<std::string> names;
    std::error_code ec;
    // A missing or unreadable directory yields an empty list, because the error goes into ec
    // instead of being thrown.
    for (const auto& entry : fs::directory_iterator(fsPath(path(relative)), ec))
        names.push_back(pathText(entry.path().filename()));
    // Sorting makes results independent of the order the file system lists entries in.
    std::sort(names.begin(), names.end());
    return names;
}

std::string ProgramRunner::temporaryDirectory() const { return pathText(fsPath(scratch_) / "temp"); }

#ifdef _WIN32

namespace {

// One argument of a Windows command line, quoted so that the child's C
// library reads it back unchanged.
std::wstring quoted(const std::wstring& argument) {
    // Arguments without blank, tab or quote pass bare. An empty argument is quoted, so it is not
    // lost from the command line.
    if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos) return argument;
    std::wstring text = L"\"";
    std::size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        text.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        text += c;
    }
    text.append(backslashes * 2, L'\\');
    return text + L"\"";
}

HANDLE inheritable(const fs::path& file, DWORD access, DWORD disposition) {
    // The TRUE inherit flag lets the child receive the handle through STARTF_USESTDHANDLES. Read
    // and write sharing let other openers reach the capture files meanwhile.
    SECURITY_ATTRIBUTES security{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    return CreateFileW(file.wstring().c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &security, disposition,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

std::optional<std::string> ProgramRunner::mapDriveLetter() {
    // A second call returns the letter already mapped.
    if (!drive_.empty()) return drive_;
    const DWORD used = GetLogicalDrives();
    // Letters Q to Y that GetLogicalDrives reports as free are tried in turn. A letter that maps
    // but does not show Quenvaldrix\Config is unmapped again and the next one is tried.
    for (char letter = 'Q'; letter <= 'Y'; ++letter) {
        if (used & (1u << (letter - 'A'))) continue;
        const std::string drive = std::string(1, letter) + ":";
        if (!DefineDosDeviceW(0, fsPath(drive).wstring().c_str(), fsPath(root_).wstring().c_str())) continue;
        if (GetFileAttributesW(fsPath(drive + "\\Quenvaldrix\\Config").wstring().c_str()) == INVALID_FILE_ATTRIBUTES) {
            DefineDosDeviceW(DDD_REMOVE_DEFINITION, fsPath(drive).wstring().c_str(), nullptr);
            continue;
        }
        drive_ = drive;
        return drive_;
    }
    return std::nullopt;
}

RunResult ProgramRunner::run(const std::string& program, std::string_view startDir,
                             const std::vector<std::string>& arguments) {
    // Settings this platform cannot honour are refused, not ignored.
    if (fileSizeLimit_ || removeStartDirectory_) throw std::logic_error("not available on Windows");
    const fs::path scratch = fsPath(scratch_);
    const fs::path outPath = scratch / "stdout", errPath = scratch / "stderr", callsPath = scratch / "viewer-calls";
    // The previous log is removed, so viewerCalls holds only the starts of this run.
    fs::remove(callsPath);
    const std::wstring systemRoot = fsPath(getEnvironment("SystemRoot").value_or("C:\\windows")).wstring();
    // PATH is built rather than inherited: the prefix exactly as given, then the stub directory,
    // system32 and the system root, so the stub Notepad.exe is found before any system one. The
    // prefix carries its own separators.
    const std::wstring pathVariable = fsPath(pathPrefix_).wstring() + (scratch / "bin").wstring() + L";" +
                                      systemRoot + L"\\system32;" + systemRoot;

    // The environment of this process with the three variables replaced.
    std::wstring environment;
    // Names are held upper-cased with their '=', because Windows variable names ignore case and
    // "PATH=" must not also drop "PATHEXT". The test's own variables are added so inherited copies
    // do not appear twice.
    std::vector<std::wstring> replaced = {L"QUENVALDRIX_DRIVE=", L"PATH=", L"QV_VIEWER_LOG=", L"TEMP=", L"TMP=",
                                          L"QUENVALDRIX_NO_VIEWER="};
    for (const auto& [name, value] : variables_) {
        std::wstring upper = fsPath(name + "=").wstring();
        for (wchar_t& c : upper) c = static_cast<wchar_t>(std::towupper(c));
        replaced.push_back(upper);
    }
    if (wchar_t* block = GetEnvironmentStringsW()) {
        // The block is a series of NUL-terminated entries ended by an empty one, walked by entry
        // length.
        for (const wchar_t* entry = block; *entry != L'\0'; entry += std::wcslen(entry) + 1) {
            std::wstring text(entry);
            std::wstring upper = text;
            for (wchar_t& c : upper) c = static_cast<wchar_t>(std::towupper(c));
            bool skip = false;
            for (const std::wstring& name : replaced) skip = skip || upper.rfind(name, 0) == 0;
            if (!skip) environment += text + L'\0';
        }
        FreeEnvironmentStringsW(block);
    }
    // QUENVALDRIX_DRIVE is supplied only when no letter is mapped and the test has not set it.
    if (drive_.empty() && !variables_.count("QUENVALDRIX_DRIVE"))
        environment += L"QUENVALDRIX_DRIVE=" + fsPath(root_).wstring() + L'\0';
    environment += L"PATH=" + pathVariable + L'\0';
    environment += L"QV_VIEWER_LOG=" + callsPath.wstring() + L'\0';
    for (const char* name : {"TEMP", "TMP"})
        if (!variables_.count(name)) environment += fsPath(std::string(name) + "=" + temporaryDirectory()).wstring() + L'\0';
    for (const auto& [name, value] : variables_) environment += fsPath(name + "=" + value).wstring() + L'\0';
    // This final NUL ends the block, as a CREATE_UNICODE_ENVIRONMENT block requires.
    environment += L'\0';

    // The program path also serves as the command line's first argument, quoted like the rest.
    std::wstring commandLine = quoted(fsPath(program).make_preferred().wstring());
    for (const std::string& a : arguments) commandLine += L" " + quoted(fsPath(a).wstring());

    HANDLE in = inheritable("NUL", GENERIC_READ, OPEN_EXISTING);
    HANDLE out = inheritable(outPath, GENERIC_WRITE, CREATE_ALWAYS);
    HANDLE err = inheritable(errPath, GENERIC_WRITE, CREATE_ALWAYS);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in;
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION process{};
    // With a mapped letter the start directory is given through it ("Q:\Models"); otherwise it is
    // the absolute path below the root.
    const std::wstring dir =
        drive_.empty() ? fsPath(path(startDir)).wstring()
                       : (fsPath(drive_ + "\\") / fsPath(std::string(startDir))).make_preferred().wstring();
    const std::wstring application = fsPath(program).make_preferred().wstring();
    // Wine under load now and then refuses a start that succeeds a moment
    // later: a few tries, then the failure with its error code.
    BOOL started = FALSE;
    DWORD error = 0;
    // Up to three attempts, half a second apart. error keeps the code of the last failure.
    for (int attempt = 0; attempt < 3 && !started; ++attempt) {
        if (attempt > 0) Sleep(500);
        started = CreateProcessW(application.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                                 CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW, environment.data(), dir.c_str(),
                                 &startup, &process);
        if (!started) error = GetLastError();
    }
    // The parent's handle copies are closed whether or not the start succeeded; a started child
    // holds its inherited ones.
    for (HANDLE h : {in, out, err})
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    if (!started)
        throw std::runtime_error("CreateProcessW failed for " + program + " (error " + std::to_string(error) + ")");
    // There is no timeout, so a program that never ends blocks the test.
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);

    RunResult result;
    // On this platform signal always stays 0.
    result.exitCode = static_cast<int>(code);
    result.out = readWhole(outPath).value_or("");
    result.err = readWhole(errPath).value_or("");
    result.viewerCalls = readViewerCalls(callsPath);
    return result;
}

#else

// The child prepares itself between fork and exec: it opens the capture files, enters the start
// directory, optionally removes it and sets the file-size limit, then redirects the standard
// streams and adjusts the environment. Any setup failure exits with 126 and a failed exec with
// 127, so these codes mean the program did not run as asked.
RunResult ProgramRunner::run(const std::string& program, std::string_view startDir,
                             const std::vector<std::string>& arguments) {
    const std::string outPath = scratch_ + "/stdout";
    const std::string errPath = scratch_ + "/stderr";
    const std::string callsPath = scratch_ + "/viewer-calls";
    fs::remove(callsPath);
    const std::string dir = path(startDir);
    // PATH is a fixed list after the prefix and the stub directory, so inherited entries play no
    // part.
    const std::string pathVariable = pathPrefix_ + scratch_ + "/bin:/usr/local/bin:/usr/bin:/bin";

    // argvText owns the strings that argv points into. It is not changed after argv is built,
    // which keeps those pointers valid up to execv.
    std::vector<std::string> argvText;
    argvText.push_back(program);
    argvText.insert(argvText.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& a : argvText) argv.push_back(a.data());
    argv.push_back(nullptr);

    pid_t child = ::fork();
    if (child < 0) throw std::runtime_error("fork failed");
    if (child == 0) {
        int in = ::open("/dev/null", O_RDONLY);
        int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0 || err < 0 || ::chdir(dir.c_str()) != 0) ::_exit(126);
        // The directory can be removed only when empty. The process keeps it as its current
        // directory afterwards.
        if (removeStartDirectory_ && ::rmdir(dir.c_str()) != 0) ::_exit(126);
        if (fileSizeLimit_) {
            ::signal(SIGXFSZ, SIG_DFL);
            struct rlimit limit;
            // Only the soft limit is replaced. The hard limit read here is kept, so a request
            // above it makes setrlimit fail and the child exit with 126.
            if (::getrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(126);
            limit.rlim_cur = static_cast<rlim_t>(*fileSizeLimit_);
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(126);
        }
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(err, 2);
        ::setenv("QUENVALDRIX_DRIVE", root_.c_str(), 1);
        ::setenv("PATH", pathVariable.c_str(), 1);
        ::setenv("TMPDIR", temporaryDirectory().c_str(), 1);
        ::unsetenv("QUENVALDRIX_NO_VIEWER");
        // These are set after the fixed variables, so a test's own value overrides even PATH,
        // TMPDIR or QUENVALDRIX_DRIVE. QUENVALDRIX_NO_VIEWER returns only when given here.
        for (const auto& [name, value] : variables_) ::setenv(name.c_str(), value.c_str(), 1);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    int status = 0;
    // waitpid is retried when a signal interrupts it. Any other failure throws.
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) throw std::runtime_error("waitpid failed");
    }
    RunResult result;
    // Exactly one of the two is filled; the other keeps its default of -1 or 0.
    if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    result.out = readWhole(outPath).value_or("");
    result.err = readWhole(errPath).value_or("");
    result.viewerCalls = readViewerCalls(callsPath);
    return result;
}


#endif

}  // namespace qv::test
