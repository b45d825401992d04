// Element data for building a model from a geometry: symbols, atomic numbers,
// isotope masses and covalent radii, hydrogen (1) to radon (86).
#pragma once
#include <optional>
#include <string_view>

namespace qv::mm {

struct Element {
    int Z;                    // atomic number
    std::string_view symbol;  // "H", "He", ...
    double mass;              // most abundant isotope, in u
    double covalentRadius;    // angstrom
};

// The highest atomic number in the table.
inline constexpr int kLastElement = 86;

const Element* findElement(std::string_view symbol);  // exact case-insensitive symbol; nullptr if unknown
const Element* findElement(int Z);                    // nullptr if out of the table
std::optional<double> isotopeMass(int Z, int A);      // mass of isotope A of element Z, nullopt if not in the table

}  // namespace qv::mm
