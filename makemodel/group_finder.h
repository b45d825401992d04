// The point group a real geometry is meant to have, found within a tolerance,
// and the geometry symmetrized exactly to it.
//
// Candidate symmetry elements come from the atoms themselves (axes through the
// atoms, midpoints and centroids of like atoms; planes bisecting pairs of like
// atoms) and from the principal axes. Each is tested by matching every atom to
// an atom of the same mass within the tolerance; the elements that hold are
// closed into the largest group that still holds. The geometry is then
// averaged over that group's operations with their atom permutations, in
// double precision, until equivalent atoms agree to 1e-8 A.
#pragma once
#include <vector>

#include "makemodel/symmetry.h"
#include "makemodel/vec3d.h"

namespace qv::mm {

// An atom's image may lie this far from its partner (A) by default: enough for
// what optimisers leave behind (up to 0.1 A on soft torsions), far below a
// real distortion.
inline constexpr double kDefaultTolerance = 0.15;

struct FoundGroup {
    std::vector<SymOp> ops;      // identity first; exact for r
    Vec3d centre{};
    std::vector<Vec3d> r;        // the geometry symmetrized to the group
    bool linear = false;         // the atoms lie on one line
    bool tooLarge = false;       // elements close into a group beyond the 48 operations of Oh (icosahedral)
    double deviation = 0.0;      // largest distance of an atom's image from its partner in the input
};

FoundGroup findGroup(const std::vector<Vec3d>& r, const std::vector<double>& mass, double tolerance);

// Largest distance between a and b after the best rigid turn and shift of a
// onto b (A).
double alignedDisplacement(const std::vector<Vec3d>& a, const std::vector<Vec3d>& b);

}  // namespace qv::mm
