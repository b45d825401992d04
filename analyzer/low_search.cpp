// Low-type search: the groups whose elements lie along the principal axes of
// an asymmetric top (C1, Cs, Ci, C2, C2v, C2h, D2, D2h), with the turn that
// brings a twofold axis, or else a single mirror plane's normal, onto z.
#include <cstddef>

#include "analyzer/mat3.h"
#include "analyzer/symgrp.h"

namespace qv {

const std::array<float, 21> kOperationTable = {
    1.0f,  1.0f,  -1.0f,  // sigz
    1.0f,  -1.0f, 1.0f,   // sigy
    -1.0f, 1.0f,  1.0f,   // sigx
    1.0f,  -1.0f, -1.0f,  // c2x
    -1.0f, 1.0f,  -1.0f,  // c2y
    -1.0f, -1.0f, -1.0f,  // inv
    -1.0f, -1.0f, 1.0f,   // c2z
};

int LowTypeSearch(WorkAtoms& atoms, Slots& slots, Mat3& frame, Catalogue& catalogue) {
    slots.count = 0;
    int F[8] = {};  // F[1] .. F[7]
    for (int r = 0; r < 7; ++r) {
        Mat3 D{};
        for (int i = 0; i < 3; ++i) D[i][i] = kOperationTable[static_cast<std::size_t>(3 * r + i)];
        F[r + 1] = TestOperation(D, atoms, slots) ? 1 : 0;
    }

    // Turn a twofold axis (or the normal of a single mirror plane) along x or
    // y onto z.
    Mat3 E = identityMatrix();
    if (F[7] == 0) {
        int p = 0;
        if (F[4] == 1) p = 1;
        if (F[5] == 1) p = 2;
        if (p == 0) {
            if (F[3] == 1) p = 1;
            if (F[2] == 1) p = 2;
        }
        if (p == 1) {
            E[0][0] = 0.0f;
            E[2][2] = 0.0f;
            E[2][0] = -1.0f;
            E[0][2] = 1.0f;
        } else if (p == 2) {
            E[1][1] = 0.0f;
            E[2][2] = 0.0f;
            E[2][1] = -1.0f;
            E[1][2] = 1.0f;
        }
    }
    frame = product(frame, E);
    const std::size_t n = static_cast<std::size_t>(atoms.NAt());
    for (std::size_t a = 0; a < n; ++a) {
        const Vec3 r = applyTransposed(E, {atoms.x[a], atoms.y[a], atoms.z[a]});
        atoms.x[a] = r[0];
        atoms.y[a] = r[1];
        atoms.z[a] = r[2];
    }

    int g = 1 + F[1] + F[2] + F[3];
    if (g == 2) {
        if (F[6] == 0) g = 5;
    } else if (g == 1) {
        const int s = F[4] + F[5];
        if (s == 2) g = 6;
        if (F[7] + s == 0 && F[6] == 1) g = 7;
        if (F[7] + s == 1) g = 8;
    }
    if (g == 3 && F[4] == 1) {
        catalogue[2].labels[0] = makeLabel("sigx");
        catalogue[2].labels[1] = makeLabel("sigy");
    }
    ConvertSlots(catalogue[static_cast<std::size_t>(g - 1)].generatorCount, slots, E);
    return g;
}

}  // namespace qv
