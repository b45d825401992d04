// Species.txt: every block of the C-matrix named by its symmetry species, with
// the number of vibrations of each species, the rank of its coordinates,
// redundancy, completeness and IR/Raman activity.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/cmatrix.h"
#include "common/model.h"
#include "common/species_file.h"
#include "numeric/rank.h"

namespace qv {

// What the analysis knows after a successful run.
struct SpeciesInput {
    std::vector<float> masses;                 // u, one per atom
    std::vector<Vec3> coords;                  // as in AtomCoords.txt
    std::vector<std::array<int, 2>> bonds;     // 0-based atoms of the stretches
    std::vector<SparseRow> B;                  // N rows of s-vectors over 3 NAt columns, input frame
    std::vector<std::int32_t> imageTable;      // generator k (0-based), coordinate j (0-based) at k N + j
    int generatorCount = 0;
    int inversionGenerator = -1;               // 0-based generator that is the inversion; -1 none
    CMatrix cmatrix;
};

// Reads the s-vectors of the five structure files into `input.B` (N rows, in
// the order of the coordinates) and the stretches into `input.bonds`. Records
// that cannot be read leave their rows zero (the analysis has logged them).
void readStructures(const ModelInfo& info, std::size_t fieldLength, SpeciesInput& input);

// The report; nullopt with `why` set when the group's operations or the
// blocks' species cannot be established.
std::optional<SpeciesFile> analyseSpecies(const SpeciesInput& input, std::string& why);

// "the coordinates miss 1 vibration of species B2" (several species joined
// with "and"); empty when nothing is missing.
std::string missingSummary(const SpeciesFile& report);

}  // namespace qv
