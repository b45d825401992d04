/*
 * Builds test geometry: 3x3 rotation and reflection matrices in double, molecules moved by them,
 * atom orbits closed under generator matrices, coordinate-table rows and work-atom arrays.
 * Arithmetic is done in double and rounded to float only when points are stored or matrices are
 * passed to toMat3.
 */
#include "tests/support/geometries.h"

#include <cmath>

namespace qv::testgeo {

// The axis must be non-zero, since its length divides each component; the angle is in radians.
// Example: axis z, angle pi/2 gives first row (0, -1, 0), so (1, 0, 0) maps to (0, 1, 0).
DMat rotationAbout(double ax, double ay, double az, double angle) {
    const double len = std::sqrt(ax * ax + ay * ay + az * az);
    const double x = ax / len, y = ay / len, z = az / len;
    const double c = std::cos(angle), s = std::sin(angle), t = 1.0 - c;
    return {{{t * x * x + c, t * x * y - s * z, t * x * z + s * y},
             {t * x * y + s * z, t * y * y + c, t * y * z - s * x},
             {t * x * z - s * y, t * y * z + s * x, t * z * z + c}}};
}

DMat rotationZ(double angle) { return rotationAbout(0, 0, 1, angle); }
// Negates z and keeps x and y.
DMat reflectionZ() { return diagonal(1, 1, -1); }
DMat diagonal(double a, double b, double c) { return {{{a, 0, 0}, {0, b, 0}, {0, 0, c}}}; }

// Standard product: applied to a vector, b acts first, then a.
DMat multiply(const DMat& a, const DMat& b) {
    DMat r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int p = 0; p < 3; ++p) r[i][j] += a[i][p] * b[p][j];
    return r;
}

Mat3 toMat3(const DMat& m) {
    Mat3 r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r[i][j] = static_cast<float>(m[i][j]);
    return r;
}

// The product means the rotation about (1, 0.2, 0) acts first on vectors.
DMat genericRotation() { return multiply(rotationAbout(0.3, -0.5, 0.8, 0.9), rotationAbout(1, 0.2, 0, 0.4)); }

// Each atom becomes Q·r + shift, summed in double and then rounded; masses and atom order are
// kept.
Molecule moved(const Molecule& m, const DMat& Q, Vec3 shift) {
    Molecule out;
    for (std::size_t i = 0; i < m.coords.size(); ++i) {
        Vec3 p{};
        for (int r = 0; r < 3; ++r) {
            double sum = shift[r];
            for (int c = 0; c < 3; ++c) sum += Q[r][c] * m.coords[i][c];
            p[r] = static_cast<float>(sum);
        }
        out.add(m.masses[i], p);
    }
    return out;
}

// Uses the same rotation as genericVector, so a vector in the original frame can be compared with
// its image here.
Molecule generic(const Molecule& m) { return moved(m, genericRotation(), {0.7f, -1.3f, 2.1f}); }

Vec3 genericVector(Vec3 v) {
    const DMat Q = genericRotation();
    Vec3 out{};
    for (int r = 0; r < 3; ++r) {
        double sum = 0;
        for (int c = 0; c < 3; ++c) sum += Q[r][c] * v[c];
        out[r] = static_cast<float>(sum);
    }
    return out;
}

// Applies every generator to each orbit point, including points added along the way, until nothing
// new appears; the starting point comes first. Points within a summed absolute difference of 1e-6
// count as equal. Example: (1, 0, 0) with rotationZ(pi/2) gives four points. The loop ends only if
// the generators produce finitely many points.
void addOrbit(Molecule& m, const std::vector<DMat>& generators, Vec3 point, float mass) {
    using P = std::array<double, 3>;
    std::vector<P> orbit{{point[0], point[1], point[2]}};
    for (std::size_t k = 0; k < orbit.size(); ++k) {
        for (const DMat& g : generators) {
            P q{};
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 3; ++c) q[r] += g[r][c] * orbit[k][c];
            bool known = false;
            for (const P& o : orbit) {
                if (std::fabs(o[0] - q[0]) + std::fabs(o[1] - q[1]) + std::fabs(o[2] - q[2]) < 1e-6) known = true;
            }
            if (!known) orbit.push_back(q);
        }
    }
    for (const P& o : orbit) {
        m.add(mass, {static_cast<float>(o[0]), static_cast<float>(o[1]), static_cast<float>(o[2])});
    }
}

// Atom numbers go in fields one and three of twelve; bendRow puts the centre in field two, and
// directedRow puts its last argument in field six.
CoordRow stretchRow(std::int32_t a, std::int32_t b) { return {a, 0, b, 0, 0, 0, 0, 0, 0, 0, 0, 0}; }
CoordRow bendRow(std::int32_t a, std::int32_t centre, std::int32_t b) {
    return {a, centre, b, 0, 0, 0, 0, 0, 0, 0, 0, 0};
}
CoordRow directedRow(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t direction) {
    return {a, b, c, 0, 0, direction, 0, 0, 0, 0, 0, 0};
}

// Each pair a < b appears once, 1-based: 4 atoms give 6 rows, and 0 or 1 atom gives an empty
// table.
CoordTable allStretches(std::int32_t NAt) {
    CoordTable table;
    for (std::int32_t a = 1; a <= NAt; ++a)
        for (std::int32_t b = a + 1; b <= NAt; ++b) table.push_back(stretchRow(a, b));
    return table;
}

WorkAtoms workAtoms(const Molecule& m) {
    WorkAtoms w;
    for (std::size_t i = 0; i < m.coords.size(); ++i) {
        w.x.push_back(m.coords[i][0]);
        w.y.push_back(m.coords[i][1]);
        w.z.push_back(m.coords[i][2]);
        w.mass.push_back(m.masses[i]);
    }
    return w;
}

// Each entry is x, y, z, then mass.
WorkAtoms makeAtoms(std::initializer_list<std::array<float, 4>> atoms) {
    WorkAtoms w;
    for (const auto& a : atoms) {
        w.x.push_back(a[0]);
        w.y.push_back(a[1]);
        w.z.push_back(a[2]);
        w.mass.push_back(a[3]);
    }
    return w;
}

Mat3 diag(float a, float b, float c) {
    Mat3 m{};
    m[0][0] = a;
    m[1][1] = b;
    m[2][2] = c;
    return m;
}

// N is the sum of the five family counts.
ModelInfo modelCounts(std::int32_t NAt, std::int32_t Nq, std::int32_t Na, std::int32_t Ng, std::int32_t Nr,
                      std::int32_t Nh) {
    ModelInfo m;
    m.NAt = NAt;
    m.Nq = Nq;
    m.Na = Na;
    m.Ng = Ng;
    m.Nr = Nr;
    m.Nh = Nh;
    m.N = Nq + Na + Ng + Nr + Nh;
    return m;
}

}  // namespace qv::testgeo
