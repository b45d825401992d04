// The catalogue of the twenty point groups: names, generator counts and the
// generator labels, and the names of the axial groups.
#include "analyzer/symgrp.h"

namespace qv {

Catalogue initialCatalogue() {
    struct Entry {
        const char* name;
        std::int32_t generators;
        const char* labels[3];
    };
    static constexpr Entry kEntries[20] = {
        {"  C1", 0, {"    ", "    ", "    "}}, {" C2h", 2, {"sigz", " c2z", "    "}},
        {" C2v", 2, {"sigy", "sigx", "    "}}, {" D2h", 3, {"sigz", "sigy", "sigx"}},
        {"  Cs", 1, {"sigz", "    ", "    "}}, {"  D2", 2, {" c2x", " c2y", "    "}},
        {"  Ci", 1, {" inv", "    ", "    "}}, {"  C2", 1, {" c2z", "    ", "    "}},
        {" C  ", 1, {"  cn", "    ", "    "}}, {" C v", 2, {"  cn", "sigy", "    "}},
        {" C h", 2, {"  cn", "sigz", "    "}}, {" D  ", 2, {"  cn", " c2x", "    "}},
        {" D d", 2, {"  sn", " c2x", "    "}}, {" D h", 3, {"  cn", " c2x", "sigz"}},
        {" S  ", 1, {"  sn", "    ", "    "}}, {"   T", 3, {"   t", "    ", "    "}},
        {"  Td", 4, {"   t", "sigd", "    "}}, {"  Th", 4, {"   t", " inv", "    "}},
        {"   O", 4, {"   t", " c2d", "    "}}, {"  Oh", 5, {"   t", " c2d", " inv"}},
    };
    Catalogue catalogue;
    for (int g = 0; g < 20; ++g) {
        catalogue[g].name = makeLabel(kEntries[g].name);
        catalogue[g].generatorCount = kEntries[g].generators;
        for (int l = 0; l < 3; ++l) catalogue[g].labels[l] = makeLabel(kEntries[g].labels[l]);
    }
    return catalogue;
}

Label axialName(Label catalogueName, int n) {
    // One-character integer field: the digit, or '*' when n does not fit.
    const char digit = (n >= 0 && n <= 9) ? static_cast<char>('0' + n) : '*';
    std::string text = Char4(catalogueName);
    text[2] = digit;
    return makeLabel(text);
}

}  // namespace qv
