// What a model directory holds at this moment, read through the project's own
// readers: the model files, the structure files, and what Orvane and Telmark
// wrote (Symmetry.txt, Cmatrix.txt, Species.txt, Ts.txt or Tp.txt, Errors.txt).
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "analyzer/group_operations.h"
#include "common/cmatrix.h"
#include "common/model.h"
#include "common/structfiles.h"

namespace qv::report {

// One internal coordinate as its record gave it.
struct InternalCoordinate {
    Family family = Family::q;
    std::int32_t number = 0;                // 1..N
    std::vector<std::int32_t> atoms;        // as read, 1-based
    std::vector<Vec3> vectors;              // one s-vector per atom
    bool readOk = true;
};

// What Symmetry.txt tells beyond the C-matrix: the group and the type labels.
struct SymmetryReport {
    std::string group;                               // "C2v"
    std::vector<std::string> generators;             // as written, blanks trimmed
    std::vector<std::array<std::string, 3>> types;   // per block, blanks trimmed
    std::int32_t fullBlock = 0;
};

// The largest kinetic block read: its triangle is held in memory and the page
// lists its diagonal.
inline constexpr std::int32_t kLargestKineticBlock = 2000;

// Blocks up to this size are drawn as a matrix; larger ones by their diagonal.
inline constexpr std::int32_t kLargestMatrixShown = 40;

// Ts.txt (one upper triangle per block) or Tp.txt (one block of size N).
struct KineticBlocks {
    std::string file;
    std::vector<std::int32_t> sizes;            // of the blocks read
    std::vector<std::vector<float>> triangles;  // upper triangle by rows
    bool complete = true;                       // false: the file ended before the last block
};

// Species.txt: its header lines, its table and its closing line, as text.
struct SpeciesTable {
    std::vector<std::array<std::string, 2>> header;   // "Point group", "C2v"
    std::vector<std::string> columns;
    std::vector<std::vector<std::string>> rows;
    std::string summary;                              // "Vibrations by species: 2 A1 + B2"
};

// Errors.txt when it holds anything: the analysis code and, for code 63, the
// coordinate without an image.
struct ErrorReport {
    std::string text;
    std::int32_t code = 0;        // 60..67, 0: none found
    std::int32_t coordinate = 0;  // code 63: the coordinate named; 0: none
};

// One row of Modes.txt's table, as text: the PED is the rest of the line.
struct ModeListRow {
    std::string nu, species, frequency, IR, Raman, ped;
};

// What NormalModes wrote: every mode of Modes.molden (ascending frequency,
// Cartesian displacements in the frame of AtomCoords.txt) and the rows of
// Modes.txt, each tied to the Molden mode of its frequency.
struct NormalModeSet {
    std::vector<std::string> frequencies;          // as Modes.molden writes them
    std::vector<std::vector<Vec3>> displacements;  // per mode, per atom
    std::vector<ModeListRow> rows;                 // Modes.txt; without it one row per Molden mode
    std::vector<std::int32_t> modeOfRow;           // 0-based Molden mode of each row, -1: none
};

// A file that exists or is needed but could not be read, and why.
struct Unreadable {
    std::string file;
    std::string message;
};

struct ModelContents {
    std::string name;                  // the model directory's own name
    ModelInfo info;
    bool hasBlockCount = false;        // InfTable.txt holds the eighth value
    std::vector<float> masses;
    std::vector<Vec3> coords;
    std::vector<InternalCoordinate> coordinates;
    std::optional<CMatrix> cmatrix;
    std::optional<SymmetryReport> symmetry;
    std::optional<SpeciesTable> species;
    std::optional<KineticBlocks> kinetic;
    std::optional<ErrorReport> errors;
    std::optional<NormalModeSet> modes;   // when Modes.molden exists and was read
    // The whole point group with its standard orientation, once Orvane has
    // analysed the model without failing (Symmetry.txt present).
    std::optional<MoleculeGroup> group;
    std::vector<Unreadable> unreadable;
};

// Reads the model in the current directory. InfTable.txt, AtomMasses.txt and
// AtomCoords.txt must be readable (they are the molecule): otherwise Failure
// with the reader's message. Every other file is optional: missing, it is left
// out; present but not readable, it goes to `unreadable` and the rest is kept.
ModelContents readModelContents(std::string name);

// The parsers of the files no reader of the programs covers, on a file's text.
SymmetryReport parseSymmetryReport(const std::string& text);
ErrorReport parseErrorReport(const std::string& text);

// Modes.molden of a model of NAt atoms: its frequencies and displacements
// (rows empty). Throws std::runtime_error naming the file and line.
NormalModeSet parseModesMolden(const std::string& text, std::int32_t NAt);
// The table of Modes.txt.
std::vector<ModeListRow> parseModesTable(const std::string& text);
// Fills `rows` and `modeOfRow`: from Modes.txt's rows when given, each tied to
// the first Molden mode not yet taken whose frequency rounds to its own
// (a degenerate level's first partner), else one row per Molden mode.
void tieModeRows(NormalModeSet& modes, std::vector<ModeListRow> rows);
// Species.txt through the programs' reader, as the page shows it; throws
// std::runtime_error naming the line when the text is no such file.
SpeciesTable parseSpeciesTable(const std::string& text);

}  // namespace qv::report
