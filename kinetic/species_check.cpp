/*
 * Checks the claimed number of independent coordinates for each block against computed ranks. B's
 * sparse s-vector rows are spread over Cartesian columns, then turned into symmetry rows through
 * the C-matrix terms, and each block's rank is compared with the count its species claims. The
 * expected counts are gathered first because they are also passed to the rank computation.
 */
#include "kinetic/species_check.h"

#include <cstddef>
#include <map>

#include "numeric/rank.h"

namespace qv {

std::string checkSpeciesRanks(const std::vector<SpeciesFileRow>& claims, const SparseBMat& b, const CMatrix& c) {
    // B as sparse rows over the 3 NAt Cartesian displacements.
    std::vector<SparseRow> B;
    for (std::int32_t i = 0; i < b.coordinates(); ++i) {
        std::map<int, double> row;
        // b.start bounds each coordinate's entries, and atom numbers are 1-based, so atom 2 with
        // component y (k = 1) lands in column 4.
        for (std::int64_t e = b.start[static_cast<std::size_t>(i)]; e < b.start[static_cast<std::size_t>(i) + 1]; ++e)
            for (int k = 0; k < 3; ++k)
                row[3 * (b.atom[static_cast<std::size_t>(e)] - 1) + k] =
                    b.vec[static_cast<std::size_t>(e)][static_cast<std::size_t>(k)];
        B.emplace_back(row.begin(), row.end());
    }
    const std::vector<SparseRow> CB = symmetryRows(B, c.TermCnt, c.TermIdx, c.TermCoef);
    // The rank each block should have; it also bounds the computation, as in
    // Orvane, so that an unchanged model repeats Orvane's computation exactly.
    std::vector<int> expected(c.BlkSize.size(), -1);
    for (const SpeciesFileRow& claim : claims) {
        const int components = speciesComponents(claim.label);
        // With 2 components and 2 blocks, each block expects the claimed count; with 2 components
        // in 1 block, that block expects twice the count.
        const bool partners = static_cast<int>(claim.blocks.size()) == components;
        for (int block : claim.blocks) {
            if (block < 1 || static_cast<std::size_t>(block) > expected.size())
                return "Species.txt names block " + std::to_string(block) + ", which Cmatrix.txt does not have";
            // A block named by several rows keeps the last row's expectation.
            expected[static_cast<std::size_t>(block - 1)] = partners ? claim.independent : claim.independent * components;
        }
    }
    const std::vector<int> ranks = blockRanks(B, 3 * b.NAt, CB, c.BlkSize, expected);
    for (const SpeciesFileRow& claim : claims) {
        for (int block : claim.blocks) {
            const int expected_ = expected[static_cast<std::size_t>(block - 1)];
            const int rank = ranks[static_cast<std::size_t>(block - 1)];
            if (rank != expected_)
                return "block " + std::to_string(block) + " (species " + claim.label + ") has rank " +
                       std::to_string(rank) + ", but Species.txt says " + std::to_string(expected_);
        }
    }
    return {};
}

}  // namespace qv
