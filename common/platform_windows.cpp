// Windows implementation of the platform layer: the wide-character API
// throughout, binary files, long paths, and no search that could run a program
// from the current (model) directory.
#include "common/platform.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <shellapi.h>

#include <float.h>
#include <shellapi.h>

#include <cstdio>
#include <cstring>
#include <cwctype>
#include <vector>

namespace qv::platform {

namespace {

constexpr UINT kFloatingPointFaultExit = 3;
constexpr wchar_t kDriveVariable[] = L"QUENVALDRIX_DRIVE";

// ------------------------------------------------------------------ texts

// UTF-8 when the bytes are valid UTF-8, otherwise the ANSI code page.
std::wstring widen(std::string_view text) {
    if (text.empty()) return {};
    const int size = static_cast<int>(text.size());
    for (UINT codePage : {static_cast<UINT>(CP_UTF8), static_cast<UINT>(CP_ACP)}) {
        const DWORD flags = codePage == CP_UTF8 ? MB_ERR_INVALID_CHARS : 0;
        int n = ::MultiByteToWideChar(codePage, flags, text.data(), size, nullptr, 0);
        if (n <= 0) continue;
        std::wstring wide(static_cast<std::size_t>(n), L'\0');
        ::MultiByteToWideChar(codePage, flags, text.data(), size, wide.data(), n);
        return wide;
    }
    return {};
}

std::string narrow(std::wstring_view wide) {
    if (wide.empty()) return {};
    const int size = static_cast<int>(wide.size());
    int n = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
    if (n > 0) ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, text.data(), n, nullptr, nullptr);
    return text;
}

std::optional<std::wstring> wideEnvironment(const wchar_t* name) {
    DWORD n = ::GetEnvironmentVariableW(name, nullptr, 0);
    if (n == 0) return std::nullopt;
    std::wstring value(n, L'\0');
    n = ::GetEnvironmentVariableW(name, value.data(), n);
    value.resize(n);
    return value;
}

// ------------------------------------------------------------------ paths

bool isSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

bool hasDriveLetter(std::wstring_view path) {
    return path.size() >= 2 && path[1] == L':' &&
           ((path[0] >= L'A' && path[0] <= L'Z') || (path[0] >= L'a' && path[0] <= L'z'));
}

// A directory made current that SetCurrentDirectoryW refused for its length
// (Windows limits the current directory to MAX_PATH): relative paths are then
// taken against it. Empty while the process's own current directory is right.
std::wstring& longCurrentDirectory() {
    static std::wstring directory;
    return directory;
}

std::optional<std::wstring> processCurrentDirectory() {
    DWORD n = ::GetCurrentDirectoryW(0, nullptr);
    if (n == 0) return std::nullopt;
    std::wstring dir(n, L'\0');
    n = ::GetCurrentDirectoryW(n, dir.data());
    if (n == 0) return std::nullopt;
    dir.resize(n);
    return dir;
}

std::optional<std::wstring> effectiveCurrentDirectory() {
    if (!longCurrentDirectory().empty()) return longCurrentDirectory();
    return processCurrentDirectory();
}

// Drops the long-path prefix again, for texts shown to people and callers.
std::wstring withoutLongPrefix(std::wstring path) {
    if (path.rfind(L"\\\\?\\UNC\\", 0) == 0) return L"\\" + path.substr(7);
    if (path.rfind(L"\\\\?\\", 0) == 0) return path.substr(4);
    return path;
}

// The full, normalised path ("C:\a\b" or "\\server\share\a") of a real
// (already translated) path, with ".", ".." and separators resolved the way
// Win32 resolves them. Nothing for a reserved device name (CON, NUL, COM1,
// AUX...): the programs only ever open disk files.
std::optional<std::wstring> fullRealPath(std::wstring wide) {
    if (wide.empty() || wide.find(L'\0') != std::wstring::npos) return std::nullopt;
    // A path given in the long-path form ("\\?\C:\..." or
    // "\\?\UNC\server\...") names the same file as without it.
    if (wide.rfind(L"\\\\?\\", 0) == 0) {
        std::wstring rest = withoutLongPrefix(wide);
        if (hasDriveLetter(rest) || rest.rfind(L"\\\\", 0) == 0) wide = rest;
    }
    for (wchar_t& c : wide)
        if (c == L'/') c = L'\\';
    const bool uncOrDevice = wide.size() >= 2 && isSeparator(wide[0]) && isSeparator(wide[1]);
    if (!uncOrDevice && !hasDriveLetter(wide)) {
        std::optional<std::wstring> base = effectiveCurrentDirectory();
        if (!base) return std::nullopt;
        std::wstring dir = withoutLongPrefix(*base);
        if (!wide.empty() && wide[0] == L'\\') {
            wide = dir.substr(0, 2) + wide;  // the current drive's root
        } else {
            if (!dir.empty() && dir.back() != L'\\') dir += L'\\';
            wide = dir + wide;
        }
    } else if (hasDriveLetter(wide) && (wide.size() == 2 || wide[2] != L'\\')) {
        // "C:x" is x in the current directory of drive C: as Windows means it:
        // the current directory when it lies on C:, otherwise (no other
        // drive's directory is known) C:'s root.
        std::optional<std::wstring> base = effectiveCurrentDirectory();
        std::wstring dir = base ? withoutLongPrefix(*base) : std::wstring();
        if (hasDriveLetter(dir) && std::towupper(dir[0]) == std::towupper(wide[0])) {
            if (dir.back() != L'\\') dir += L'\\';
            wide = dir + wide.substr(2);
        } else {
            wide.insert(2, L"\\");
        }
    }
    DWORD n = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (n == 0) return std::nullopt;
    std::wstring full(n, L'\0');
    n = ::GetFullPathNameW(wide.c_str(), n, full.data(), nullptr);
    if (n == 0 || n >= full.size()) return std::nullopt;
    full.resize(n);
    if (full.rfind(L"\\\\.\\", 0) == 0 || full.rfind(L"\\\\?\\", 0) == 0) return std::nullopt;  // a device
    return full;
}

std::optional<std::wstring> fullPath(std::string_view path) { return fullRealPath(widen(translatePath(path))); }

// The form given to the file API: long-path prefix, so that paths beyond
// MAX_PATH work and no name is taken for a device.
std::optional<std::wstring> apiForm(const std::optional<std::wstring>& full) {
    if (!full) return std::nullopt;
    if (full->rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full->substr(2);
    return L"\\\\?\\" + *full;
}

std::optional<std::wstring> apiPath(std::string_view path) { return apiForm(fullPath(path)); }

constexpr DWORD kNotOrdinary = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                               FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE;

DWORD attributesOf(const std::wstring& apiName) { return ::GetFileAttributesW(apiName.c_str()); }

bool isMissing(DWORD attributes) {
    if (attributes != INVALID_FILE_ATTRIBUTES) return false;
    DWORD error = ::GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// An ordinary file: a plain disk file that is neither read-only, hidden nor
// system (such files belong to someone else), not a link or a directory.
bool isOrdinary(DWORD attributes) { return attributes != INVALID_FILE_ATTRIBUTES && (attributes & kNotOrdinary) == 0; }

bool writeAll(HANDLE handle, std::string_view text) {
    while (!text.empty()) {
        DWORD chunk = text.size() > (1u << 30) ? (1u << 30) : static_cast<DWORD>(text.size());
        DWORD written = 0;
        if (!::WriteFile(handle, text.data(), chunk, &written, nullptr) || written == 0) return false;
        text.remove_prefix(written);
    }
    return true;
}

HANDLE toHandle(std::intptr_t value) { return reinterpret_cast<HANDLE>(value); }

// Whether the handle is a console (then written as wide text).
bool isConsole(HANDLE handle) {
    DWORD mode = 0;
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && ::GetConsoleMode(handle, &mode);
}

// One line to the standard output or error: wide text on a console, UTF-8
// bytes otherwise (a file, a pipe).
void writeStandardLine(DWORD which, std::string_view text, std::string_view lineEnd) {
    HANDLE handle = ::GetStdHandle(which);
    std::string line(text);
    line += lineEnd;
    if (isConsole(handle)) {
        const std::wstring wide = widen(line);
        const wchar_t* at = wide.data();
        std::size_t left = wide.size();
        while (left > 0) {
            DWORD chunk = left > 8192 ? 8192 : static_cast<DWORD>(left);
            DWORD written = 0;
            if (!::WriteConsoleW(handle, at, chunk, &written, nullptr) || written == 0) return;
            at += written;
            left -= written;
        }
        return;
    }
    writeAll(handle, line);
}

}  // namespace

// ------------------------------------------------------------------ arguments and environment

std::vector<std::string> programArguments(int argc, const char* const* argv) {
    std::vector<std::string> arguments;
    int count = 0;
    wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (wide == nullptr) {
        for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
        return arguments;
    }
    for (int i = 1; i < count; ++i) {
        std::string argument = narrow(wide[i]);
        // No Windows name holds a quote: one at the end is what is left of
        // "...\" (the backslash escaped the closing quote).
        if (argument.size() > 1 && argument.back() == '"' && argument.find('"') == argument.size() - 1)
            argument.pop_back();
        if (argument == "/?") argument = "--help";
        arguments.push_back(std::move(argument));
    }
    ::LocalFree(wide);
    return arguments;
}

std::optional<std::string> environmentVariable(std::string_view name) {
    std::optional<std::wstring> value = wideEnvironment(widen(name).c_str());
    if (!value) return std::nullopt;
    return narrow(*value);
}

std::string temporaryDirectory() {
    wchar_t buffer[MAX_PATH + 2];
    DWORD n = ::GetTempPathW(MAX_PATH + 1, buffer);  // TMP, TEMP, USERPROFILE or the Windows folder
    std::wstring dir = n > 0 && n <= MAX_PATH + 1 ? std::wstring(buffer, n) : std::wstring(L"C:\\Windows\\Temp");
    while (dir.size() > 3 && dir.back() == L'\\') dir.pop_back();
    return narrow(dir);
}

// ------------------------------------------------------------------ directories

std::optional<std::string> currentDirectory() {
    std::optional<std::wstring> dir = effectiveCurrentDirectory();
    if (!dir) return std::nullopt;
    return narrow(withoutLongPrefix(*dir));
}

std::optional<std::string> currentDrive() {
    std::optional<std::wstring> dir = processCurrentDirectory();
    if (!dir || dir->size() < 2) return std::nullopt;
    return narrow(dir->substr(0, 2));
}

std::string translatePath(std::string_view path) {
    std::optional<std::wstring> root = wideEnvironment(kDriveVariable);
    if (!root || root->empty()) return std::string(path);
    const bool drive = path.size() >= 2 && path[1] == ':' &&
                       ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
    // "\\server\share" is a network path, not the drive root.
    const bool rootRelative = !path.empty() && path[0] == '\\' && !(path.size() >= 2 && path[1] == '\\');
    if (!drive && !rootRelative) return std::string(path);
    if (drive) path.remove_prefix(2);
    std::string rest(path);
    std::size_t skip = rest.find_first_not_of("\\/");
    rest.erase(0, skip == std::string::npos ? rest.size() : skip);
    std::string base = narrow(*root);
    while (base.size() > 1 && (base.back() == '\\' || base.back() == '/')) base.pop_back();
    if (rest.empty()) return base;
    return base + "\\" + rest;
}

bool changeDirectory(std::string_view path) {
    std::optional<std::wstring> full = fullPath(path);
    std::optional<std::wstring> api = apiPath(path);
    if (!full || !api) return false;
    DWORD attributes = attributesOf(*api);
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return false;
    if (::SetCurrentDirectoryW(full->c_str())) {
        longCurrentDirectory().clear();
        return true;
    }
    if (full->size() + 1 < MAX_PATH) return false;  // refused for another reason than its length
    longCurrentDirectory() = *full;
    return true;
}

// ------------------------------------------------------------------ files

FileKind fileKind(std::string_view path) {
    std::optional<std::wstring> api = apiPath(path);
    if (!api) return FileKind::Other;
    DWORD attributes = attributesOf(*api);
    if (attributes == INVALID_FILE_ATTRIBUTES) return isMissing(attributes) ? FileKind::Missing : FileKind::Other;
    const DWORD notRegular = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE;
    return (attributes & notRegular) == 0 ? FileKind::Regular : FileKind::Other;
}

std::optional<std::string> readFile(std::string_view path) {
    std::optional<std::wstring> api = apiPath(path);
    if (!api) return std::nullopt;
    HANDLE file = ::CreateFileW(api->c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return std::nullopt;
    std::optional<std::string> content;
    BY_HANDLE_FILE_INFORMATION info;
    if (::GetFileType(file) == FILE_TYPE_DISK && ::GetFileInformationByHandle(file, &info) &&
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        content.emplace();
        char buffer[65536];
        for (;;) {
            DWORD n = 0;
            if (!::ReadFile(file, buffer, sizeof buffer, &n, nullptr)) {
                content.reset();
                break;
            }
            if (n == 0) break;
            content->append(buffer, n);
        }
    }
    ::CloseHandle(file);
    return content;
}

bool canWrite(std::string_view path) {
    std::optional<std::wstring> api = apiPath(path);
    if (!api) return false;
    DWORD attributes = attributesOf(*api);
    return isMissing(attributes) || isOrdinary(attributes);
}

std::string writeProblem(std::string_view path) {
    std::optional<std::wstring> api = apiPath(path);
    if (!api) return "it is not a file name Windows can use (a device name such as CON or NUL)";
    DWORD attributes = attributesOf(*api);
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        if (attributes & FILE_ATTRIBUTE_DIRECTORY) return "a folder has that name";
        if (attributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) return "it is a link or a device, not an ordinary file";
        if (attributes & FILE_ATTRIBUTE_READONLY) return "the file is read-only (Properties, Read-only)";
        if (attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) return "the file is hidden or a system file";
        // Held open by a program that does not share it (an editor, a spreadsheet).
        HANDLE file = ::CreateFileW(api->c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE && ::GetLastError() == ERROR_SHARING_VIOLATION)
            return "the file is held open by another program; close it there";
        if (file != INVALID_HANDLE_VALUE) ::CloseHandle(file);
    } else if (!isMissing(attributes)) {
        return "Windows refuses to look at it (error " + std::to_string(::GetLastError()) + ")";
    }
    // A folder that takes no new files (Program Files, a read-only share).
    const std::wstring dir = api->substr(0, api->rfind(L'\\') + 1);
    const std::wstring probe = dir + L".quenvaldrix-probe-" + std::to_wstring(::GetCurrentProcessId());
    HANDLE file = ::CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL) return "the disk is full";
        return "the folder does not allow new files (a protected folder such as Program Files, or read-only)";
    }
    ::CloseHandle(file);
    return {};
}

