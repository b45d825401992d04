// What the analyzer makes of a model before it is written: its coordinate
// table, point-group determination and image table, run by the analyzer's own
// routines on the coordinates, masses and s-vectors as the files give them
// back.
#pragma once
#include <string>
#include <vector>

#include "analyzer/symcrd.h"
#include "makemodel/internal_coordinates.h"
#include "makemodel/vec3d.h"

namespace qv::mm {

struct AnalyzerVerdict {
    int status = 0;              // the point-group status (0 or 111: accepted)
    std::string group;           // the group it names, blanks removed ("C2v"; "C1" when none)
    bool zeroVector = false;     // a reference vector of zero length
    // The first coordinate the analyzer does not map onto its true image (none
    // found, or a near neighbour taken for it): 0-based, families in file
    // order; for none found, the image looked for.
    int missingCoordinate = -1;
    CoordRow missingImage{};
    bool accepted() const;
};

// r: the coordinates as written; the s-vectors are computed from them.
AnalyzerVerdict analyzerVerdict(const std::vector<double>& masses, const std::vector<Vec3d>& r,
                                const CoordinateSet& set);

}  // namespace qv::mm
