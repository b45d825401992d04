// The whole point group from Orvane's determination: the closure of the
// generator slots in double precision, each element identified by its kind,
// axis and angle and rebuilt exactly from them, then turned into the frame of
// AtomCoords.txt.
#include "analyzer/group_operations.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numbers>
#include <utility>

#include "analyzer/symcrd.h"
#include "analyzer/symgrp.h"
#include "common/runframe.h"

namespace qv {

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;
// Two generated matrices are the same element when no entry differs by more.
constexpr double kSameElement = 1e-3;
// Element orders tried when an angle is recognised as 2 pi k / n.
constexpr int kMaxOrder = 120;
// More elements than this: the generators did not close (Oh has 48).
constexpr std::size_t kMaxElements = 480;

Mat3d identity3d() { return {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}; }

Mat3d transpose(const Mat3d& m) {
    Mat3d t{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) t[i][j] = m[j][i];
    return t;
}

Mat3d toDouble(const Mat3& m) {
    Mat3d d{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) d[i][j] = m[i][j];
    return d;
}

Mat3d inverse(const Mat3d& m) {
    const double det = determinant(m);
    Mat3d r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            const int i1 = (j + 1) % 3, i2 = (j + 2) % 3, j1 = (i + 1) % 3, j2 = (i + 2) % 3;
            r[i][j] = (m[i1][j1] * m[i2][j2] - m[i1][j2] * m[i2][j1]) / det;
        }
    return r;
}

// The nearest orthogonal matrix (polar factor), by Newton's iteration.
Mat3d orthonormalised(Mat3d m) {
    for (int it = 0; it < 20; ++it) {
        const Mat3d inv = transpose(inverse(m));
        double change = 0.0;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) {
                const double next = 0.5 * (m[i][j] + inv[i][j]);
                change = std::max(change, std::fabs(next - m[i][j]));
                m[i][j] = next;
            }
        if (change < 1e-15) break;
    }
    return m;
}

double maxDifference(const Mat3d& a, const Mat3d& b) {
    double d = 0.0;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) d = std::max(d, std::fabs(a[i][j] - b[i][j]));
    return d;
}

Vec3d normalised(const Vec3d& v) {
    const double len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (len == 0.0) return v;
    return {v[0] / len, v[1] / len, v[2] / len};
}

// The first component that is not negligible is positive.
Vec3d canonicalSign(Vec3d v) {
    for (double c : v) {
        if (std::fabs(c) > 1e-6) {
            if (c < 0) v = {-v[0], -v[1], -v[2]};
            break;
        }
    }
    return v;
}

// Rotation by `angle` about the unit `axis` (right-handed).
Mat3d rotation(const Vec3d& u, double angle) {
    const double c = std::cos(angle), s = std::sin(angle), t = 1.0 - c;
    return {{{t * u[0] * u[0] + c, t * u[0] * u[1] - s * u[2], t * u[0] * u[2] + s * u[1]},
             {t * u[0] * u[1] + s * u[2], t * u[1] * u[1] + c, t * u[1] * u[2] - s * u[0]},
             {t * u[0] * u[2] - s * u[1], t * u[1] * u[2] + s * u[0], t * u[2] * u[2] + c}}};
}

Mat3d reflection(const Vec3d& n) {
    Mat3d m = identity3d();
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) m[i][j] -= 2.0 * n[i] * n[j];
    return m;
}

// Axis and angle (0..pi) of a proper rotation Q, the rotation being by +angle
// about the axis.
void axisAngle(const Mat3d& Q, Vec3d& axis, double& angle) {
    const double c = std::clamp((Q[0][0] + Q[1][1] + Q[2][2] - 1.0) / 2.0, -1.0, 1.0);
    angle = std::acos(c);
    const Vec3d w = {Q[2][1] - Q[1][2], Q[0][2] - Q[2][0], Q[1][0] - Q[0][1]};  // 2 sin(angle) u
    const double wl = std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
    if (angle < 1e-6) {
        axis = {0, 0, 0};
        angle = 0.0;
        return;
    }
    if (wl > 1e-3) {
        axis = {w[0] / wl, w[1] / wl, w[2] / wl};
        return;
    }
    // Half turn: Q + I = 2 u uᵀ; the largest column gives u.
    int best = 0;
    for (int j = 1; j < 3; ++j)
        if (Q[j][j] > Q[best][best]) best = j;
    Vec3d col = {Q[0][best], Q[1][best], Q[2][best]};
    col[static_cast<std::size_t>(best)] += 1.0;
    axis = canonicalSign(normalised(col));
    angle = std::numbers::pi;
}

