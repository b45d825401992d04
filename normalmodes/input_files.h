// Readers of the inputs of NormalModes: Hessian files of the common
// quantum-chemistry programs, recognised by their content, and force-field
// files. Every failure throws InputError with one message that names the file
// as the user gave it and, where there is one, the line.
#pragma once
#include <array>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "normalmodes/matrix.h"

namespace qv::nm {

class InputError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Atoms in angstrom with their atomic numbers (0 when the file gives none).
struct Geometry {
    std::vector<int> Z;
    std::vector<std::array<double, 3>> r;
};

enum class HessianFormat { Xtb, Psi4, Orca, Gaussian, Matrix };

// "xtb", "psi4", "ORCA", "Gaussian", "matrix".
const char* formatName(HessianFormat format);

struct HessianFile {
    HessianFormat format = HessianFormat::Matrix;
    std::size_t atoms = 0;
    Matrix H;                           // 3 atoms x 3 atoms, hartree/bohr^2
    std::optional<Geometry> geometry;   // ORCA and Gaussian files carry one
};

// Relative asymmetry above which a Hessian is refused.
inline constexpr double kAsymmetryLimit = 1e-6;

// Reads a Hessian file of any of the five formats and checks that it is
// square, finite and symmetric.
HessianFile readHessianFile(std::string_view text, std::string_view fileName);

// A force field in internal coordinates: lines "i j f" (coordinates from 1).
struct ForceField {
    Matrix F;              // N x N, symmetric; pairs not given are 0
    std::size_t terms = 0; // distinct pairs given
};

// Reads a force-field file for a model of N internal coordinates. Blank lines
// and lines starting with '#' or '!' are passed over.
ForceField readForceFieldFile(std::string_view text, std::string_view fileName, std::size_t N);

}  // namespace qv::nm
