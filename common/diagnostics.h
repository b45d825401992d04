// Lines for people: explanations that follow the system's own lines in
// Errors.txt, after a header line of their own, and the one-line summary of a
// failure on stderr. The system's lines never change because of them.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "common/textrec.h"

namespace qv {

// The line that separates the system's lines of Errors.txt from the lines for
// people after it (without its line end).
inline constexpr std::string_view kExplanationHeader = " -- Explanation --";

// One line for people: a blank, the text, CR LF.
std::string explanationLine(std::string_view text);

// Where a free-form read of `file` failed: record `record` (1-based) wanted
// `expected` ("the mass of atom 3 (a real number)") where `failure` stopped.
// The line for people that says so.
std::string readFailureLine(std::string_view file, std::int64_t record, const ReadFailure& failure,
                            std::string_view expected);

// The names of the values of InfTable.txt, in file order (8: Nblk).
std::string infTableValueName(std::size_t index);

// "q", "a", ... stretch, bend ... : the family's name for people.
std::string familyDescription(int family);

}  // namespace qv