// ------------------------------------------------------------------ AtomicFile

AtomicFile::~AtomicFile() { abandon(); }

// target_ and temp_ hold the long-path forms, in UTF-8.
bool AtomicFile::open(std::string_view path) {
    abandon();
    failed_ = false;
    error_ = 0;
    refusal_.clear();
    std::optional<std::wstring> api = apiPath(path);
    if (!api || api->back() == L'\\') return false;
    if (!canWrite(path)) {
        refusal_ = writeProblem(path);
        if (refusal_.empty()) refusal_ = "it is not an ordinary file";
        return false;
    }
    std::size_t slash = api->rfind(L'\\');
    std::wstring dir = api->substr(0, slash + 1);
    std::wstring base = api->substr(slash + 1);
    static unsigned counter = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::wstring temp = dir + L"." + base + L".tmp" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                            std::to_wstring(++counter);
        HANDLE file = ::CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            handle_ = reinterpret_cast<std::intptr_t>(file);
            target_ = narrow(*api);
            temp_ = narrow(temp);
            return true;
        }
        error_ = ::GetLastError();
        if (error_ != ERROR_FILE_EXISTS && error_ != ERROR_ALREADY_EXISTS) return false;
    }
    return false;
}

bool AtomicFile::write(std::string_view text) {
    if (handle_ == -1 || failed_) return false;
    if (!writeAll(toHandle(handle_), text)) {
        failed_ = true;
        error_ = ::GetLastError();
    }
    return !failed_;
}

