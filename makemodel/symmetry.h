// The molecule's point group as the analyzer determines it, expanded into all
// of its operations, and the symmetrization of a nearly symmetric geometry.
#pragma once
#include <string>
#include <vector>

#include "common/model.h"
#include "makemodel/vec3d.h"

namespace qv::mm {

// One operation of the group about the centre: atom i goes to atom perm[i],
// and R (r_i - centre) = r_perm[i] - centre.
struct SymOp {
    Mat3d R = identity3();
    std::vector<int> perm;  // 0-based
};

// The operation a after b.
inline SymOp compose(const SymOp& a, const SymOp& b) {
    SymOp c;
    c.R = a.R * b.R;
    c.perm.resize(b.perm.size());
    for (std::size_t i = 0; i < b.perm.size(); ++i) c.perm[i] = a.perm[static_cast<std::size_t>(b.perm[i])];
    return c;
}

struct Symmetry {
    int status = 0;         // the analyzer's point-group status (0 or 111: found)
    std::string group;      // the name the analyzer reports, blanks removed ("D3h", "C1")
    bool icosahedral = false;
    bool linear = false;
    Vec3d centre{};
    std::vector<SymOp> ops;  // every operation of the group, identity first
};

// The group of the atoms exactly as a model file holds them (coordinates and
// masses as the analyzer reads them back). Without a group (C1, icosahedral,
// no determination) the operations are the identity alone.
Symmetry findSymmetry(const std::vector<Vec3>& coords, const std::vector<float>& masses);

// Index of each atom's symmetry class (its orbit under the group).
std::vector<int> atomClasses(const Symmetry& symmetry, int atomCount);

}  // namespace qv::mm
