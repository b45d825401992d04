// A hydrogen-terminated graphene flake of hexagonal shape (D6h), the large
// molecule of the MakeModel benchmark: benzene for rings = 1, coronene for 2,
// circumcoronene for 3, ... C(6 n^2) H(6 n). rings = 13 gives 1,092 atoms.
// Bond lengths: C-C 1.42 A (graphite), C-H 1.084 A (benzene).
#pragma once
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <string>
#include <vector>

#include "makemodel/elements.h"
#include "makemodel/xyz_reader.h"

namespace qv::bench {

inline mm::Geometry grapheneFlake(int rings) {
    constexpr double kCC = 1.42, kCH = 1.084;
    const double pi = std::acos(-1.0);
    // Ring centres: the hexagonal lattice points at most rings - 1 steps from
    // the centre; a ring's six carbons lie at kCC from its centre.
    std::vector<std::array<double, 3>> carbons;
    auto addCarbon = [&](double x, double y) {
        for (const auto& c : carbons)
            if (std::hypot(c[0] - x, c[1] - y) < 0.1 * kCC) return;
        carbons.push_back({x, y, 0.0});
    };
    const double step = std::sqrt(3.0) * kCC;  // between neighbouring ring centres
    for (int i = -(rings - 1); i <= rings - 1; ++i)
        for (int j = -(rings - 1); j <= rings - 1; ++j) {
            if (std::abs(i + j) > rings - 1) continue;
            // Lattice vectors at 30 and 90 degrees, so the flake's edges are zigzag.
            const double cx = step * (i * std::cos(pi / 6));
            const double cy = step * (i * std::sin(pi / 6) + j);
            for (int k = 0; k < 6; ++k) addCarbon(cx + kCC * std::cos(k * pi / 3), cy + kCC * std::sin(k * pi / 3));
        }
    mm::Geometry g;
    g.comment = "graphene flake C" + std::to_string(carbons.size()) + "H" + std::to_string(6 * rings) +
                ", D6h: C-C 1.42 A (graphite), C-H 1.084 A";
    const mm::Element& C = *mm::findElement(6);
    const mm::Element& H = *mm::findElement(1);
    std::vector<mm::Atom> hydrogens;
    for (const auto& c : carbons) {
        g.atoms.push_back({C.Z, "C", C.mass, c});
        // An edge carbon has two carbon neighbours; its hydrogen points away from both.
        double sx = 0.0, sy = 0.0;
        int neighbours = 0;
        for (const auto& d : carbons) {
            const double r = std::hypot(d[0] - c[0], d[1] - c[1]);
            if (r > 0.1 && r < 1.2 * kCC) {
                sx += d[0] - c[0];
                sy += d[1] - c[1];
                ++neighbours;
            }
        }
        if (neighbours == 2) {
            const double n = std::hypot(sx, sy);
            hydrogens.push_back({H.Z, "H", H.mass, {c[0] - kCH * sx / n, c[1] - kCH * sy / n, 0.0}});
        }
    }
    g.atoms.insert(g.atoms.end(), hydrogens.begin(), hydrogens.end());
    return g;
}

}  // namespace qv::bench
