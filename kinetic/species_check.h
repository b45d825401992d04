// The check of Species.txt by Telmark: each block's rank, computed from the
// s-vectors and the C-matrix that Telmark reads, must equal the number of
// independent coordinates Orvane wrote for its species.
#pragma once
#include <string>
#include <vector>

#include "common/cmatrix.h"
#include "common/species_file.h"
#include "kinetic/kinetic_matrix.h"

namespace qv {

// The first disagreement between the claims and the ranks of the blocks of
// C·B, as a sentence; empty when they agree. A block holds one component of
// its species when the species has as many blocks as components, else all
// of them.
std::string checkSpeciesRanks(const std::vector<SpeciesFileRow>& claims, const SparseBMat& b, const CMatrix& c);

}  // namespace qv
