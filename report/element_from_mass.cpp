#include "report/element_from_mass.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

#include "makemodel/elements.h"

namespace qv::report {
namespace {

// Standard atomic weights (IUPAC abridged values; the customary mass number
// for Tc, Pm, Po, At, Rn), hydrogen to radon, in the order of the element table.
constexpr std::array<double, mm::kLastElement> kAtomicWeight = {
    1.008,  4.0026, 6.94,   9.0122, 10.81,  12.011, 14.007, 15.999, 18.998, 20.180, 22.990, 24.305,
    26.982, 28.085, 30.974, 32.06,  35.45,  39.948, 39.098, 40.078, 44.956, 47.867, 50.942, 51.996,
    54.938, 55.845, 58.933, 58.693, 63.546, 65.38,  69.723, 72.630, 74.922, 78.971, 79.904, 83.798,
    85.468, 87.62,  88.906, 91.224, 92.906, 95.95,  98.0,   101.07, 102.91, 106.42, 107.87, 112.41,
    114.82, 118.71, 121.76, 127.60, 126.90, 131.29, 132.91, 137.33, 138.91, 140.12, 140.91, 144.24,
    145.0,  150.36, 151.96, 157.25, 158.93, 162.50, 164.93, 167.26, 168.93, 173.05, 174.97, 178.49,
    180.95, 183.84, 186.21, 190.23, 192.22, 195.08, 196.97, 200.59, 204.38, 207.2,  208.98, 209.0,
    210.0,  222.0,
};

}  // namespace

ElementGuess elementFromMass(double mass) {
    ElementGuess best;
    double bestDistance = kMassMatchTolerance;
    auto consider = [&](int Z, double value, int massNumber, bool isotope) {
        const double distance = std::fabs(mass - value);
        if (distance > bestDistance) return;
        bestDistance = distance;
        best.found = true;
        best.Z = Z;
        best.symbol = std::string(mm::findElement(Z)->symbol);
        best.massNumber = massNumber;
        best.isotope = isotope;
    };
    for (int Z = 1; Z <= mm::kLastElement; ++Z) {
        const mm::Element* e = mm::findElement(Z);
        consider(Z, kAtomicWeight[static_cast<std::size_t>(Z - 1)], 0, false);
        consider(Z, e->mass, 0, false);
        // Every listed isotope lies within a few mass units of the atomic weight.
        const int around = static_cast<int>(std::lround(kAtomicWeight[static_cast<std::size_t>(Z - 1)]));
        for (int A = std::max(Z, around - 6); A <= around + 6; ++A) {
            const auto m = mm::isotopeMass(Z, A);
            if (m && std::fabs(*m - e->mass) > 0.5) consider(Z, *m, A, true);
        }
    }
    return best;
}

}  // namespace qv::report
