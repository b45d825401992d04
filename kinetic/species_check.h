// The check of Species.txt by Telmark: each block's rank, computed from the
// s-vectors and the C-matrix that Telmark reads, must equal the number of
// independent coordinates Orvane wrote for its species.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/cmatrix.h"
#include "kinetic/kinetic_matrix.h"

namespace qv {

// One row of Species.txt as the check needs it.
struct SpeciesClaim {
    std::string label;
    std::vector<int> blocks;  // 1-based
    int independent = 0;
};

// The rows of the table of Species.txt; nullopt when the text is not such a
// table.
std::optional<std::vector<SpeciesClaim>> parseSpeciesClaims(std::string_view text);

// Components of a species by its label: 2 for E, Pi, Delta; 3 for T; else 1.
int speciesComponents(const std::string& label);

// The first disagreement between the claims and the ranks of the blocks of
// C·B, as a sentence; empty when they agree. A block holds one component of
// its species when the species has as many blocks as components, else all
// of them.
std::string checkSpeciesRanks(const std::vector<SpeciesClaim>& claims, const SparseBMat& b, const CMatrix& c);

}  // namespace qv