// The angle as k / n of a full turn, n the smallest order that fits.
std::pair<int, int> fraction(double angle) {
    const double turns = angle / kTwoPi;
    for (int n = 1; n <= kMaxOrder; ++n) {
        const double k = turns * n;
        if (std::fabs(k - std::round(k)) < 1e-4 * n) return {n, static_cast<int>(std::lround(k)) % n};
    }
    return {0, 0};
}

// Identifies the element and rebuilds its matrix from kind, axis and angle.
bool identify(const Mat3d& m, GroupOperation& op) {
    const bool proper = determinant(m) > 0.0;
    Mat3d Q = m;
    if (!proper)
        for (auto& row : Q)
            for (double& v : row) v = -v;
    Vec3d axis;
    double angle;
    axisAngle(Q, axis, angle);
    if (proper) {
        if (angle == 0.0) {
            op.kind = OperationKind::Identity;
            op.axis = {0, 0, 0};
            op.order = 1;
            op.power = 0;
            op.matrix = identity3d();
            return true;
        }
        const auto [n, k] = fraction(angle);
        if (n == 0) return false;
        op.kind = OperationKind::Rotation;
        op.axis = axis;
        op.order = n;
        op.power = k;
        op.matrix = rotation(axis, kTwoPi * k / n);
        return true;
    }
    // -m is the rotation by angle about the axis; m is the improper rotation
    // by angle + pi about the same axis.
    if (angle == 0.0) {
        op.kind = OperationKind::Inversion;
        op.axis = {0, 0, 0};
        op.order = 2;
        op.power = 1;
        op.matrix = identity3d();
        for (int i = 0; i < 3; ++i) op.matrix[i][i] = -1.0;
        return true;
    }
    double theta = angle + std::numbers::pi;  // in (pi, 2 pi]
    if (std::fabs(theta - kTwoPi) < 1e-6) {
        op.kind = OperationKind::Reflection;
        op.axis = canonicalSign(axis);
        op.order = 1;
        op.power = 0;
        op.matrix = reflection(op.axis);
        return true;
    }
    // Rotation by theta about u equals rotation by 2 pi - theta about -u.
    theta = kTwoPi - theta;
    axis = {-axis[0], -axis[1], -axis[2]};
    const auto [n, k] = fraction(theta);
    if (n == 0) return false;
    op.kind = OperationKind::ImproperRotation;
    op.axis = axis;
    op.order = n;
    op.power = k;
    op.matrix = multiply(reflection(axis), rotation(axis, kTwoPi * k / n));
    return true;
}

bool parallel(const Vec3d& a, const Vec3d& b) {
    return std::fabs(std::fabs(a[0] * b[0] + a[1] * b[1] + a[2] * b[2]) - 1.0) < 1e-6;
}
bool perpendicular(const Vec3d& a, const Vec3d& b) { return std::fabs(a[0] * b[0] + a[1] * b[1] + a[2] * b[2]) < 1e-6; }

// The group's name from its elements (non-linear groups).
std::string groupName(const std::vector<GroupOperation>& ops) {
    struct Axis {
        Vec3d u;
        int order;
    };
    std::vector<Axis> axes;
    int proper = 0;
    bool inversion = false, improper = false;
    for (const GroupOperation& op : ops) {
        if (op.kind == OperationKind::Identity || op.kind == OperationKind::Rotation) ++proper;
        if (op.kind == OperationKind::Inversion) inversion = true;
        if (op.kind != OperationKind::Identity && op.kind != OperationKind::Rotation) improper = true;
        if (op.kind != OperationKind::Rotation) continue;
        auto it = std::find_if(axes.begin(), axes.end(), [&](const Axis& a) { return parallel(a.u, op.axis); });
        if (it == axes.end()) axes.push_back({op.axis, op.order});
        else it->order = std::max(it->order, op.order);
    }
    const auto high = std::count_if(axes.begin(), axes.end(), [](const Axis& a) { return a.order >= 3; });
    if (high > 1) {
        if (proper == 12) return inversion ? "Th" : improper ? "Td" : "T";
        return inversion ? "Oh" : "O";
    }
    int n = 1;
    for (const Axis& a : axes) n = std::max(n, a.order);
    if (n == 1) return improper ? (inversion ? "Ci" : "Cs") : "C1";
    // Principal axis: the one of highest order; among three twofold axes,
    // the one that carries an S4.
    Vec3d principal{};
    bool havePrincipal = false;
    for (const Axis& a : axes)
        if (a.order == n && !havePrincipal) {
            principal = a.u;
            havePrincipal = true;
        }
    if (n == 2)
        for (const GroupOperation& op : ops)
            if (op.kind == OperationKind::ImproperRotation && op.order == 4) principal = op.axis;
    bool sigmaH = false, sigmaV = false;
    for (const GroupOperation& op : ops) {
        if (op.kind != OperationKind::Reflection) continue;
        if (parallel(op.axis, principal)) sigmaH = true;
        if (perpendicular(op.axis, principal)) sigmaV = true;
    }
    const std::string order = std::to_string(n);
    if (proper == 2 * n) {
        if (!improper) return "D" + order;
        if (sigmaH) return "D" + order + "h";
        return "D" + order + "d";
    }
    if (!improper) return "C" + order;
    if (sigmaH) return "C" + order + "h";
    if (sigmaV) return "C" + order + "v";
    return "S" + std::to_string(2 * n);
}

