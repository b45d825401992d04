// Character tables generated for the molecule's own point group: the species
// of every family (Cn, Cnv, Cnh, Dn, Dnh, Dnd, Sn for any n, the cubic groups,
// and the linear groups through their subgroups C4v and D4h), with Mulliken's
// labels decided from the characters themselves and the axis conventions
// decided from the atoms.
#pragma once
#include <array>
#include <string>
#include <vector>

#include "analyzer/group_operations.h"

namespace qv {

// An atom is on an axis or in a plane, and a molecule is planar, within this
// distance (Å).
inline constexpr double kLabelTolerance = 1e-3;

// What the labelling conventions look at: positions relative to the centre of
// mass in the frame of the group's operations, masses, and bonds (0-based
// atom pairs).
struct LabellingAtoms {
    std::vector<Vec3d> positions;
    std::vector<double> masses;
    std::vector<std::array<int, 2>> bonds;
};

// One species: its ASCII label (A1g, E2', B3u, T1, Sigma_g+, Pi_u ...), its
// dimension, and its character under every operation of the group, in the
// group's order. A complex-conjugate pair joined into one real E has norm 2
// (the mean of chi squared over the group), a real irreducible species norm 1.
struct SpeciesCharacters {
    std::string label;
    int dimension = 1;
    double norm = 1.0;
    std::vector<double> chi;
};

// The species in the usual character-table order. For a linear molecule the
// operations are those of C4v or D4h and the species are Sigma+, Sigma-, Pi
// and Delta (with _g / _u), Delta joining the two Delta-like species of the
// subgroup.
std::vector<SpeciesCharacters> characterTable(const MoleculeGroup& group, const LabellingAtoms& atoms);

// Characters of representations on the molecule, one per operation: the 3N
// Cartesian displacements, the translations (x, y, z), the rotations (two for
// a linear molecule) and the quadratic functions.
std::vector<double> cartesianCharacters(const MoleculeGroup& group);
std::vector<double> translationCharacters(const MoleculeGroup& group);
std::vector<double> rotationCharacters(const MoleculeGroup& group);
std::vector<double> quadraticCharacters(const MoleculeGroup& group);

// How often species s occurs in a representation of characters `chi`.
double multiplicity(const std::vector<double>& chi, const SpeciesCharacters& s);

}  // namespace qv
