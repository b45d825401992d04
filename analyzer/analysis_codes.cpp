/*
 * Builds the lines an analysis code adds to the error output by looking the code up in a fixed
 * table. It writes the matching message template, passing the value only when the entry asks for
 * it. It then appends a free-form line holding the code and, for entries with a bound, one more
 * line holding the value. A code with no entry gives an empty string.
 */
#include "analyzer/analysis_codes.h"

#include <algorithm>
#include <limits>
#include <span>

#include "common/textrec.h"

namespace qv {

namespace {

constexpr const char* kNoGroupTemplate =
    "(5X,'** Warning: unresolved degeneration ',/,5X,'**',10X,'of principal inertia moments,',/,5X,'**',10X,"
    "'symmetry group is not determined.')";

// One table row. takesValue and boundLine are independent: the zero-vector entry puts its
// coordinate number only in the message, with no extra line.
struct CodeMessage {
    int code;
    const char* layout;
    bool takesValue;   // the template writes the value
    bool boundLine;    // the value follows the code as one more line
};

constexpr CodeMessage kMessages[] = {
    {kCodeNoGroup, kNoGroupTemplate, false, false},
    {kCodeLinearDirections, "(5X,'==> Wrong information on vibr. coord. vectors')", false, false},
    {kCodeDirectionTable,
     "(/,3X,'** Error in symmetry determination',/,3X,'** Error: number of vectors is greater than ',I5)", true,
     true},
    {kCodeImageNotInTable,
     "(/,3X,'** Error in symmetry determination',/,3X,'** Error: coordinates number is greater than ',I5)", true,
     true},
    {kCodeDetermination, "(/,3X,'** Error in symmetry determination',/)", false, false},
    {kCodeBlockSize, "(/,3X,'** Error in symmetry determination',/,3X,'** Error: block size is greater than ',I5)",
     true, true},
    {kCodeBlockCount,
     "(/,3X,'** Error in symmetry determination',/,3X,'** Error: number of blocks is greater than ',I5)", true, true},
    {kCodeTermCount,
     "(/,3X,'** Error in symmetry determination',/,3X,'** Error: more than',I6,' elements in C-matrix')", true, true},
    {kCodeCountMismatch,
     "(/,3X,'** Error in symmetry determination',/,3X,'** Error: number of symmetry coordinates differs from ',I5)",
     true, true},
    {kCodeNotBuilt, "(/,3X,'** Error in symmetry determination',/,3X,'** Error: symmetry coordinates cannot be built')",
     false, false},
    {kCodeZeroVector,
     "(/,3X,'** Error in symmetry determination',/,3X,'** Error: zero reference vector of coordinate ',I5)", true,
     false},
    {kCodeOutsideCatalogue,
     "(/,3X,'** Error in symmetry determination',/,3X,'** Error: icosahedral symmetry group is not supported')", false,
     false},
};

// Clamps the 64-bit value into the int32 range before it reaches a template or record, so
// 3000000000 is written as 2147483647 instead of wrapping.
std::int32_t clampToInt32(std::int64_t value) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

std::string analysisMessage(int code, std::int64_t value) {
    std::string lines;
    // Linear scan with no early exit, so a code listed twice would append its lines once per
    // entry.
    for (const CodeMessage& m : kMessages) {
        if (m.code != code) continue;
        const Template layout(m.layout);
        if (m.takesValue) lines += layout.write({TemplateValue(clampToInt32(value))});
        else lines += layout.write(std::span<const TemplateValue>());
        // The code line always follows the message and comes before any bound line, giving a fixed
        // order of lines for each code.
        FreeRecord().add(static_cast<std::int32_t>(code)).finishInto(lines);
        if (m.boundLine) FreeRecord().add(clampToInt32(value)).finishInto(lines);
    }
    return lines;
}

}  // namespace qv
