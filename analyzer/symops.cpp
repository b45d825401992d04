// Symmetry operations: matrix builders, the test of an operation on the atom
// set with its generator slot, the conversion of slot matrices into a new
// frame, and shells of equivalent atoms.
#include <climits>
#include <cmath>
#include <cstddef>
#include <utility>

#include "analyzer/mat3.h"
#include "analyzer/symgrp.h"
#include "analyzer/tolerances.h"

namespace qv {

namespace {

constexpr float kAxisInPlane = 0.01f;    // below this the axis counts as z

// Et * M * E, element (j, l) = sum over p, q of E(p, j) M(p, q) E(q, l), each
// term formed in double and the sum rounded to single precision after it.
Mat3 transformed(const Mat3& M, const Mat3& E) {
    Mat3 R{};
    for (int j = 0; j < 3; ++j) {
        for (int l = 0; l < 3; ++l) {
            float sum = 0.0f;
            for (int p = 0; p < 3; ++p) {
                for (int q = 0; q < 3; ++q) {
                    sum = addTerm(sum, static_cast<double>(E[p][j]) * M[p][q] * E[q][l]);
                }
            }
            R[j][l] = sum;
        }
    }
    return R;
}

// The difference of two stored values, in single precision, against the
// tolerance.
bool within(float a, float b) { return std::fabs(a - b) <= kAtomTolerance; }

Vec3 position(const WorkAtoms& atoms, std::size_t i) { return {atoms.x[i], atoms.y[i], atoms.z[i]}; }

// Distance from the centre: the square root of the single-precision sum of
// squares, rounded to single precision.
float radius(const WorkAtoms& atoms, std::size_t i) {
    return toSingle(std::sqrt(static_cast<double>(squaredLength(position(atoms, i)))));
}

}  // namespace

Mat3 EROT(float c, float s, int type, int mode) {
    struct Constants {
        float a, b, t;
    };
    static constexpr Constants kTypes[5] = {
        {1.0f, -1.0f, -1.0f}, {1.0f, -1.0f, 1.0f}, {1.0f, 1.0f, -1.0f}, {-1.0f, -1.0f, -1.0f}, {1.0f, 1.0f, 1.0f}};
    Mat3 R{};
    if (type < 1 || type > 5) return R;  // no such operation: the zero matrix, never present
    const Constants& k = kTypes[type - 1];
    const double a = k.a, b = k.b, dc = c, ds = s;
    R[2][2] = k.t;
    if (mode == 1) {
        R[0][0] = sumOfTerms({a * dc * dc, b * ds * ds});
        R[0][1] = toSingle((a - b) * ds * dc);
        R[1][0] = R[0][1];
        R[1][1] = sumOfTerms({a * ds * ds, b * dc * dc});
    } else if (mode == 2) {
        R[0][0] = toSingle(a * dc);
        R[0][1] = toSingle(a * ds);
        R[1][0] = toSingle(-b * ds);
        R[1][1] = toSingle(b * dc);
    }
    return R;
}

bool AxisOperation(float a, float b, float c, int type, int order, Mat3& R) {
    const double da = a, db = b, dc = c;
    const float inPlane = squaredLength(a, b);
    const float rho = toSingle(std::sqrt(static_cast<double>(inPlane)));
    const float r = toSingle(std::sqrt(static_cast<double>(addTerm(inPlane, dc * dc))));
    // A zero axis has no direction; an order of 0 or less has no angle.
    if (!(r > 0.0f)) return false;
    if (type != 10 && order <= 0) return false;
    const float cosT = toSingle(dc / r);
    const float sinT = toSingle(static_cast<double>(rho) / r);
    float cosP = 1.0f, sinP = 0.0f;
    if (rho >= kAxisInPlane) {
        cosP = toSingle(da / rho);
        sinP = toSingle(db / rho);
    }
    Mat3 P{};
    P[0] = {toSingle(static_cast<double>(cosT) * cosP), toSingle(static_cast<double>(cosT) * sinP),
            -sinT};
    P[1] = {-sinP, cosP, 0.0f};
    P[2] = {toSingle(static_cast<double>(sinT) * cosP), toSingle(static_cast<double>(sinT) * sinP),
            cosT};
    if (type == 10) {
        R = P;
        return true;
    }
    const double angle = 2.0 * static_cast<double>(kPi) / order;
    const Mat3 Z = EROT(toSingle(std::cos(angle)), toSingle(std::sin(angle)), type, 2);
    R = transformed(Z, P);
    return true;
}

bool TestOperation(const Mat3& D, const WorkAtoms& atoms, Slots& slots) {
    const std::int32_t NAt = atoms.NAt();
    std::vector<std::int32_t> partner(static_cast<std::size_t>(NAt), 0);
    for (std::int32_t i = 0; i < NAt; ++i) {
        const Vec3 p = qv::apply(D, position(atoms, static_cast<std::size_t>(i)));
        const float px = p[0], py = p[1], pz = p[2];
        for (std::int32_t j = 0; j < NAt; ++j) {
            if (within(px, atoms.x[j]) && within(atoms.mass[i], atoms.mass[j]) && within(py, atoms.y[j]) &&
                within(pz, atoms.z[j])) {
                partner[i] = j + 1;
                break;
            }
        }
        if (partner[i] == 0) return false;
    }
    // The searches never fill more than 10 slots; a full set of slots keeps
    // its content rather than writing past its end.
    if (slots.count >= Slots::kSlots) return true;
    const std::size_t need = static_cast<std::size_t>(Slots::kSlots) * NAt;
    if (slots.perm.size() < need) slots.perm.resize(need, 0);
    const std::size_t base = static_cast<std::size_t>(slots.count) * NAt;
    for (std::int32_t i = 0; i < NAt; ++i) slots.perm[base + i] = partner[i];
    slots.matrix[slots.count] = D;
    ++slots.count;
    return true;
}

void ConvertSlots(int n, Slots& slots, const Mat3& E) {
    if (n > Slots::kSlots) n = Slots::kSlots;
    for (int k = 0; k < n; ++k) slots.matrix[k] = transformed(slots.matrix[k], E);
}

Shell FindShell(std::int32_t referenceAtom, const WorkAtoms& atoms) {
    Shell shell;
    const std::int32_t NAt = atoms.NAt();
    if (referenceAtom < 1 || referenceAtom > NAt) return shell;
    const std::size_t a = static_cast<std::size_t>(referenceAtom - 1);
    shell.push_back(referenceAtom);
    const float rhoA = radius(atoms, a);
    for (std::size_t i = 0; i < static_cast<std::size_t>(NAt); ++i) {
        if (i == a) continue;
        if (within(atoms.mass[a], atoms.mass[i]) && within(rhoA, radius(atoms, i))) {
            shell.push_back(static_cast<std::int32_t>(i + 1));
        }
    }
    // Squared distance from atom a in single precision: the differences
    // rounded, then the squares summed term by term.
    auto distance = [&](std::int32_t atom) {
        const std::size_t i = static_cast<std::size_t>(atom - 1);
        return squaredLength(Vec3{atoms.x[i] - atoms.x[a], atoms.y[i] - atoms.y[a], atoms.z[i] - atoms.z[a]});
    };
    // Entries after the reference by increasing distance from it; between
    // equal distances the later entry moves forward.
    const std::size_t count = shell.size();
    for (std::size_t p = 1; p + 1 < count; ++p) {
        std::size_t best = p;
        for (std::size_t q = p + 1; q < count; ++q) {
            if (distance(shell[best]) >= distance(shell[q])) best = q;
        }
        std::swap(shell[p], shell[best]);
    }
    return shell;
}

Shell SmallestShell(const WorkAtoms& atoms) {
    const std::int32_t NAt = atoms.NAt();
    std::vector<bool> visited(static_cast<std::size_t>(NAt), false);
    // No shell size is excluded, however many atoms it holds.
    std::size_t bound = SIZE_MAX;
    std::int32_t remembered = 0;
    for (std::int32_t a = 1; a <= NAt; ++a) {
        if (visited[a - 1]) continue;
        const Shell shell = FindShell(a, atoms);
        for (std::int32_t member : shell) visited[member - 1] = true;
        if (shell.size() < bound && shell.size() >= 2) {
            bound = shell.size();
            remembered = a;
        }
    }
    if (remembered == 0) return {};
    return FindShell(remembered, atoms);
}

}  // namespace qv
