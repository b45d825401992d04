// From atoms to a model: symmetry, optional symmetrization, bonds, internal
// coordinates and the files' content. No file is touched here.
#pragma once
#include <optional>
#include <vector>

#include "makemodel/analyzer_check.h"
#include "makemodel/bonds.h"
#include "makemodel/internal_coordinates.h"
#include "makemodel/model_writer.h"
#include "makemodel/symmetry.h"
#include "makemodel/vec3d.h"

namespace qv::mm {

// Every atom must move less than this for the geometry to be symmetrized (A).
inline constexpr double kSymmetrizeLimit = 0.01;

struct ModelInput {
    std::vector<double> mass;           // u
    std::vector<Vec3d> r;               // angstrom
    std::vector<double> covalentRadii;  // angstrom
};

struct ModelOptions {
    double bondFactor = kDefaultBondFactor;
    std::optional<BondList> bonds;  // replaces the bonds found from the radii
    bool keepGeometry = false;
};

struct BuiltModel {
    Symmetry symmetry;              // of the geometry as written
    std::vector<Vec3d> r;           // the coordinates as written
    double maxDisplacement = 0.0;   // largest move symmetrization needs (or made)
    bool symmetrized = false;
    BondList bonds;
    int fragmentLinks = 0;          // bonds added to join fragments
    int symmetryBonds = 0;          // bonds added as images of others
    CoordinateSet coordinates;
    int droppedTorsionSets = 0;     // sets of equivalent torsions left out for the analyzer
    AnalyzerVerdict verdict;        // what the analyzer makes of the model as written
    ModelFiles files;
};

BuiltModel buildModel(const ModelInput& input, const ModelOptions& options);

}  // namespace qv::mm
