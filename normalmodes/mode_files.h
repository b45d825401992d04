// The texts of the outputs Modes.txt and Modes.molden.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "normalmodes/normal_modes.h"

namespace qv::nm {

// Where the force constants came from: lines 2 to 4 of Modes.txt.
struct Source {
    bool forceField = false;
    std::string file;          // as the user gave it
    std::string format;        // Hessian: "xtb", ...
    std::string geometry;      // Hessian: the geometry file
    std::size_t terms = 0;     // force field
};

// A wavenumber as Modes.txt writes it: two decimals, "12.69i" for an
// imaginary one of at least 0.005.
std::string frequencyText(double nu);

// The PED column: terms of at least 1 %, rounded, by descending magnitude.
std::string pedText(const ModeRow& row);

std::string modesText(const Model& model, const Source& source, const Analysis& a);

// The section lines of Modes.molden, for its writer and its readers.
inline constexpr std::string_view kMoldenFrequencies = "[FREQ]";
inline constexpr std::string_view kMoldenCoordinates = "[FR-COORD]";
inline constexpr std::string_view kMoldenDisplacements = "[FR-NORM-COORD]";
inline constexpr std::string_view kMoldenVibration = "vibration ";

// Molden's format; element symbols from the masses.
std::string moldenText(const Model& model, const Analysis& a);

}  // namespace qv::nm