bool AtomicFile::commit() {
    if (handle_ == -1) return false;
    bool ok = !failed_;
    const auto fail = [&] {
        if (ok) error_ = ::GetLastError();
        ok = false;
    };
    if (ok && !::FlushFileBuffers(toHandle(handle_))) fail();
    if (!::CloseHandle(toHandle(handle_))) fail();
    handle_ = -1;
    const std::wstring temp = widen(temp_);
    const std::wstring target = widen(target_);
    // Checked again just before the replace: Windows refuses to replace a
    // read-only file, but Wine does not, and a hidden or system file is not
    // ours to replace either.
    DWORD attributes = attributesOf(target);
    if (ok && !isMissing(attributes) && !isOrdinary(attributes)) {
        error_ = ERROR_ACCESS_DENIED;
        ok = false;
    }
    if (ok && !::MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        fail();
    if (!ok) ::DeleteFileW(temp.c_str());
    temp_.clear();
    return ok;
}

std::string AtomicFile::failureCause() const {
    if (!refusal_.empty()) return refusal_;
    switch (error_) {
        case 0: return {};
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL: return "the disk is full";
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
        case ERROR_USER_MAPPED_FILE: return "the file is held open by another program; close it there";
        case ERROR_ACCESS_DENIED: return "access denied (read-only, hidden or system, or held open by another program)";
        case ERROR_WRITE_PROTECT: return "the disk is write-protected";
        default: return "Windows error " + std::to_string(error_);
    }
}

void AtomicFile::abandon() {
    if (handle_ != -1) {
        ::CloseHandle(toHandle(handle_));
        handle_ = -1;
    }
    if (!temp_.empty()) {
        ::DeleteFileW(widen(temp_).c_str());
        temp_.clear();
    }
}

// ------------------------------------------------------------------ files and processes

bool renameFile(std::string_view from, std::string_view to) {
    const std::optional<std::wstring> source = apiPath(from);
    const std::optional<std::wstring> target = apiPath(to);
    if (!source || !target) return false;
    const DWORD attributes = attributesOf(*target);
    if (!isMissing(attributes) && !isOrdinary(attributes)) return false;
    return ::MoveFileExW(source->c_str(), target->c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

void deleteOrdinaryFile(std::string_view path) {
    std::optional<std::wstring> api = apiPath(path);
    // DeleteFileW alone would delete hidden and system files: check first.
    if (api && isOrdinary(attributesOf(*api))) ::DeleteFileW(api->c_str());
}

bool openWithDefaultProgram(std::string_view path) {
    const std::optional<std::wstring> full = fullPath(path);
    if (!full) return false;
    const auto result = reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"open", full->c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    return result > 32;
}

void runViewer(std::string_view argument) {
    static const wchar_t kViewer[] = L"Notepad.exe";
    std::optional<std::wstring> path = wideEnvironment(L"PATH");
    if (!path) return;
    // Our own walk of PATH, absolute entries only: CreateProcessW's search
    // would try the program's folder and the current (model) folder first,
    // where a planted program must not run.
    std::wstring program;
    std::size_t start = 0;
    while (program.empty() && start <= path->size()) {
        std::size_t end = path->find(L';', start);
        if (end == std::wstring::npos) end = path->size();
        std::wstring entry = path->substr(start, end - start);
        start = end + 1;
        if (entry.size() >= 2 && entry.front() == L'"' && entry.back() == L'"') entry = entry.substr(1, entry.size() - 2);
        const bool absolute = (hasDriveLetter(entry) && entry.size() >= 3 && isSeparator(entry[2])) ||
                              (entry.size() >= 2 && isSeparator(entry[0]) && isSeparator(entry[1]));
        if (!absolute) continue;
        // A real directory: never remapped to the test drive.
        std::optional<std::wstring> candidate = apiForm(fullRealPath(entry + L"\\" + kViewer));
        if (!candidate) continue;
        DWORD attributes = attributesOf(*candidate);
        const DWORD notFile = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE;
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & notFile) == 0) program = *candidate;
    }
    if (program.empty()) return;
    // The viewer starts in the current directory when a process can start
    // there; otherwise in its own folder, given the file's full path.
    std::wstring file = widen(argument);
    std::optional<std::wstring> dir = effectiveCurrentDirectory();
    if (!dir || dir->size() + 1 >= MAX_PATH || !longCurrentDirectory().empty()) {
        const bool relative = !(file.size() >= 2 && (hasDriveLetter(file) || (isSeparator(file[0]) && isSeparator(file[1]))));
        if (relative) {
            std::optional<std::wstring> full = fullRealPath(file);
            if (full) file = *full;
        }
        std::wstring own = withoutLongPrefix(program);
        dir = own.substr(0, own.rfind(L'\\'));
    }
    std::wstring commandLine = std::wstring(kViewer) + L" " +
                               (file.find(L' ') != std::wstring::npos ? L"\"" + file + L"\"" : file);
    STARTUPINFOW startup;
    std::memset(&startup, 0, sizeof startup);
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process;
    std::memset(&process, 0, sizeof process);
    std::fflush(nullptr);
    if (!::CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                          dir ? dir->c_str() : nullptr, &startup, &process))
        return;
    ::WaitForSingleObject(process.hProcess, INFINITE);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
}

