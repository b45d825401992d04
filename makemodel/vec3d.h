// Double-precision 3-vectors and 3x3 matrices for building models.
#pragma once
#include <array>
#include <cmath>

namespace qv::mm {

using Vec3d = std::array<double, 3>;
// m[i][j]: row i, column j.
using Mat3d = std::array<std::array<double, 3>, 3>;

inline Vec3d operator+(const Vec3d& a, const Vec3d& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
inline Vec3d operator-(const Vec3d& a, const Vec3d& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
inline Vec3d operator-(const Vec3d& a) { return {-a[0], -a[1], -a[2]}; }
inline Vec3d operator*(double s, const Vec3d& a) { return {s * a[0], s * a[1], s * a[2]}; }
inline double dot(const Vec3d& a, const Vec3d& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
inline Vec3d cross(const Vec3d& a, const Vec3d& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
inline double norm(const Vec3d& a) { return std::sqrt(dot(a, a)); }
inline Vec3d unit(const Vec3d& a) { return (1.0 / norm(a)) * a; }
inline double distance(const Vec3d& a, const Vec3d& b) { return norm(a - b); }

inline Vec3d operator*(const Mat3d& m, const Vec3d& v) {
    return {m[0][0] * v[0] + m[0][1] * v[1] + m[0][2] * v[2], m[1][0] * v[0] + m[1][1] * v[1] + m[1][2] * v[2],
            m[2][0] * v[0] + m[2][1] * v[1] + m[2][2] * v[2]};
}
inline Mat3d operator*(const Mat3d& a, const Mat3d& b) {
    Mat3d c{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k) c[i][j] += a[i][k] * b[k][j];
    return c;
}
inline Mat3d transpose(const Mat3d& m) {
    Mat3d t{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) t[i][j] = m[j][i];
    return t;
}
inline Mat3d identity3() { return {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}; }
inline double maxDifference(const Mat3d& a, const Mat3d& b) {
    double d = 0;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) d = std::fmax(d, std::fabs(a[i][j] - b[i][j]));
    return d;
}
inline double determinant(const Mat3d& m) {
    return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
           m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}
inline Mat3d inverse(const Mat3d& m) {
    const double d = determinant(m);
    Mat3d inv{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            const int i1 = (j + 1) % 3, i2 = (j + 2) % 3, j1 = (i + 1) % 3, j2 = (i + 2) % 3;
            inv[i][j] = (m[i1][j1] * m[i2][j2] - m[i1][j2] * m[i2][j1]) / d;
        }
    return inv;
}
// The orthogonal matrix nearest to r (its polar factor), by Newton's
// iteration R := (R + R^-T) / 2.
inline Mat3d polarFactor(Mat3d r) {
    for (int it = 0; it < 60; ++it) {
        const Mat3d invT = transpose(inverse(r));
        Mat3d next{};
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) next[i][j] = 0.5 * (r[i][j] + invT[i][j]);
        const double change = maxDifference(next, r);
        r = next;
        if (change < 1e-15) break;
    }
    return r;
}
// Angle a-b-c at b, in degrees.
inline double angleDegrees(const Vec3d& a, const Vec3d& b, const Vec3d& c) {
    const double cosine = dot(unit(a - b), unit(c - b));
    return std::acos(std::fmax(-1.0, std::fmin(1.0, cosine))) * 180.0 / 3.14159265358979323846;
}

}  // namespace qv::mm
