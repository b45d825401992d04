// Principal axes: centring, the normalised inertia tensor, its eigenvectors as
// the new frame with the unique axis of a symmetric top along z.
#include <cmath>
#include <cstddef>

#include "analyzer/mat3.h"
#include "analyzer/symgrp.h"
#include "numeric/eig.h"

namespace qv {

namespace {

constexpr float kOffDiagonal = 0.005f;  // tensor taken as diagonal below this
constexpr float kMoments = 0.004f;      // two moments count as equal below this

// Doubles or halves each shell atom's mass, skipping numbers outside 1..NAt; both steps are powers
// of two, so halving after doubling restores each mass exactly.
void scaleShellMasses(const Shell& shell, WorkAtoms& atoms, bool doubling) {
    for (std::int32_t atom : shell) {
        if (atom < 1 || atom > atoms.NAt()) continue;
        float& m = atoms.mass[static_cast<std::size_t>(atom - 1)];
        m = doubling ? m * 2.0f : m / 2.0f;
    }
}

}  // namespace

Mat3 identityMatrix() {
    Mat3 m{};
    for (int i = 0; i < 3; ++i) m[i][i] = 1.0f;
    return m;
}

// Moves the atoms to their centre of mass and writes the inertia tensor, packed by columns and
// scaled to trace 30; false leaves the tensor untouched.
bool InertiaTensor(std::array<float, 6>& tensor, WorkAtoms& atoms) {
    const std::size_t n = static_cast<std::size_t>(atoms.NAt());
    float M = 0.0f, Sx = 0.0f, Sy = 0.0f, Sz = 0.0f;
    for (std::size_t i = 0; i < n; ++i) {
        const double m = atoms.mass[i];
        M = addTerm(M, m);
        Sx = addTerm(Sx, m * atoms.x[i]);
        Sy = addTerm(Sy, m * atoms.y[i]);
        Sz = addTerm(Sz, m * atoms.z[i]);
    }
    if (M == 0.0f) return false;  // no mass: no centre
    const float cx = toSingle(Sx / static_cast<double>(M));
    const float cy = toSingle(Sy / static_cast<double>(M));
    const float cz = toSingle(Sz / static_cast<double>(M));
    for (std::size_t i = 0; i < n; ++i) {
        atoms.x[i] -= cx;
        atoms.y[i] -= cy;
        atoms.z[i] -= cz;
    }
    // Each moment term m (a^2 + b^2): the inner sum rounded after each square,
    // then multiplied by the mass.
    float Ixx = 0.0f, Iyy = 0.0f, Izz = 0.0f, Ixy = 0.0f, Ixz = 0.0f, Iyz = 0.0f;
    for (std::size_t i = 0; i < n; ++i) {
        const double m = atoms.mass[i], x = atoms.x[i], y = atoms.y[i], z = atoms.z[i];
        Ixx = addTerm(Ixx, m * sumOfTerms({y * y, z * z}));
        Iyy = addTerm(Iyy, m * sumOfTerms({z * z, x * x}));
        Izz = addTerm(Izz, m * sumOfTerms({x * x, y * y}));
        Ixy = addTerm(Ixy, -(m * x * y));
        Ixz = addTerm(Ixz, -(m * x * z));
        Iyz = addTerm(Iyz, -(m * y * z));
    }
    // Moments 2, 4 and 6 give t = 0.4 and become 5, 10 and 15, so kMoments and kOffDiagonal are
    // relative to the molecule's size.
    const float t = toSingle(static_cast<double>(sumOfTerms({Ixx, Iyy, Izz})) / 30.0);
    if (t == 0.0f) return false;  // every atom at the centre of mass
    tensor = {Ixx, Ixy, Iyy, Ixz, Iyz, Izz};
    for (float& v : tensor) v = toSingle(v / static_cast<double>(t));
    return true;
}

// Determinant by the rule of Sarrus; a zero or negative one negates the first column.
void MakeRightHanded(Mat3& f) {
    auto chain = [&f](int i1, int j1, int i2, int j2, int i3, int j3) {
        return static_cast<double>(f[i1][j1]) * f[i2][j2] * f[i3][j3];
    };
    const float det = sumOfTerms({chain(0, 0, 1, 1, 2, 2), chain(0, 1, 1, 2, 2, 0), chain(0, 2, 1, 0, 2, 1),
                                  -chain(0, 2, 1, 1, 2, 0), -chain(0, 0, 1, 2, 2, 1), -chain(0, 1, 1, 0, 2, 2)});
    if (det <= 0.0f) {
        for (int i = 0; i < 3; ++i) f[i][0] = -f[i][0];
    }
}

// Returns 0 without a centre or moments (identity frame), 3 for a spherical top, 2 for a symmetric
// top with its unique axis on z, 1 for an asymmetric top; only 1 and 2 rotate the atoms.
int PrincipalAxes(bool retry, const Shell& shell, WorkAtoms& atoms, Mat3& frame) {
    if (retry) scaleShellMasses(shell, atoms, true);
    std::array<float, 6> t{};
    const bool inertia = InertiaTensor(t, atoms);
    if (retry) scaleShellMasses(shell, atoms, false);
    frame = identityMatrix();
    if (!inertia) return 0;
    const float Ixx = t[0], Ixy = t[1], Iyy = t[2], Ixz = t[3], Iyz = t[4], Izz = t[5];

    // At or below kOffDiagonal the diagonal serves as the moments and the axes stay x, y and z.
    const float s = sumOfTerms({std::fabs(Ixz), std::fabs(Ixy), std::fabs(Iyz)});
    float I1 = Ixx, I2 = Iyy, I3 = Izz;
    if (s > kOffDiagonal) {
        // By columns: element (i, j) at [j*3 + i].
        double zz[9] = {Ixx, Ixy, Ixz, Ixy, Iyy, Iyz, Ixz, Iyz, Izz};
        double d[3] = {0.0, 0.0, 0.0};
        double e[3] = {0.0, 0.0, 0.0};
        std::int32_t ierr = 0;
        // zz is read back with its columns as the axes, d holding the matching moments.
        Eig(3, 3, zz, zz, d, e, -2, ierr);
        I1 = toSingle(d[0]);
        I2 = toSingle(d[1]);
        I3 = toSingle(d[2]);
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) frame[i][j] = toSingle(zz[j * 3 + i]);
    }
    if (std::fabs(I1 - I2) < kMoments && std::fabs(I2 - I3) < kMoments) return 3;