// Written with WriteFile or WriteConsoleW, so no text-mode translation can
// turn CR LF into CR CR LF.
void writeConsoleLine(std::string_view text) {
    std::fflush(stdout);
    writeStandardLine(STD_OUTPUT_HANDLE, text, "\r\n");
}

void writeDiagnosticLine(std::string_view text) {
    std::fflush(stderr);
    writeStandardLine(STD_ERROR_HANDLE, text, "\r\n");
}

namespace {

// MXCSR status flags: invalid operation, division by zero, overflow.
constexpr DWORD kMxcsrInvalid = 0x1, kMxcsrDivide = 0x4, kMxcsrOverflow = 0x8;

LONG CALLBACK onFloatingPointFault(EXCEPTION_POINTERS* info) {
    const char* what = nullptr;
    switch (info->ExceptionRecord->ExceptionCode) {
    case STATUS_FLOAT_DIVIDE_BY_ZERO: what = "Floating-point fault: division by zero; program ended\n"; break;
    case STATUS_FLOAT_INVALID_OPERATION: what = "Floating-point fault: invalid operation; program ended\n"; break;
    case STATUS_FLOAT_OVERFLOW: what = "Floating-point fault: overflow; program ended\n"; break;
    case STATUS_FLOAT_MULTIPLE_TRAPS:
    case STATUS_FLOAT_MULTIPLE_FAULTS: {
        // SSE faults arrive as one code; the MXCSR flags say which one.
        what = "Floating-point fault: program ended\n";
#if defined(_M_X64) || defined(__x86_64__)
        const DWORD flags = info->ContextRecord->MxCsr;
        if (flags & kMxcsrDivide) what = "Floating-point fault: division by zero; program ended\n";
        else if (flags & kMxcsrInvalid) what = "Floating-point fault: invalid operation; program ended\n";
        else if (flags & kMxcsrOverflow) what = "Floating-point fault: overflow; program ended\n";
#endif
        break;
    }
    default: return EXCEPTION_CONTINUE_SEARCH;
    }
    DWORD written = 0;
    ::WriteFile(::GetStdHandle(STD_ERROR_HANDLE), what, static_cast<DWORD>(std::strlen(what)), &written, nullptr);
    ::TerminateProcess(::GetCurrentProcess(), kFloatingPointFaultExit);
    return EXCEPTION_CONTINUE_SEARCH;
}

}  // namespace

void ignoreFileSizeSignal() {}

void enableFloatingPointTraps() {
    // No crash dialog and no "insert a disk" box: a fault ends the run here.
    ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    ::AddVectoredExceptionHandler(1, onFloatingPointFault);
    _clearfp();
    unsigned int control = 0;
    _controlfp_s(&control, 0, 0);
    _controlfp_s(&control, control & ~static_cast<unsigned int>(_EM_INVALID | _EM_ZERODIVIDE | _EM_OVERFLOW),
                 _MCW_EM);
}

}  // namespace qv::platform
