// The analysis codes of Orvane and their fixed texts: the one table that maps
// each code to the lines it adds to Errors.txt.
#pragma once
#include <cstdint>
#include <string>

namespace qv {

inline constexpr int kCodeNoGroup = 60;            // generator count 0
inline constexpr int kCodeLinearDirections = 61;   // linear molecule, direction count not 0 or 2
inline constexpr int kCodeDirectionTable = 62;     // direction table full
inline constexpr int kCodeImageNotInTable = 63;    // image of a coordinate not in the table
inline constexpr int kCodeDetermination = 64;      // no determination possible
inline constexpr int kCodeBlockSize = 65;          // block above MaxBlockSize
inline constexpr int kCodeBlockCount = 66;         // more blocks than MaxBlocks
inline constexpr int kCodeTermCount = 67;          // more terms than MaxTerms
inline constexpr int kCodeCountMismatch = 68;      // not N symmetry coordinates
inline constexpr int kCodeNotBuilt = 69;           // symmetry coordinates cannot be built
inline constexpr int kCodeZeroVector = 70;         // a reference vector of length zero
inline constexpr int kCodeOutsideCatalogue = 71;   // icosahedral: no group of the catalogue

// The lines an analysis code adds to Errors.txt: its message, the code as a
// free-form line and, for codes with a bound, the bound as one more line.
// `value` is the bound or the coordinate number the message names.
std::string analysisMessage(int code, std::int64_t value);

}  // namespace qv
