// From atoms to a model: symmetry, optional symmetrization, bonds, internal
// coordinates and the files' content. No file is touched here.
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "makemodel/analyzer_check.h"
#include "makemodel/bonds.h"
#include "makemodel/group_finder.h"
#include "makemodel/internal_coordinates.h"
#include "makemodel/model_writer.h"
#include "makemodel/symmetry.h"
#include "makemodel/vec3d.h"

namespace qv::mm {

struct ModelInput {
    std::vector<double> mass;           // u
    std::vector<Vec3d> r;               // angstrom
    std::vector<double> covalentRadii;  // angstrom
};

struct ModelOptions {
    double bondFactor = kDefaultBondFactor;
    std::optional<BondList> bonds;  // replaces the bonds found from the radii
    bool keepGeometry = false;
    double tolerance = kDefaultTolerance;  // how far an atom's image may lie from its partner (A)
    std::optional<std::string> group;      // the group asked for ("C2v"), or the largest that holds
};

struct BuiltModel {
    Symmetry symmetry;              // of the geometry as written
    std::vector<Vec3d> r;           // the coordinates as written
    double maxDisplacement = 0.0;   // largest move symmetrization needs (or made), after the best rigid alignment
    double deviation = 0.0;         // largest distance of an atom's image from its partner in the input
    std::size_t foundOrder = 1;     // operations of the group found within the tolerance
    std::string looserGroup;        // the larger group twice the tolerance would give, or empty
    bool symmetrized = false;
    BondList bonds;
    int fragmentLinks = 0;          // bonds added to join fragments
    int symmetryBonds = 0;          // bonds added as images of others
    CoordinateSet coordinates;
    int droppedTorsionSets = 0;     // sets of equivalent torsions left out for the analyzer
    AnalyzerVerdict verdict;
    bool withoutSymmetry = false;
    std::string refusal;            // why the group asked for cannot be given; nothing built then   // C1: written ready for Telmark, with one block        // what the analyzer makes of the model as written
    ModelFiles files;
};

BuiltModel buildModel(const ModelInput& input, const ModelOptions& options);

}  // namespace qv::mm
