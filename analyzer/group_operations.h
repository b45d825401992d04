// The whole point group of a molecule: every operation as an orthogonal
// matrix in double precision, with the atom permutation it induces, acting on
// positions relative to the centre of mass in the frame of AtomCoords.txt.
//
// The group is the one Orvane determines (FindPointGroup and its generator
// slots); its elements are the closure of the generators. A linear molecule
// gets the finite subgroup of rotations by multiples of 90 degrees about its
// axis and the planes through it (C4v), with the inversion when the molecule
// is centrosymmetric (D4h); `linear` tells it.
#pragma once
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "common/model.h"

namespace qv {

using Vec3d = std::array<double, 3>;
// m[i][j] is row i, column j; acts on column vectors: image = m * r.
using Mat3d = std::array<std::array<double, 3>, 3>;

enum class OperationKind {
    Identity,
    Rotation,          // proper rotation by 2 pi k / n about `axis`
    Inversion,
    Reflection,        // reflection in the plane whose normal is `axis`
    ImproperRotation,  // rotation by 2 pi k / n about `axis`, then reflection in the plane normal to it
};

struct GroupOperation {
    Mat3d matrix{};               // in the frame of AtomCoords.txt, about the centre of mass
    std::vector<int> image;       // atom a (0-based) goes to atom image[a] (0-based)
    OperationKind kind = OperationKind::Identity;
    Vec3d axis{};                 // unit axis or plane normal; zero for the identity and the inversion
    // The angle 2 pi k / n as n and k: identity n = 1, k = 0; reflection
    // n = 1, k = 0 (an improper rotation by 0); inversion n = 2, k = 1.
    int order = 1;
    int power = 0;                // k, 0 < k <= n / 2 for rotations (the axis is oriented so)
    // The operation as a product of Orvane's generators (0-based slots),
    // g[word[0]] * g[word[1]] * ..., the last applied first; empty for the
    // identity, and for every operation of a linear molecule.
    std::vector<int> word;
};

struct MoleculeGroup {
    // As Species.txt writes it: C1, Cs, Ci, C2, C2v, C2h, D2, D2h, C3v, D3h,
    // S4, D2d, C12v, Td, Oh, C*v, D*h ...
    std::string name;
    bool linear = false;          // C*v or D*h; the operations are those of C4v or D4h
    Vec3d centreOfMass{};         // in the frame of AtomCoords.txt
    // Orvane's standard orientation: column k is axis k of the standard frame
    // in the frame of AtomCoords.txt, so standard = frameᵀ (r - centreOfMass).
    Mat3d standardFrame{};
    // Every element once; the identity first.
    std::vector<GroupOperation> operations;
};

// Why no group could be given.
enum class GroupStatus {
    Found,
    NoAtoms,           // no atoms, a count mismatch, or a mass that is not positive
    NotDetermined,     // the analyzer determined no group (all atoms at one point, a group outside its catalogue)
    NotClosed,         // the generators did not close into a finite group within the bound
};

struct GroupResult {
    GroupStatus status = GroupStatus::NotDetermined;
    std::optional<MoleculeGroup> group;  // set when status is Found
};

// From masses (u, as in AtomMasses.txt) and coordinates (Å, as in
// AtomCoords.txt). A molecule without symmetry gives the group C1 with the
// identity alone.
GroupResult moleculeGroup(const std::vector<float>& masses, const std::vector<Vec3>& coords);

// Small helpers on the double matrices.
Mat3d multiply(const Mat3d& a, const Mat3d& b);
Vec3d applyTo(const Mat3d& m, const Vec3d& v);
double determinant(const Mat3d& m);

}  // namespace qv
