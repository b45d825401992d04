// High-type search: the cubic groups T, Td, Th, O and Oh of a spherical top.
// Two threefold axes at the tetrahedral angle, found among the equilateral
// triangles of the smallest shell, fix a cube axis; the molecule is turned so
// that the cube axes become x, y and z, and the characteristic elements are
// tested.
#include <cmath>
#include <cstddef>

#include "analyzer/mat3.h"
#include "analyzer/symgrp.h"
#include "analyzer/tolerances.h"

namespace qv {

namespace {

constexpr float kThird = 0.33333f;
constexpr float kHalfRoot2 = 0.7071068f;
constexpr float kBisector = 0.61238f;

Vec3 atom(const WorkAtoms& atoms, std::int32_t number) {
    const std::size_t i = static_cast<std::size_t>(number - 1);
    return {atoms.x[i], atoms.y[i], atoms.z[i]};
}

// Componentwise, each a single-precision sum.
Vec3 minus(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Vec3 plus(const Vec3& a, const Vec3& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }

// Single-precision square root of the single-precision squared length.
float length(const Vec3& a) { return toSingle(std::sqrt(static_cast<double>(squaredLength(a)))); }

// a / |a|, the length formed in double from the single-precision squared
// length; false for a zero vector.
bool unit(const Vec3& a, Vec3& u) {
    const double len = std::sqrt(static_cast<double>(squaredLength(a)));
    if (!(len > 0.0)) return false;
    u = {toSingle(a[0] / len), toSingle(a[1] / len), toSingle(a[2] / len)};
    return true;
}

bool equal(float a, float b) { return std::fabs(a - b) <= kAtomTolerance; }

}  // namespace

HighTypeResult HighTypeSearch(WorkAtoms& atoms, Slots& slots, Mat3& frame, Shell& shell) {
    HighTypeResult result;
    slots.count = 0;
    shell = SmallestShell(atoms);
    const std::size_t count = shell.size();
    if (count < 4) {
        result.status = kSearchNoAxis;
        return result;
    }

    // Two threefold axes through triangles that contain the first shell atom.
    const Vec3 A = atom(atoms, shell[0]);
    int pairState = -1;
    Vec3 w{}, u{};
    bool pairFound = false;
    for (std::size_t j = 2; j <= count - 1 && !pairFound; ++j) {
        const Vec3 B = atom(atoms, shell[j - 1]);
        for (std::size_t k = j + 1; k <= count; ++k) {
            const Vec3 C = atom(atoms, shell[k - 1]);
            const float ab = length(minus(A, B));
            const float ac = length(minus(A, C));
            const float bc = length(minus(B, C));
            if (!equal(ab, ac) || !equal(ac, bc)) continue;
            const Vec3 S = plus(plus(A, B), C);
            if (!unit(S, u)) {
                // The triangle surrounds the centre: its unit normal, so that
                // the cosines between axes below are those of unit vectors.
                if (!unit(cross(A, B), u)) continue;
            }
            Mat3 R;
            const bool present = AxisOperation(u[0], u[1], u[2], 5, 3, R) && TestOperation(R, atoms, slots);
            if (!present) continue;
            ++pairState;
            if (pairState == 0) {
                w = u;
            } else if (pairState > 0) {
                if (std::fabs(std::fabs(dot(u, w)) - kThird) > kUnitTolerance) {
                    slots.count = 1;
                    pairState = 0;
                } else {
                    pairFound = true;
                    break;
                }
            }
        }
    }
    if (!pairFound) {
        result.status = kSearchNoAxis;
        return result;
    }

    // Cube axis from the two threefold axes.
    Vec3 p;
    if (std::fabs(dot(u, w) + kThird) <= kUnitTolerance) {
        p = plus(w, u);
    } else {
        Vec3 v;
        if (!unit(cross(w, u), v)) {
            result.status = kSearchNoAxis;
            return result;
        }
        const Vec3 bis = plus(u, w);
        for (int i = 0; i < 3; ++i) p[i] = sumOfTerms({v[i], static_cast<double>(kBisector) * bis[i]});
    }
    Mat3 R;
    if (!AxisOperation(p[0], p[1], p[2], 10, 0, R)) {
        result.status = kSearchNoAxis;
        return result;
    }
    const Vec3 rw = qv::apply(R, w);
    const float rho = toSingle(std::sqrt(static_cast<double>(squaredLength(rw[0], rw[1]))));
    if (!(rho > 0.0f)) {
        result.status = kSearchNoAxis;
        return result;
    }
    // Turn the projection of w onto the direction (1, -1, 0).
    const float c = toSingle(static_cast<double>(kHalfRoot2) * (rw[0] - rw[1]) / rho);
    const float s = toSingle(static_cast<double>(kHalfRoot2) * (rw[0] + rw[1]) / rho);
    const Mat3 T = product(EROT(c, s, 5, 2), R);
    const Mat3 Tt = transposed(T);

    // The turned molecule, kept apart until the cube frame is confirmed.
    WorkAtoms turned = atoms;
    for (std::size_t i = 0; i < turned.x.size(); ++i) {
        const Vec3 r = apply(T, {atoms.x[i], atoms.y[i], atoms.z[i]});
        turned.x[i] = r[0];
        turned.y[i] = r[1];
        turned.z[i] = r[2];
    }
    ConvertSlots(1, slots, Tt);
    slots.count = 1;

    Mat3 c2z{};
    for (int i = 0; i < 3; ++i) c2z[i][i] = kOperationTable[18 + i];
    const bool FZ = TestOperation(c2z, turned, slots);
    const bool FX = TestOperation(EROT(1.0f, 0.0f, 1, 1), turned, slots);
    if (!FZ || !FX) {
        // The axes are not those of a cube within the tolerance: no cubic
        // group with its generators in the expected slots.
        slots.count = 0;
        result.status = kSearchNoAxis;
        return result;
    }
    const bool FD = TestOperation(EROT(kHalfRoot2, kHalfRoot2, 1, 1), turned, slots);
    bool FP = false;
    if (!FD) FP = TestOperation(EROT(kHalfRoot2, kHalfRoot2, 2, 1), turned, slots);
    const bool FI = TestOperation(EROT(1.0f, 0.0f, 4, 2), turned, slots);

    int g;
    if (!FD) {
        g = 16;
        if (FI) g = 18;
        if (FP) g = 17;
    } else {
        g = FI ? 20 : 19;
    }
    atoms = turned;
    frame = Tt;
    result.groupIndex = g;
    return result;
}

}  // namespace qv
