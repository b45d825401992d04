// Tolerances of the analysis: absolute single-precision constants, each
// defined once and used by every stage that applies its rule.
#pragma once

namespace qv {

// Coordinates, masses and distances from the centre match when their absolute
// difference is at most 0.01; an atom whose x and y are both within 0.01 of 0
// lies on the z axis.
inline constexpr float kAtomTolerance = 0.01f;

// A unit direction matches another when their cosine is within 0.0001 of 1, a
// vector is of unit length when its squared length is within 0.0001 of 1, and
// two threefold axes are at the tetrahedral angle when their cosine is within
// 0.0001 of +-1/3.
inline constexpr float kUnitTolerance = 0.0001f;

// A vector is usable as a direction when its squared length is above 0.0001
// (at least 0.0001 for the in-plane part of the linear reference direction).
inline constexpr float kShortVector = 0.0001f;

// A row of an orbit has cancelled out when its coefficient magnitudes sum to
// less than 0.0001 (a part of a row being split: at most 0.0001).
inline constexpr float kCancelledRow = 0.0001f;

// Two rows of an orbit are orthogonal when their dot product is at most 0.0001
// in magnitude.
inline constexpr float kOrthogonalRows = 0.0001f;

// A symmetry coordinate keeps the coefficients of magnitude 0.01 or more.
inline constexpr float kKeptCoefficient = 0.01f;

}  // namespace qv
