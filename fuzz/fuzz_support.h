// Helpers shared by the fuzz targets and by the regression tests that replay
// their findings: scratch directories, splitting one input into several
// files, and the floating-point traps the programs run with.
#pragma once
#include <cfenv>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "common/platform.h"
#include "tests/support/test_env.h"

namespace qv::fuzz {

// Ends the process loudly: a broken promise of the code under test.
[[noreturn]] inline void violated(const char* what) {
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::fflush(stderr);
    __builtin_trap();
}

inline void check(bool ok, const char* what) {
    if (!ok) violated(what);
}

// Floating-point faults trap inside the code under test exactly as in the
// programs, and are off again for the harness around it.
class TrapScope {
public:
    TrapScope() { platform::enableFloatingPointTraps(); }
    ~TrapScope() {
        qv::test::setFloatingPointTraps(false);
        std::feclearexcept(FE_ALL_EXCEPT);
    }
    TrapScope(const TrapScope&) = delete;
    TrapScope& operator=(const TrapScope&) = delete;
};

// Bytes consumed from the front of an input.
class Bytes {
public:
    Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::uint8_t next() { return pos_ < size_ ? data_[pos_++] : 0; }
    std::uint32_t next32() {
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(next()) << (8 * i);
        return v;
    }
    std::string take(std::size_t n) {
        n = std::min(n, size_ - pos_);
        std::string s(reinterpret_cast<const char*>(data_ + pos_), n);
        pos_ += n;
        return s;
    }
    std::string rest() { return take(size_ - pos_); }
    bool empty() const { return pos_ >= size_; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

// One input holds several files separated by the byte 0x1E. Section i goes
// to file i; there is no file for a section beyond the end of the input.
inline constexpr char kSectionSeparator = '\x1e';

inline std::vector<std::string> splitSections(std::string_view text) {
    std::vector<std::string> sections;
    std::size_t start = 0;
    while (true) {
        std::size_t end = text.find(kSectionSeparator, start);
        if (end == std::string_view::npos) {
            sections.emplace_back(text.substr(start));
            return sections;
        }
        sections.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
}

inline void writeBytes(const std::filesystem::path& path, std::string_view content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

// A directory of its own under the system's temporary directory, removed at
// the end. Empty on clear().
class ScratchDir {
public:
    ScratchDir() {
        try {
            path_ = qv::test::fsPath(qv::test::makeTempDirectory("qvfuzz-"));
        } catch (const std::exception&) {
            violated("cannot create a scratch directory");
        }
    }
    ~ScratchDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    void clear() const {
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(path_, ec)) {
            std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ec);
            std::filesystem::remove_all(entry.path(), ec);
        }
    }

private:
    std::filesystem::path path_;
};

// Makes `dir` the working directory for one call and goes back afterwards.
class CurrentDirScope {
public:
    explicit CurrentDirScope(const std::filesystem::path& dir) : saved_(std::filesystem::current_path()) {
        std::filesystem::current_path(dir);
    }
    ~CurrentDirScope() {
        std::error_code ec;
        std::filesystem::current_path(saved_, ec);
    }
    CurrentDirScope(const CurrentDirScope&) = delete;
    CurrentDirScope& operator=(const CurrentDirScope&) = delete;

private:
    std::filesystem::path saved_;
};

// Sets an environment variable for one call and restores it afterwards.
class EnvScope {
public:
    EnvScope(const char* name, const std::string& value) : name_(name) {
        saved_ = qv::test::getEnvironment(name);
        qv::test::setEnvironment(name, value);
    }
    ~EnvScope() {
        if (saved_) qv::test::setEnvironment(name_, *saved_);
        else qv::test::unsetEnvironment(name_);
    }
    EnvScope(const EnvScope&) = delete;
    EnvScope& operator=(const EnvScope&) = delete;

private:
    const char* name_;
    std::optional<std::string> saved_;
};

}  // namespace qv::fuzz
