// The package version that every program reports with --version.
#pragma once
#include <string_view>

namespace qv {

inline constexpr std::string_view kVersion = "1.0.0";

}  // namespace qv
