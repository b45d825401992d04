// The analysis driver of Orvane (coordinate table, point group, symmetry
// coordinates, with the messages and codes of their failures) and the
// symmetry report Symmetry.txt.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "analyzer/analysis_codes.h"
#include "analyzer/symcrd.h"
#include "analyzer/symgrp.h"
#include "analyzer/symmtc.h"
#include "common/cmatrix.h"
#include "common/label.h"
#include "common/model.h"
#include "common/runframe.h"

namespace qv {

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
    std::string failureLines;   // the lines of the analysis code that ended the run
    // The image table of the generators and their count, for Species.txt.
    std::vector<std::int32_t> imageTable;
    std::int32_t generatorCount = 0;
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
