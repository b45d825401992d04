// Species.txt: the symmetry species of a model's blocks, as Orvane writes it
// and as Telmark, NormalModes and ModelReport read it. The layout is defined
// here only: the header lines, the table of species and the closing line.
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

// One row of the table.
struct SpeciesFileRow {
    std::string label;        // "A1", "E'", "Pi_u", ...
    std::vector<int> blocks;  // block numbers from 1, ascending; empty for "-"
    int coordinates = 0;      // of one component
    int independent = 0;      // of one component
    int vibrations = 0;
    int redundant = 0;
    int missing = 0;
    bool ir = false;
    bool raman = false;

    bool operator==(const SpeciesFileRow&) const = default;
};

struct SpeciesFile {
    std::string group;        // "C2v", "D*h"
    int atoms = 0;
    int vibrations = 0;
    int coordinates = 0;
    int independent = 0;
    std::vector<SpeciesFileRow> rows;
    std::string summary;      // after "Vibrations by species: ": "2 A1 + B2" or "none"

    bool operator==(const SpeciesFile&) const = default;
};

// The header line of the table, column by column.
inline constexpr const char* kSpeciesColumns[] = {"species", "blocks", "coordinates", "independent", "vibrations",
                                                  "redundant", "missing", "IR", "Raman"};

// Number of components of a species by its label: 2 for E, Pi, Delta, Phi,
// Gamma; 3 for T; else 1.
int speciesComponents(std::string_view label);

// The closing line's value for these rows: the species with vibrations, a
// multiplicity of 1 left out ("2 A1 + B2"); "none" when there is none.
std::string vibrationsBySpecies(const std::vector<SpeciesFileRow>& rows);

// The "blocks" cell of a row: "2,3", or "-" when it has none.
std::string blocksCell(const std::vector<int>& blocks);

// The text of Species.txt (lines end in CR LF, as the other outputs).
std::string formatSpeciesFile(const SpeciesFile& file);

// What reading the text gave: the file, or the line (from 1) and what is
// wrong there.
struct SpeciesFileRead {
    std::optional<SpeciesFile> file;
    std::size_t line = 0;
    std::string problem;  // "expected a count, found 'x'"

    // "Species.txt, line 7: expected a count, found 'x'"
    std::string message() const;
};

// Reads the text of Species.txt (CR LF or LF, with or without a byte-order
// mark). "Point group:" and a table of at least one row are required; the
// other header lines and the closing line may be missing (left 0 and empty).
SpeciesFileRead readSpeciesFile(std::string_view text);

}  // namespace qv
