// Bonds between atoms: from covalent radii, or from a list given by the user.
#pragma once
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

#include "makemodel/symmetry.h"
#include "makemodel/vec3d.h"

namespace qv::mm {

inline constexpr double kDefaultBondFactor = 1.2;

// Bonded pairs (i < j, 0-based), sorted.
using BondList = std::vector<std::pair<int, int>>;

// Every pair closer than factor * (sum of the two covalent radii).
BondList bondsByRadii(const std::vector<Vec3d>& r, const std::vector<double>& covalentRadii, double factor);

// Joins fragments that stay disconnected: repeatedly adds every link between
// two different fragments whose length is within 0.01 A of the shortest such
// link, until the molecule is connected. Returns how many links were added.
int joinFragments(BondList& bonds, const std::vector<Vec3d>& r);

// Adds the images of every bond under the group's operations; returns how
// many were added.
int closeBonds(BondList& bonds, const Symmetry& symmetry);

// A bond list as a user writes it: pairs of atom numbers (1-based), blanks,
// commas or line ends between them, '#' starting a comment. Message of a
// failure: "FILE, line L: ..." naming the file and line.
class BondFileError : public std::runtime_error {
    using std::runtime_error::runtime_error;
};
BondList readBondFile(std::string_view text, std::string_view fileName, int atomCount);

}  // namespace qv::mm