// Partner of every atom under M (standard frame): the lowest-numbered atom of
// equal mass within 0.01 in every coordinate, as the analyzer tests
// operations; the nearest atom of equal mass when none is that close.
std::vector<int> matchAtoms(const Mat3d& M, const std::vector<Vec3>& coords, const std::vector<float>& mass) {
    const std::size_t n = coords.size();
    std::vector<int> image(n, 0);
    for (std::size_t a = 0; a < n; ++a) {
        const Vec3d p = applyTo(M, {coords[a][0], coords[a][1], coords[a][2]});
        int within = -1, nearest = static_cast<int>(a);
        double best = -1.0;
        for (std::size_t b = 0; b < n && within < 0; ++b) {
            if (std::fabs(mass[a] - mass[b]) > 0.01f) continue;
            double far = 0.0, d2 = 0.0;
            for (std::size_t k = 0; k < 3; ++k) {
                const double d = p[k] - coords[b][k];
                far = std::max(far, std::fabs(d));
                d2 += d * d;
            }
            if (far <= 0.01) within = static_cast<int>(b);
            if (best < 0.0 || d2 < best) {
                best = d2;
                nearest = static_cast<int>(b);
            }
        }
        image[a] = within >= 0 ? within : nearest;
    }
    return image;
}

// C4v, or D4h with the inversion, about the z axis of the standard frame.
std::vector<Mat3d> linearSubgroup(bool centrosymmetric) {
    std::vector<Mat3d> ops;
    const Vec3d z = {0, 0, 1};
    for (int k = 0; k < 4; ++k) ops.push_back(rotation(z, kTwoPi * k / 4));
    const double h = std::sqrt(0.5);
    const std::array<Vec3d, 4> inPlane = {Vec3d{1, 0, 0}, Vec3d{0, 1, 0}, Vec3d{h, h, 0}, Vec3d{h, -h, 0}};
    for (const Vec3d& nrm : inPlane) ops.push_back(reflection(nrm));
    if (centrosymmetric) {
        const std::size_t proper = ops.size();
        for (std::size_t i = 0; i < proper; ++i) {
            Mat3d m = ops[i];
            for (auto& row : m)
                for (double& v : row) v = -v;
            ops.push_back(m);
        }
    }
    return ops;
}

}  // namespace

Mat3d multiply(const Mat3d& a, const Mat3d& b) {
    Mat3d c{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) c[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j];
    return c;
}

Vec3d applyTo(const Mat3d& m, const Vec3d& v) {
    return {m[0][0] * v[0] + m[0][1] * v[1] + m[0][2] * v[2], m[1][0] * v[0] + m[1][1] * v[1] + m[1][2] * v[2],
            m[2][0] * v[0] + m[2][1] * v[1] + m[2][2] * v[2]};
}

