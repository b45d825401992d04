// Labels: 4-character texts kept in a 32-bit cell, first character in the
// lowest-addressed (least significant) byte. Group names, generator labels and
// symmetry-type labels are labels.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace qv {

struct Label {
    std::uint32_t cell = 0x20202020u;  // four blanks
    friend bool operator==(Label a, Label b) { return a.cell == b.cell; }
};

// The label whose characters are the first four of `text`, blank-padded.
Label makeLabel(std::string_view text);

// The 4-character text of a label cell (least significant byte first).
std::string Char4(Label label);

}  // namespace qv
