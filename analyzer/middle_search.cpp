// Middle-type search: the axial groups of a symmetric top or a linear
// molecule whose unique axis is z. Finds the order of the principal axis,
// looks for twofold axes and vertical planes through a shell of equivalent
// atoms, turns the molecule about z so that such an element lies along x, and
// classifies.
#include <cmath>
#include <cstddef>

#include "analyzer/mat3.h"
#include "analyzer/symgrp.h"
#include "analyzer/tolerances.h"

namespace qv {

namespace {

constexpr float kMidpointMinimum = 0.01f;  // shortest usable midpoint projection


bool onAxis(const WorkAtoms& atoms, std::size_t i) {
    return std::fabs(atoms.x[i]) <= kAtomTolerance && std::fabs(atoms.y[i]) <= kAtomTolerance;
}

// Length of (x, y) in double, from the single-precision sum of squares.
double planeLength(float x, float y) { return std::sqrt(static_cast<double>(squaredLength(x, y))); }

// cos and sin of an angle, each rounded to single precision.
float cosOf(double angle) { return toSingle(std::cos(angle)); }
float sinOf(double angle) { return toSingle(std::sin(angle)); }

// 2 pi / k from the searches' single-precision pi, formed in double.
double fullTurnOver(int k) { return 2.0 * static_cast<double>(kPi) / k; }

// Every atom: r := R r.
void turnAtoms(const Mat3& R, WorkAtoms& atoms) {
    for (std::size_t i = 0; i < atoms.x.size(); ++i) {
        const Vec3 out = apply(R, {atoms.x[i], atoms.y[i], atoms.z[i]});
        atoms.x[i] = out[0];
        atoms.y[i] = out[1];
        atoms.z[i] = out[2];
    }
}

void copySlot(Slots& slots, int from, int to, std::size_t NAt) {
    slots.matrix[to] = slots.matrix[from];
    for (std::size_t i = 0; i < NAt; ++i) slots.perm[to * NAt + i] = slots.perm[from * NAt + i];
}

bool test(const Mat3& D, const WorkAtoms& atoms, Slots& slots) { return TestOperation(D, atoms, slots); }

}  // namespace

MiddleTypeResult MiddleTypeSearch(const DirectionTable& directions, WorkAtoms& atoms, Slots& slots, Mat3& frame,
                                  Shell& shell, Catalogue& catalogue) {
    MiddleTypeResult result;
    slots.count = 0;
    bool FS = false, FC = false, FV = false;
    int n = 1;
    const std::size_t NAt = atoms.x.size();

    // Principal axis along z: the highest order from 2 to 10 present.
    for (int k = 2; k <= 10; ++k) {
        if (test(EROT(cosOf(fullTurnOver(k)), sinOf(fullTurnOver(k)), 5, 2), atoms, slots)) n = k;
    }
    if (n != 1) {
        const double angle = static_cast<double>(kPi) / n;
        FS = test(EROT(cosOf(angle), sinOf(angle), 3, 2), atoms, slots);
    }
    // Keep the last recorded operation only: S2n when present, else Cn.
    if (slots.count >= 1) {
        copySlot(slots, slots.count - 1, 0, NAt);
        slots.count = 1;
    }

    std::size_t first = NAt;  // first atom off the z axis
    for (std::size_t i = 0; i < NAt; ++i) {
        if (!onAxis(atoms, i)) {
            first = i;
            break;
        }
    }
    const bool linear = first == NAt;

    float c = 1.0f, s = 0.0f;
    // Slots recorded before the alignment; those tested afterwards are
    // already in the final frame.
    int recordedBeforeAlignment = 0;
    if (linear) {
        c = cosOf(fullTurnOver(10));
        s = sinOf(fullTurnOver(10));
        if (!directions.empty()) {
            result.linearFlag = kLinearFlag;
            if (directions.size() != 2) result.status = kSearchLinearBadDirections;
            // Direction 1 expressed in the current frame.
            const Vec3 inFrame = applyTransposed(frame, directions[0]);
            const float dc = inFrame[0];
            const float ds = inFrame[1];
            const float sq = squaredLength(dc, ds);
            if (std::fabs(sq - 1.0f) <= kUnitTolerance) {
                c = dc;
                s = ds;
            } else if (sq >= kShortVector) {
                // Not perpendicular to the axis: only its in-plane part is a
                // direction; a rotation needs it of unit length.
                const double len = std::sqrt(static_cast<double>(sq));
                c = toSingle(dc / len);
                s = toSingle(ds / len);
            }
            // A direction along the axis gives none in the plane: the default
            // direction stays.
        }
        recordedBeforeAlignment = slots.count;
    } else {
        shell = FindShell(static_cast<std::int32_t>(first + 1), atoms);
        if (n == 1) {
            result.status = kSearchNoAxis;
            result.n = n;
            return result;
        }
        const std::size_t h = shell.size() / 2;
        const std::size_t t = static_cast<std::size_t>(shell[0] - 1);
        bool found = false;
        for (std::size_t i = 1; i <= h && !found; ++i) {
            const std::size_t b = static_cast<std::size_t>(shell[i - 1] - 1);
            // An atom on the axis gives no direction in the plane; its
            // midpoint with the reference atom may still give one.
            bool haveDirection = false;
            if (!onAxis(atoms, b)) {
                const double len = planeLength(atoms.x[b], atoms.y[b]);
                c = toSingle(atoms.x[b] / len);
                s = toSingle(atoms.y[b] / len);
                haveDirection = true;
            }
            for (int phase = 1; phase <= 2; ++phase) {
                if (haveDirection) {
                    FC = test(EROT(c, s, 1, 1), atoms, slots);
                    FV = test(EROT(c, s, 2, 1), atoms, slots);
                    if (FC || FV) {
                        found = true;
                        break;
                    }
                }
                if (phase == 2) break;
                const std::size_t d = static_cast<std::size_t>(shell[i] - 1);
                const float mx = (atoms.x[d] + atoms.x[t]) / 2.0f;
                const float my = (atoms.y[d] + atoms.y[t]) / 2.0f;
                const double mlen = planeLength(mx, my);
                if (!(mlen >= kMidpointMinimum)) break;
                c = toSingle(mx / mlen);
                s = toSingle(my / mlen);
                haveDirection = true;
            }
        }
        if (!found) {
            const double len = planeLength(atoms.x[t], atoms.y[t]);
            c = toSingle(atoms.x[t] / len);
            s = toSingle(atoms.y[t] / len);
        }
        if (FS && !FC) {
            // The twofold axes of Dnd lie halfway between the vertical planes.
            slots.count = 1;
            const float theta = toSingle(static_cast<double>(kPi) / (2 * n));
            const float ct = cosOf(theta), st = sinOf(theta);
            const float c2 = sumOfTerms({static_cast<double>(c) * ct, -(static_cast<double>(s) * st)});
            const float s2 = sumOfTerms({static_cast<double>(c) * st, static_cast<double>(s) * ct});
            c = c2;
            s = s2;
            FC = test(EROT(c, s, 1, 1), atoms, slots);
        }
        recordedBeforeAlignment = -1;  // all generators
    }

    // Alignment: the in-plane direction becomes the x axis.
    const Mat3 R = EROT(c, s, 5, 2);
    frame = productTransposed(frame, R);
    turnAtoms(R, atoms);

    if (n <= 2 && !FS) {
        result.n = n;
        result.status = kSearchToLowType;
        return result;
    }

    FC = test(EROT(1.0f, 0.0f, 1, 1), atoms, slots);
    FV = test(EROT(1.0f, 0.0f, 2, 1), atoms, slots);
    if (slots.count > 2) slots.count = 2;
    const bool FI = test(EROT(1.0f, 0.0f, 4, 2), atoms, slots);
    const bool FH = test(EROT(1.0f, 0.0f, 3, 2), atoms, slots);
    (void)FI;

    int g;
    if (n >= 10) {
        n = 0;
        g = FH ? 14 : 10;
    } else if (FS) {
        if (FC) {
            g = 13;
        } else {
            g = 15;
            n = 2 * n;
        }
    } else {
        const int sigma = (FV ? 1 : 0) + (FH ? 1 : 0);
        if (sigma == 0) g = FC ? 12 : 9;
        else if (sigma == 1) g = FV ? 10 : 11;
        else g = 14;
    }

    const Label inv = makeLabel(" inv");
    if (n % 2 == 0) {
        catalogue[11 - 1].labels[1] = inv;
        catalogue[14 - 1].labels[2] = inv;
    } else {
        catalogue[13 - 1].generatorCount = 3;
        catalogue[13 - 1].labels[2] = inv;
    }
    if (n % 4 != 0) {
        catalogue[15 - 1].generatorCount = 2;
        catalogue[15 - 1].labels[1] = inv;
    }

    const int generators = catalogue[g - 1].generatorCount;
    int convert = generators;
    if (recordedBeforeAlignment >= 0 && recordedBeforeAlignment < convert) convert = recordedBeforeAlignment;
    Mat3 Rt{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) Rt[i][j] = R[j][i];
    ConvertSlots(convert, slots, Rt);

    result.groupIndex = g;
    result.n = n;
    result.convertedSlots = convert;
    return result;
}

}  // namespace qv
