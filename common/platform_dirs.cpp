// What both platforms share: directory creation and removal through the
// standard library's file system layer, and paths in the current directory.
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "common/platform.h"

namespace qv::platform {

namespace {

// The file-system path of a UTF-8 path text. On Windows a std::string would
// be taken in the ANSI code page, which loses every other character; bytes
// that are not UTF-8 are taken in that code page, as everywhere else.
std::filesystem::path fileSystemPath(const std::string& text) {
#ifdef _WIN32
    try {
        return std::filesystem::path(std::u8string(text.begin(), text.end()));
    } catch (const std::exception&) {
        return std::filesystem::path(text);
    }
#else
    return std::filesystem::path(text);
#endif
}

}  // namespace

bool createDirectory(std::string_view path) {
    const std::string target = translatePath(path);
    std::error_code ec;
    return !target.empty() && std::filesystem::create_directory(fileSystemPath(target), ec) && !ec;
}

bool removeEmptyDirectory(std::string_view path) {
    const std::string target = translatePath(path);
    std::error_code ec;
    if (target.empty() || !std::filesystem::is_directory(std::filesystem::symlink_status(fileSystemPath(target), ec)))
        return false;
    return std::filesystem::remove(fileSystemPath(target), ec) && !ec;
}

std::string pathInCurrentDirectory(std::string_view name) {
#ifdef _WIN32
    constexpr char separator = '\\';
#else
    constexpr char separator = '/';
#endif
    std::optional<std::string> directory = currentDirectory();
    if (!directory) return std::string(name);
    std::string path = *directory;
    if (path.empty() || (path.back() != separator && path.back() != '/')) path += separator;
    path += name;
    return path;
}

}  // namespace qv::platform
