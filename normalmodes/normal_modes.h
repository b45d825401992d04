// The normal-mode analysis: frequencies by symmetry species and the
// potential-energy distribution (PED) over the model's symmetry coordinates,
// from a Cartesian Hessian or from a force field in internal coordinates.
// Everything runs in double precision.
#pragma once
#include <array>
#include <string>
#include <vector>

#include "common/species_file.h"
#include "normalmodes/input_files.h"
#include "normalmodes/matrix.h"
#include "normalmodes/species_table.h"

namespace qv::nm {

// CODATA 2018.
inline constexpr double kHartreeJ = 4.3597447222071e-18;
inline constexpr double kBohrM = 0.529177210903e-10;
inline constexpr double kAtomicMassKg = 1.66053906660e-27;
inline constexpr double kLightCmPerS = 2.99792458e10;
// hartree/bohr^2 in mdyn/A (1 mdyn/A = 100 N/m).
inline constexpr double kHartreePerBohr2InMdynPerA = kHartreeJ / (kBohrM * kBohrM) / 100.0;

// Wavenumber in cm-1 of an eigenvalue in mdyn/(A u); negative for a negative one.
double wavenumber(double eigenvalue);

// Limits.
inline constexpr double kAlignmentLimit = 0.01;     // A
inline constexpr double kPinvCut = 1e-5;            // of the largest singular value
inline constexpr double kResidualWarning = 50.0;    // cm-1
inline constexpr double kDegenerateWithin = 0.01;   // cm-1

// A symmetry operation of the model: a 3x3 matrix in the frame of
// AtomCoords.txt about the centre of mass, and the atom each atom goes to.
struct Operation {
    std::array<std::array<double, 3>, 3> R{};
    std::vector<int> image;  // 0-based
};

struct Model {
    std::string name;
    std::vector<double> mass;                 // u
    std::vector<std::array<double, 3>> r;     // A, AtomCoords.txt
    Matrix B;                                 // N x 3 atoms, s-vectors
    Matrix C;                                 // Nsc x N
    std::vector<int> blockOf;                 // block (from 1) of each symmetry coordinate
    SpeciesTable species;
    std::vector<Operation> operations;        // the point group; at least the identity
};

// One row of Modes.txt.
struct ModeRow {
    std::string species, IR, Raman;
    double frequency = 0;                     // cm-1, negative when imaginary
    bool spanned = true;                      // false: the coordinates miss it (PED "-")
    std::vector<std::pair<int, double>> ped;  // symmetry coordinate (from 1), percent, all terms
};

// One mode for the Molden file.
struct Mode {
    double frequency = 0;                     // cm-1, negative when imaginary
    std::vector<double> displacement;         // Cartesian, 3 x atoms, unit length
};

struct Analysis {
    std::vector<ModeRow> rows;       // in the order of Modes.txt
    std::vector<Mode> modes;         // every mode, ascending
    int vibrations = 0;
    double alignment = 0;            // A
    double symmetrized = 0;          // hartree/bohr^2
    double residual = 0;             // cm-1
    std::vector<std::string> warnings;
};

// Failures of the analysis (a geometry that does not fit, a force field not
// symmetric under the group); the message is for the user as it stands.
class AnalysisError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The Hessian route. `geometry` is where the Hessian was computed (same atom
// order as the model); `geometryName` names it in messages.
Analysis analyseHessian(const Model& model, const HessianFile& hessian, const Geometry& geometry,
                        const std::string& geometryName);

// The force-field route; `fileName` names the file in messages.
Analysis analyseForceField(const Model& model, const ForceField& ff, const std::string& fileName);

// The mass-weighted best fit of `from` onto `to`: rotation R and translation t
// with to ~ R from + t, and the largest atom distance after the fit.
struct Fit {
    std::array<std::array<double, 3>, 3> R{};
    std::array<double, 3> t{};
    double largest = 0;
    std::size_t worstAtom = 0;
};
Fit bestFit(const std::vector<std::array<double, 3>>& from, const std::vector<std::array<double, 3>>& to,
            const std::vector<double>& mass);

}  // namespace qv::nm
