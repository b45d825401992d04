/*
 * Builds the lines for people that follow the system's messages, each one a blank, the text and CR
 * LF. readFailureLine tells where a free-form read stopped and what it wanted.
 */
#include "common/diagnostics.h"

#include <array>

namespace qv {

std::string explanationLine(std::string_view text) {
    std::string line = " ";
    line += text;
    line += "\r\n";
    return line;
}

std::string readFailureLine(std::string_view file, std::int64_t record, const ReadFailure& failure,
                            std::string_view expected) {
    std::string text(file);
    text += ", record " + std::to_string(record);
    if (failure.status == ReadStatus::BadValue) {
        text += ", line " + std::to_string(failure.line) + ": expected ";
        text += expected;
        text += ", found a value that cannot be read as one";
    } else if (failure.line == 0) {
        text += ": the file is empty; expected ";
        text += expected;
    } else {
        text += ": the file ends after line " + std::to_string(failure.line) + "; expected ";
        text += expected;
    }
    return explanationLine(text);
}

std::string infTableValueName(std::size_t index) {
    static constexpr std::array<const char*, 8> kNames = {
        "NAt, the number of atoms",
        "Nq, the number of bond stretches (q)",
        "Na, the number of bends (a)",
        "Ng, the number of linear bends (g)",
        "Nr, the number of out-of-plane wags (r)",
        "Nh, the number of torsions (h)",
        "N, the number of all internal coordinates",
        "Nblk, the number of symmetry blocks",
    };
    // index counts from 0 but is shown from 1, so index 7 gives "value 8, Nblk, ...". An index
    // past the table gives "a count".
    std::string name = index < kNames.size() ? kNames[index] : "a count";
    return "value " + std::to_string(index + 1) + ", " + name + " (an integer)";
}

std::string familyDescription(int family) {
    static constexpr std::array<const char*, 5> kNames = {"q (stretch)", "a (bend)", "g (linear bend)",
                                                          "r (out-of-plane wag)", "h (torsion)"};
    return family >= 0 && family < 5 ? kNames[static_cast<std::size_t>(family)] : "?";
}

}  // namespace qv
