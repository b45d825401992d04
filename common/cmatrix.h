// The C-matrix in sparse form and its file Cmatrix.txt.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace qv {

struct CMatrix {
    std::int32_t Nblk = 0;
    std::int32_t Nsc = 0;
    std::int32_t Nterm = 0;
    std::vector<std::int32_t> BlkSize;   // Nblk
    std::vector<std::int32_t> TermCnt;   // Nsc
    std::vector<std::int32_t> TermIdx;   // Nterm, internal-coordinate numbers 1..N
    std::vector<float> TermCoef;         // Nterm
};

// The text of Cmatrix.txt for this C-matrix (Nterm is recomputed from TermCnt).
std::string formatCmatrix(const CMatrix& c);

// Reads Cmatrix.txt (status "Old    "). The block count read from the file
// replaces Nblk, the one the caller holds from InfTable.txt; a null value for
// it in the header leaves Nblk in place, as a null value leaves any variable
// of a free-form read. A short or malformed file, or one that breaks the
// invariants (sizes not adding up, a term index outside 1..N), throws Failure
// with a message of the "Error reading file Cmatrix.txt" kind.
CMatrix readCmatrix(std::int32_t N, std::int32_t Nblk, std::size_t fieldLength);

}  // namespace qv
