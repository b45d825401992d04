// The element of an atom from its mass: a model holds masses, not elements.
#pragma once
#include <string>

namespace qv::report {

// Which element a mass belongs to. Model files carry either a standard atomic
// weight (1.008, 15.999, 35.45) or an isotope's mass (2.014 for deuterium,
// 12.0, 15.9949); both are matched.
struct ElementGuess {
    bool found = false;
    int Z = 0;
    std::string symbol;   // "H", "C", ...; empty when no element fits
    int massNumber = 0;   // the isotope matched; 0 when the mass is an atomic weight
    bool isotope = false; // true when the mass is that of an isotope other than the most abundant
};

// Largest distance between a mass and the value it is matched with, in u.
// Atomic weights are written with four or five significant figures (35.45,
// 101.07), so 0.02 takes in their last digit; the nearest value wins.
inline constexpr double kMassMatchTolerance = 0.02;

ElementGuess elementFromMass(double mass);

}  // namespace qv::report