double determinant(const Mat3d& m) {
    return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
           m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

GroupResult moleculeGroup(const std::vector<float>& masses, const std::vector<Vec3>& coords) {
    GroupResult result;
    const std::size_t NAt = masses.size();
    if (NAt == 0 || coords.size() != NAt) {
        result.status = GroupStatus::NoAtoms;
        return result;
    }
    // The masses as Orvane holds them: 1.088 / m read, and m = 1.088 / that.
    std::vector<float> mass(NAt);
    for (std::size_t i = 0; i < NAt; ++i) {
        if (!(masses[i] > 0.0f) || !std::isfinite(masses[i])) {
            result.status = GroupStatus::NoAtoms;
            return result;
        }
        const float recip = kMassFactor / masses[i];
        mass[i] = kMassFactor / recip;
    }

    MoleculeGroup group;
    double total = 0.0;
    for (std::size_t i = 0; i < NAt; ++i) {
        total += masses[i];
        for (int k = 0; k < 3; ++k) group.centreOfMass[static_cast<std::size_t>(k)] += static_cast<double>(masses[i]) * coords[i][static_cast<std::size_t>(k)];
    }
    for (double& c : group.centreOfMass) c /= total;

    std::vector<Vec3> standard = coords;
    std::int32_t coordCount = 0;
    CoordTable table;
    DirectionTable directions;
    PointGroupOutput out;
    ErrorChannel errors;
    const int status = FindPointGroup(static_cast<std::int32_t>(NAt), coordCount, standard, table, mass, directions,
                                      0, out, errors);

    GroupOperation identityOp;
    identityOp.matrix = identity3d();
    identityOp.image.resize(NAt);
    for (std::size_t i = 0; i < NAt; ++i) identityOp.image[i] = static_cast<int>(i);

    if (status == kPointGroupNoGenerators) {
        group.name = "C1";
        group.standardFrame = identity3d();
        group.operations.push_back(identityOp);
        result.status = GroupStatus::Found;
        result.group = std::move(group);
        return result;
    }
    if (status != kPointGroupFound && status != kSearchToLowType) {
        result.status = GroupStatus::NotDetermined;
        return result;
    }
    const Mat3d frame = orthonormalised(toDouble(out.FrameMatrix));
    group.standardFrame = frame;

    // Standard-frame elements with their permutations and words.
    std::vector<Mat3d> elements;
    std::vector<std::vector<int>> images;
    std::vector<std::vector<int>> words;

    bool linear = out.record.groupClass == 2;
    for (std::size_t i = 0; i < NAt && linear; ++i)
        if (std::fabs(standard[i][0]) > 0.01f || std::fabs(standard[i][1]) > 0.01f) linear = false;

    if (linear) {
        bool centrosymmetric = false;
        Mat3d minusI = identity3d();
        for (int i = 0; i < 3; ++i) minusI[i][i] = -1.0;
        for (const Mat3& g : out.generatorMatrices)
            if (maxDifference(orthonormalised(toDouble(g)), minusI) < kSameElement) centrosymmetric = true;
        for (const Mat3d& m : linearSubgroup(centrosymmetric)) {
            elements.push_back(m);
            images.push_back(matchAtoms(m, standard, mass));
            words.emplace_back();
        }
        group.name = centrosymmetric ? "D*h" : "C*v";
        group.linear = true;
    } else {
        std::vector<Mat3d> generators;
        for (const Mat3& g : out.generatorMatrices) generators.push_back(orthonormalised(toDouble(g)));
        elements.push_back(identity3d());
        images.push_back(identityOp.image);
        words.emplace_back();
        for (std::size_t e = 0; e < elements.size(); ++e) {
            for (std::size_t g = 0; g < generators.size(); ++g) {
                const Mat3d m = orthonormalised(multiply(generators[g], elements[e]));
                const bool known = std::any_of(elements.begin(), elements.end(),
                                               [&](const Mat3d& x) { return maxDifference(x, m) < kSameElement; });
                if (known) continue;
                if (elements.size() >= kMaxElements) {
                    result.status = GroupStatus::NotClosed;
                    return result;
                }
                std::vector<int> image(NAt);
                const std::vector<std::int32_t>& perm = out.generatorPerms[g];
                for (std::size_t a = 0; a < NAt; ++a)
                    image[a] = static_cast<int>(perm[static_cast<std::size_t>(images[e][a])]) - 1;
                std::vector<int> word = {static_cast<int>(g)};
                word.insert(word.end(), words[e].begin(), words[e].end());
                elements.push_back(m);
                images.push_back(std::move(image));
                words.push_back(std::move(word));
            }
        }
    }

    const Mat3d frameT = transpose(frame);
    for (std::size_t e = 0; e < elements.size(); ++e) {
        GroupOperation op;
        if (!identify(elements[e], op)) {
            result.status = GroupStatus::NotClosed;
            return result;
        }
        op.image = images[e];
        op.word = words[e];
        group.operations.push_back(std::move(op));
    }
    if (!group.linear) group.name = groupName(group.operations);
    // Into the frame of AtomCoords.txt: M = F M_std Fᵀ, axis = F axis_std.
    for (GroupOperation& op : group.operations) {
        op.matrix = multiply(multiply(frame, op.matrix), frameT);
        op.axis = applyTo(frame, op.axis);
        // An axis whose sense the angle does not fix points the canonical way.
        if (op.kind == OperationKind::Reflection || (op.kind == OperationKind::Rotation && 2 * op.power == op.order))
            op.axis = canonicalSign(op.axis);
    }
    result.status = GroupStatus::Found;
    result.group = std::move(group);
    return result;
}

}  // namespace qv
