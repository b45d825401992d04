// Principal axes: centring, the normalised inertia tensor, its eigenvectors as
// the new frame with the unique axis of a symmetric top along z.
#include "analyzer/symgrp.h"

namespace qv {

Mat3 identityMatrix() {
    Mat3 m{};
    for (int i = 0; i < 3; ++i) m[i][i] = 1.0f;
    return m;
}

}  // namespace qv
