// Coordinate table and reference directions: the integer description of every
// internal coordinate built from the structure files.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "common/model.h"
#include "common/runframe.h"
#include "common/structfiles.h"

namespace qv {

// Row k-1 describes internal coordinate k; column c-1 holds column c.
using CoordRow = std::array<std::int32_t, 12>;
using CoordTable = std::vector<CoordRow>;

// Unit reference directions; size() is the direction count. It grows as
// needed; capacity statuses are checked by their owners against MaxCoords.
using DirectionTable = std::vector<Vec3>;

// Normalises (x, y, z) in place and returns its signed 1-based direction index,
// appending a new row when no row matches within 0.0001. The vector must not
// be zero (callers check).
std::int32_t FindDirection(Vec3& v, DirectionTable& directions);

// Fills the row of one structure record that was read, registering its
// reference directions. Returns false when a reference vector has zero length.
bool FillCoordinateRow(const StructureRecord& rec, CoordRow& row, DirectionTable& directions);

// Reads the five structure files into the coordinate table (N rows) and the
// direction table. A record that cannot be read is logged as one free-form
// line on the error channel and reading goes on; its row holds zeros.
// Reports the 1-based number of the first
// coordinate whose reference vector has zero length (the analysis cannot
// proceed; the caller reports it). Throws Failure when a file cannot be opened.
struct CoordinateTableResult {
    std::int32_t zeroVectorCoordinate = 0;  // 0 = none
    bool recordFailed = false;              // some record could not be read
};
CoordinateTableResult BuildCoordinateTable(const ModelInfo& info, DirectionTable& directions, CoordTable& table,
                                           ErrorChannel& errors);

}  // namespace qv
