// Directory creation and removal for both platforms, through the standard
// library's file system layer.
#include <filesystem>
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

}  // namespace qv::platform
