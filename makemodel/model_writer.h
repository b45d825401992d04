// The files of a model directory and their writing.
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/model.h"
#include "makemodel/internal_coordinates.h"
#include "makemodel/vec3d.h"

namespace qv::mm {

// The value a model file gives back for v: v rounded to single precision and
// written as a free-form real, then read again.
float asWritten(double v);
// The mass the analyzer works with for a mass written as m (it keeps 1.088 / m
// and forms 1.088 / that again).
float analyzerMass(double m);

// Name and content (free-form records, CR LF) of each file, in writing order:
// InfTable.txt, AtomMasses.txt, AtomCoords.txt and the five structure files.
// s-vectors are computed from r.
using ModelFiles = std::vector<std::pair<std::string, std::string>>;
// With oneBlock, InfTable.txt carries its eighth value, one symmetry block, so
// that Telmark takes a model without symmetry as it stands.
ModelFiles modelFiles(const std::vector<double>& masses, const std::vector<Vec3d>& r, const CoordinateSet& set,
                      bool oneBlock = false);

enum class WriteResult { Written, DirectoryExists, CannotCreate, CannotWrite };

// For tests: makes the writing fail at one file, in one phase.
struct InjectedWriteFault {
    enum class Phase { Staging, Commit } phase;
    std::size_t file;  // index into the ModelFiles
};

// Writes the files into dir: a new directory, or an existing one when force
// is set. Either every file is replaced or none: all are staged (written to
// temporary files) first; then the old files are kept aside, the new ones
// put in place, and the old ones deleted only once all new ones stand. On a
// failure in either phase the old set is restored; a directory made here is
// removed again. A target that is a link, a directory or a read-only file is
// refused (nothing is written).
WriteResult writeModelDirectory(const std::string& dir, const ModelFiles& files, bool force,
                                std::optional<InjectedWriteFault> fault = std::nullopt);

}  // namespace qv::mm
