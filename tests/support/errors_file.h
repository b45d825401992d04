// Reading an Errors.txt as people and later stages do: the system's own lines
// come first; lines for people follow a header line of their own.
#pragma once
#include <filesystem>
#include <string>
#include <string_view>

#include "common/diagnostics.h"

namespace qv::test {

// The line end of stderr: CR LF on Windows (as stdout), LF elsewhere.
#ifdef _WIN32
inline constexpr const char* kStderrLineEnd = "\r\n";
#else
inline constexpr const char* kStderrLineEnd = "\n";
#endif

// The system's lines: everything before the explanation header.
inline std::string systemLines(std::string_view errors) {
    const std::string header = std::string(qv::kExplanationHeader) + "\r\n";
    const std::size_t at = errors.find(header);
    return std::string(errors.substr(0, at));
}

// The lines for people after the header; empty when there are none.
inline std::string explanationLines(std::string_view errors) {
    const std::string header = std::string(qv::kExplanationHeader) + "\r\n";
    const std::size_t at = errors.find(header);
    return at == std::string_view::npos ? std::string() : std::string(errors.substr(at + header.size()));
}

// The one stderr line of a failure told through Errors.txt: the program's
// name, the first line of the message and the full path of Errors.txt.
inline std::string summaryLine(const std::string& program, std::string_view message,
                               const std::string& errorsDirectory) {
    std::string first(message);
    while (!first.empty() && first.back() == ' ') first.pop_back();
#ifdef _WIN32
    constexpr const char* separator = "\\";
#else
    constexpr const char* separator = "/";
#endif
    return std::filesystem::path(program).stem().string() + ": " + first + " -- see " + errorsDirectory + separator +
           "Errors.txt" + kStderrLineEnd;
}

}  // namespace qv::test
