// The species of a model's symmetry blocks, as Orvane writes them in
// Species.txt, and the one-species table of a model without symmetry.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace qv::nm {

struct SpeciesRow {
    std::string label;        // "A1", "E'", "Pi_u", ...
    std::vector<int> blocks;  // block numbers from 1; empty for "-"
    int vibrations = 0;
    int missing = 0;
    std::string IR, Raman;    // "yes" / "no"
};

struct SpeciesTable {
    std::string pointGroup;
    std::vector<SpeciesRow> rows;
};

// The table of the text of Species.txt; throws InputError naming "Species.txt"
// and the line.
SpeciesTable readSpeciesTable(std::string_view text);

// The table of a model with one block: species A of C1, active in both;
// `vibrations` may be -1 (not counted).
SpeciesTable oneBlockTable(int vibrations);

}  // namespace qv::nm
