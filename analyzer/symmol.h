// The analysis driver of Orvane (coordinate table, point group, symmetry
// coordinates, with the messages and codes of their failures) and the
// symmetry report Symmetry.txt.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "analyzer/symcrd.h"
#include "analyzer/symgrp.h"
#include "analyzer/symmtc.h"
#include "common/cmatrix.h"
#include "common/label.h"
#include "common/model.h"
#include "common/runframe.h"

namespace qv {

// Analysis codes written to Errors.txt.
inline constexpr int kCodeNoGroup = 60;            // generator count 0
inline constexpr int kCodeLinearDirections = 61;   // linear molecule, direction count not 0 or 2
inline constexpr int kCodeDirectionTable = 62;     // direction table full
inline constexpr int kCodeImageNotInTable = 63;    // image of a coordinate not in the table
inline constexpr int kCodeDetermination = 64;      // no determination possible
inline constexpr int kCodeBlockSize = 65;          // block above MaxBlockSize
inline constexpr int kCodeBlockCount = 66;         // more blocks than MaxBlocks
inline constexpr int kCodeTermCount = 67;          // more terms than MaxTerms
inline constexpr int kCodeCountMismatch = 68;      // not N symmetry coordinates
inline constexpr int kCodeNotBuilt = 69;           // symmetry coordinates cannot be built
inline constexpr int kCodeZeroVector = 70;         // a reference vector of length zero
inline constexpr int kCodeOutsideCatalogue = 71;  // icosahedral: no group of the catalogue

// The lines an analysis code adds to Errors.txt: its message, the code as a
// free-form line and, for codes with a bound, the bound as one more line.
// `value` is the bound or the coordinate number the message names.
std::string analysisMessage(int code, std::int64_t value);

// The last block whose type is of full symmetry; 0 when none is.
std::int32_t FindFullBlock(const std::vector<SymmetryType>& SpeciesLabel, std::int32_t Nblk);

// The text of Symmetry.txt.
std::string formatSymmetryReport(const std::array<Label, 4>& GroupLabel, const std::vector<SymmetryType>& SpeciesLabel,
                                 const std::vector<std::int32_t>& BlkSize, std::int32_t Nblk,
                                 const std::vector<Vec3>& Coord, std::int32_t FullBlock);

// Writes Symmetry.txt (status "Unknown ", 40-character field) and returns
// FullBlock. Throws Failure when the file cannot be opened or written.
std::int32_t WriteSymmetryReport(const std::array<Label, 4>& GroupLabel,
                                 const std::vector<SymmetryType>& SpeciesLabel,
                                 const std::vector<std::int32_t>& BlkSize, std::int32_t Nblk,
                                 const std::vector<Vec3>& Coord);

// What the analysis hands to the main flow.
struct AnalysisOutput {
    CMatrix cmatrix;
    std::vector<SymmetryType> SpeciesLabel;
    std::array<Label, 4> GroupLabel{};
    bool recordFailed = false;  // a structure record could not be read (logged)
};

// Runs the analysis stage. Returns AnalysisStatus: 0, with Nblk, Nsc and
// FullBlock stored in `info`, Coord in the standard orientation and
// Symmetry.txt written; or an analysis code whose lines are on the error
// channel, `info` unchanged. Throws Failure when a structure file cannot be
// opened or the report cannot be written.
int AnalyseModel(ModelInfo& info, const Capacities& capacities, std::vector<Vec3>& Coord,
                 const std::vector<float>& RecipMass, DirectionTable& directions, AnalysisOutput& out,
                 ErrorChannel& errors);

}  // namespace qv