    int m = 3;
    // If I1 and I3 agree and I2 and I3 agree without I1 matching I2, the later test wins and m =
    // 1.
    if (std::fabs(I1 - I3) < kMoments) m = 2;
    if (std::fabs(I2 - I3) < kMoments) m = 1;
    const Mat3 u = frame;
    for (int i = 0; i < 3; ++i) {
        if (m == 1) {
            // The old first axis becomes z and the old third becomes -x; a swap plus one negation
            // keeps the handedness.
            frame[i] = {-u[i][2], u[i][1], u[i][0]};
        } else if (m == 2) {
            frame[i] = {u[i][0], -u[i][2], u[i][1]};
        }
    }
    // The eigenvectors' signs can still leave the frame left-handed.
    MakeRightHanded(frame);

    const std::size_t n = static_cast<std::size_t>(atoms.NAt());
    for (std::size_t a = 0; a < n; ++a) {
        const Vec3 r = applyTransposed(frame, {atoms.x[a], atoms.y[a], atoms.z[a]});
        atoms.x[a] = r[0];
        atoms.y[a] = r[1];
        atoms.z[a] = r[2];
    }
    // With m = 3, I1 equal to I2 is also a symmetric top whose unique I3 is already along z.
    if (m != 3) return 2;
    return std::fabs(I1 - I2) >= kMoments ? 1 : 2;
}

}  // namespace qv
