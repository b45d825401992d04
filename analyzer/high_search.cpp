// High-type search: the cubic groups T, Td, Th, O and Oh of a spherical top.
// Two threefold axes at the tetrahedral angle, found among the equilateral
// triangles of the smallest shell, fix a cube axis; the molecule is turned so
// that the cube axes become x, y and z, and the characteristic elements are
// tested.
#include <cmath>
#include <cstddef>

#include "analyzer/mat3.h"
#include "analyzer/symgrp.h"

namespace qv {

namespace {

constexpr float kTolerance = 0.01f;
constexpr float kCosineTolerance = 0.0001f;
constexpr float kThird = 0.33333f;
constexpr float kHalfRoot2 = 0.7071068f;
constexpr float kBisector = 0.61238f;
constexpr int kFailed = 1010;

struct V3 {
    float x = 0, y = 0, z = 0;
};

V3 atom(const WorkAtoms& atoms, std::int32_t number) {
    const std::size_t i = static_cast<std::size_t>(number - 1);
    return {atoms.x[i], atoms.y[i], atoms.z[i]};
}

V3 minus(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V3 plus(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }

// Dot product accumulated in single precision term by term.
float dot(V3 a, V3 b) {
    float sum = static_cast<float>(static_cast<double>(a.x) * b.x);
    sum = static_cast<float>(static_cast<double>(a.y) * b.y + sum);
    sum = static_cast<float>(static_cast<double>(a.z) * b.z + sum);
    return sum;
}

float length(V3 a) {
    const double x = a.x, y = a.y, z = a.z;
    return static_cast<float>(std::sqrt(x * x + y * y + z * z));
}

V3 cross(V3 a, V3 b) {
    const double ax = a.x, ay = a.y, az = a.z;
    return {static_cast<float>(ay * b.z - az * b.y), static_cast<float>(az * b.x - ax * b.z),
            static_cast<float>(ax * b.y - ay * b.x)};
}

V3 scaled(V3 a, float f) { return {a.x / f, a.y / f, a.z / f}; }

V3 turn(const Mat3& M, V3 v) {
    const Vec3 out = apply(M, {v.x, v.y, v.z});
    return {out[0], out[1], out[2]};
}

bool equal(float a, float b) { return std::fabs(a - b) <= kTolerance; }

}  // namespace

HighTypeResult HighTypeSearch(WorkAtoms& atoms, Slots& slots, Mat3& frame, Shell& shell) {
    HighTypeResult result;
    slots.count = 0;
    shell = SmallestShell(atoms);
    const std::size_t count = shell.size();
    if (count < 4) {
        result.status = kFailed;
        return result;
    }

    // Two threefold axes through triangles that contain the first shell atom.
    const V3 A = atom(atoms, shell[0]);
    int pairState = -1;
    V3 w, u;
    bool pairFound = false;
    for (std::size_t j = 2; j <= count - 1 && !pairFound; ++j) {
        const V3 B = atom(atoms, shell[j - 1]);
        for (std::size_t k = j + 1; k <= count; ++k) {
            const V3 C = atom(atoms, shell[k - 1]);
            const float ab = length(minus(A, B));
            const float ac = length(minus(A, C));
            const float bc = length(minus(B, C));
            if (!equal(ab, ac) || !equal(ac, bc)) continue;
            const V3 S = plus(plus(A, B), C);
            const float sLength = length(S);
            if (sLength > 0.0f) {
                u = scaled(S, sLength);
            } else {
                // The triangle surrounds the centre: its unit normal.
                const V3 normal = cross(A, B);
                const float nLength = length(normal);
                if (!(nLength > 0.0f)) continue;
                u = scaled(normal, nLength);
            }
            Mat3 R;
            const bool present = AxisOperation(u.x, u.y, u.z, 5, 3, R) && TestOperation(R, atoms, slots);
            if (!present) continue;
            ++pairState;
            if (pairState == 0) {
                w = u;
            } else if (pairState > 0) {
                if (std::fabs(std::fabs(dot(u, w)) - kThird) > kCosineTolerance) {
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
        result.status = kFailed;
        return result;
    }

    // Cube axis from the two threefold axes.
    V3 p;
    if (std::fabs(dot(u, w) + kThird) <= kCosineTolerance) {
        p = plus(w, u);
    } else {
        const V3 normal = cross(w, u);
        const float nLength = length(normal);
        if (!(nLength > 0.0f)) {
            result.status = kFailed;
            return result;
        }
        const V3 v = scaled(normal, nLength);
        const V3 bis = plus(u, w);
        p = {static_cast<float>(static_cast<double>(kBisector) * bis.x + v.x),
             static_cast<float>(static_cast<double>(kBisector) * bis.y + v.y),
             static_cast<float>(static_cast<double>(kBisector) * bis.z + v.z)};
    }
    Mat3 R;
    if (!AxisOperation(p.x, p.y, p.z, 10, 0, R)) {
        result.status = kFailed;
        return result;
    }
    const V3 rw = turn(R, w);
    const float rho = static_cast<float>(std::sqrt(static_cast<double>(rw.x) * rw.x + static_cast<double>(rw.y) * rw.y));
    if (!(rho > 0.0f)) {
        result.status = kFailed;
        return result;
    }
    // Turn the projection of w onto the direction (1, -1, 0).
    const float c = static_cast<float>(static_cast<double>(kHalfRoot2) * (static_cast<double>(rw.x) - rw.y) / rho);
    const float s = static_cast<float>(static_cast<double>(kHalfRoot2) * (static_cast<double>(rw.x) + rw.y) / rho);
    const Mat3 T = product(EROT(c, s, 5, 2), R);
    const Mat3 Tt = transposed(T);

    // The turned molecule, kept apart until the cube frame is confirmed.
    WorkAtoms turned = atoms;
    for (std::size_t i = 0; i < turned.x.size(); ++i) {
        const V3 r = turn(T, {atoms.x[i], atoms.y[i], atoms.z[i]});
        turned.x[i] = r.x;
        turned.y[i] = r.y;
        turned.z[i] = r.z;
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
        result.status = kFailed;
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
