// What both platforms share: directory creation and removal through the
// standard library's file system layer, and paths in the current directory.
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "common/platform.h"

namespace qv::platform {

bool createDirectory(std::string_view path) {
    const std::string target = translatePath(path);
    std::error_code ec;
    return !target.empty() && std::filesystem::create_directory(target, ec) && !ec;
}

bool removeEmptyDirectory(std::string_view path) {
    const std::string target = translatePath(path);
    std::error_code ec;
    if (target.empty() || !std::filesystem::is_directory(std::filesystem::symlink_status(target, ec))) return false;
    return std::filesystem::remove(target, ec) && !ec;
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
