// Internal coordinates of a model and their s-vectors (rows of Wilson's B
// matrix), in double precision.
//
// Families, in file order: q stretches, a bends, g linear bends, r out-of-plane
// wags, h torsions. Record atom order, as the structure files hold it:
//   q  A B
//   a  A B C            apex B
//   g  A B C            apex B, bent along `direction` (perpendicular to A-C)
//   r  B X C A          centre X, wagging atom A, out of the plane B X C
//   h  A B C B C D      torsion about B-C in two halves; each half's vectors
//                       lie along the normal of its own plane, and the
//                       repeated atoms' vectors add up to the torsion's.
// B and C of a torsion are bonded, or the two ends of a linear chain.
#pragma once
#include <array>
#include <string>
#include <vector>

#include "common/structfiles.h"
#include "makemodel/bonds.h"
#include "makemodel/symmetry.h"
#include "makemodel/vec3d.h"

namespace qv::mm {

using qv::Family;  // q, a, g, r, h in file order
inline constexpr int kFamilies = 5;

struct InternalCoordinate {
    Family family = Family::q;
    std::vector<int> atoms;  // 0-based, record order
    Vec3d direction{};       // family g only
};

// The coordinate's value: a length (q), an angle in radians (a, r, h), or for
// family g the bend u.(e_BA + e_BC) along its direction u.
double coordinateValue(const InternalCoordinate& c, const std::vector<Vec3d>& r);

// s-vectors in record order (one per record atom) by Wilson's formulas; their
// sum over equal atoms is the gradient of coordinateValue.
std::vector<Vec3d> sVectors(const InternalCoordinate& c, const std::vector<Vec3d>& r);

// Angles at or above this are linear (degrees).
inline constexpr double kLinearAngle = 175.0;

struct CoordinateSet {
    std::array<std::vector<InternalCoordinate>, kFamilies> family;
    int total() const {
        int n = 0;
        for (const auto& f : family) n += static_cast<int>(f.size());
        return n;
    }
};

// The complete, redundant set: every bond, every angle below 175 degrees (and
// above 5: two neighbours on top of each other make no bend),
// linear bends at linear triples, wags at three-coordinated centres (one at a
// planar centre, three at a pyramidal one, none where singular) and torsions
// about every bond and across every linear chain. Closed under the group's
// operations: each choice made for one coordinate is carried to its
// equivalents.
CoordinateSet buildCoordinates(const std::vector<Vec3d>& r, const BondList& bonds, const Symmetry& symmetry);

}  // namespace qv::mm
