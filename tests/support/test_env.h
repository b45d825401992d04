// Small portable helpers of the tests (POSIX and Windows): environment
// variables, temporary directories, UTF-8 paths. Header-only, so the fuzz
// targets can use them too.
#pragma once
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>

#include <cfenv>

#ifdef _WIN32
#include <float.h>
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace qv::test {

// UTF-8 text <-> filesystem path (on Windows std::string converts through the
// ANSI code page otherwise).
inline std::filesystem::path fsPath(const std::string& utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

inline std::string pathText(const std::filesystem::path& path) {
    std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

inline std::optional<std::string> getEnvironment(const char* name) {
#ifdef _WIN32
    std::wstring wide = fsPath(name).wstring();
    DWORD n = GetEnvironmentVariableW(wide.c_str(), nullptr, 0);
    if (n == 0) return std::nullopt;
    std::wstring value(n, L'\0');
    value.resize(GetEnvironmentVariableW(wide.c_str(), value.data(), n));
    return pathText(std::filesystem::path(value));
#else
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
#endif
}

inline void setEnvironment(const char* name, const std::string& value) {
#ifdef _WIN32
    SetEnvironmentVariableW(fsPath(name).wstring().c_str(), fsPath(value).wstring().c_str());
    _putenv_s(name, value.c_str());  // getenv of the C library keeps its own copy
#else
    ::setenv(name, value.c_str(), 1);
#endif
}

inline void unsetEnvironment(const char* name) {
#ifdef _WIN32
    SetEnvironmentVariableW(fsPath(name).wstring().c_str(), nullptr);
    _putenv_s(name, "");
#else
    ::unsetenv(name);
#endif
}

// A fresh directory under the system's temporary directory, with symbolic
// links resolved; UTF-8.
inline std::string makeTempDirectory(const std::string& prefix) {
    std::random_device seed;
    std::mt19937_64 random(seed());
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::filesystem::path dir = base / (prefix + std::to_string(random() % 1000000000u));
        std::error_code ec;
        if (std::filesystem::create_directory(dir, ec)) return pathText(std::filesystem::canonical(dir));
    }
    throw std::runtime_error("cannot create a temporary directory");
}

// The full path of the running program.
inline std::string ownPath() {
#ifdef _WIN32
    std::wstring buffer(32768, L'\0');
    buffer.resize(GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size())));
    return pathText(std::filesystem::path(buffer));
#else
    std::error_code ec;
    return std::filesystem::read_symlink("/proc/self/exe", ec).string();
#endif
}

// Unmasks (traps) or masks the invalid-operation, division-by-zero and
// overflow exceptions of this thread, without the programs' fault handler.
inline void setFloatingPointTraps(bool on) {
#ifdef _WIN32
    unsigned int control = 0;
    _clearfp();
    _controlfp_s(&control, on ? _MCW_EM & ~static_cast<unsigned int>(_EM_INVALID | _EM_ZERODIVIDE | _EM_OVERFLOW)
                              : _MCW_EM,
                 _MCW_EM);
#else
    if (on) feenableexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW);
    else fedisableexcept(FE_ALL_EXCEPT);
#endif
}

}  // namespace qv::test
