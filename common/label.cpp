/*
 * Packs the first four characters of a text into a 32-bit label cell, lowest byte first and
 * blank-padded, and unpacks a cell back into text. "C2v" becomes 'C', '2', 'v', ' '.
 */
#include "common/label.h"

namespace qv {

Label makeLabel(std::string_view text) {
    Label label;
    label.cell = 0;
    for (int i = 0; i < 4; ++i) {
        unsigned char c = i < static_cast<int>(text.size()) ? static_cast<unsigned char>(text[i]) : ' ';
        label.cell |= static_cast<std::uint32_t>(c) << (8 * i);
    }
    return label;
}

std::string Char4(Label label) {
    std::string text(4, ' ');
    for (int i = 0; i < 4; ++i) text[i] = static_cast<char>((label.cell >> (8 * i)) & 0xFFu);
    return text;
}

}  // namespace qv
