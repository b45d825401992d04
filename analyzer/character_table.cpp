// Character tables from the operations themselves.
//
// An axial group acts on the plane perpendicular to its principal axis
// through a finite group P of rotations (order m) and, possibly, reflections;
// the group is P itself, or P times {E, sigma_h}. The species of P are A1, A2,
// B1, B2 (m even) and E_j; with sigma_h each appears once symmetric and once
// antisymmetric under it. The cubic groups act on their three fourfold (or
// twofold) axes through a permutation: the species are built from the sign
// and the fixed points of that permutation, the determinant and the trace.
// Each species is then named by Mulliken's rules from its characters.
#include "analyzer/character_table.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <functional>
#include <numbers>
#include <optional>
#include <tuple>

namespace qv {

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;

double dot(const Vec3d& a, const Vec3d& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vec3d cross(const Vec3d& a, const Vec3d& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
Vec3d unit(const Vec3d& v) {
    const double l = std::sqrt(dot(v, v));
    return l > 0.0 ? Vec3d{v[0] / l, v[1] / l, v[2] / l} : v;
}
bool parallel(const Vec3d& a, const Vec3d& b) { return std::fabs(std::fabs(dot(a, b)) - 1.0) < 1e-6; }
bool perpendicular(const Vec3d& a, const Vec3d& b) { return std::fabs(dot(a, b)) < 1e-6; }
double trace(const Mat3d& m) { return m[0][0] + m[1][1] + m[2][2]; }
bool isRotation(const GroupOperation& op) { return op.kind == OperationKind::Rotation; }
bool isHalfTurn(const GroupOperation& op) { return isRotation(op) && 2 * op.power == op.order; }

// Distance of a point from the line through the origin along the unit u.
double distanceFromLine(const Vec3d& r, const Vec3d& u) {
    const Vec3d c = cross(r, u);
    return std::sqrt(dot(c, c));
}

// ------------------------------------------------------------ conventions

struct AxisKey {
    int atoms = 0;       // atoms on the axis
    int crossed = 0;     // bonds the axis passes through
    double mass = 0.0;   // mass on the axis
};

// A bond is crossed when the axis passes through an interior point of it:
// neither end on the axis, and the segment meets the line within the tolerance.
bool crosses(const Vec3d& p, const Vec3d& q, const Vec3d& u) {
    if (distanceFromLine(p, u) <= kLabelTolerance || distanceFromLine(q, u) <= kLabelTolerance) return false;
    // Components perpendicular to the axis; the segment meets the line where
    // its perpendicular part is smallest.
    const Vec3d pp = {p[0] - dot(p, u) * u[0], p[1] - dot(p, u) * u[1], p[2] - dot(p, u) * u[2]};
    const Vec3d qp = {q[0] - dot(q, u) * u[0], q[1] - dot(q, u) * u[1], q[2] - dot(q, u) * u[2]};
    const Vec3d d = {qp[0] - pp[0], qp[1] - pp[1], qp[2] - pp[2]};
    const double dd = dot(d, d);
    if (dd == 0.0) return false;
    const double t = -dot(pp, d) / dd;
    if (t <= 0.0 || t >= 1.0) return false;
    const Vec3d c = {pp[0] + t * d[0], pp[1] + t * d[1], pp[2] + t * d[2]};
    return std::sqrt(dot(c, c)) <= kLabelTolerance;
}

AxisKey axisKey(const Vec3d& u, const LabellingAtoms& atoms) {
    AxisKey key;
    for (std::size_t a = 0; a < atoms.positions.size(); ++a)
        if (distanceFromLine(atoms.positions[a], u) <= kLabelTolerance) {
            ++key.atoms;
            key.mass += atoms.masses[a];
        }
    for (const auto& b : atoms.bonds) {
        const std::size_t i = static_cast<std::size_t>(b[0]), j = static_cast<std::size_t>(b[1]);
        if (i < atoms.positions.size() && j < atoms.positions.size() && crosses(atoms.positions[i], atoms.positions[j], u))
            ++key.crossed;
    }
    return key;
}

// Atoms and mass in the plane through the origin with the unit normal n.
std::pair<int, double> planeContent(const Vec3d& n, const LabellingAtoms& atoms) {
    int count = 0;
    double mass = 0.0;
    for (std::size_t a = 0; a < atoms.positions.size(); ++a)
        if (std::fabs(dot(atoms.positions[a], n)) <= kLabelTolerance) {
            ++count;
            mass += atoms.masses[a];
        }
    return {count, mass};
}

// Masses compare with a relative tolerance, so that equal sums formed in
// another order stay equal.
int compareMass(double a, double b) {
    const double tol = 1e-9 * std::max(1.0, std::max(std::fabs(a), std::fabs(b)));
    return a > b + tol ? 1 : a < b - tol ? -1 : 0;
}

// The normal of the molecular plane when every atom lies within the tolerance
// of one plane through the centre of mass.
std::optional<Vec3d> molecularPlane(const LabellingAtoms& atoms) {
    const auto& r = atoms.positions;
    // Two atoms spanning the plane with the others.
    Vec3d best{};
    double bestLen = 0.0;
    for (std::size_t i = 0; i < r.size(); ++i)
        for (std::size_t j = i + 1; j < r.size(); ++j) {
            const Vec3d c = cross(r[i], r[j]);
            const double l = dot(c, c);
            if (l > bestLen) {
                bestLen = l;
                best = c;
            }
        }
    if (bestLen <= 0.0) return std::nullopt;
    const Vec3d n = unit(best);
    for (const Vec3d& p : r)
        if (std::fabs(dot(p, n)) > kLabelTolerance) return std::nullopt;
    return n;
}

// The axes of an axial group: principal axis z, and x along the reference C2'
// axis or in the reference sigma_v.
struct Axes {
    Vec3d z{}, x{}, y{};
    bool haveZ = false, haveX = false;
    bool d2 = false;  // three equivalent-order twofold axes: B1, B2, B3 by axis
};

Axes chooseAxes(const MoleculeGroup& group, const LabellingAtoms& atoms) {
    Axes axes;
    const auto& ops = group.operations;
    // Proper axes with their highest order.
    struct Axis {
        Vec3d u;
        int order;
    };
    std::vector<Axis> list;
    for (const GroupOperation& op : ops) {
        if (!isRotation(op)) continue;
        auto it = std::find_if(list.begin(), list.end(), [&](const Axis& a) { return parallel(a.u, op.axis); });
        if (it == list.end()) list.push_back({op.axis, op.order});
        else it->order = std::max(it->order, op.order);
    }
    int n = 1;
    for (const Axis& a : list) n = std::max(n, a.order);
    const GroupOperation* s4 = nullptr;
    for (const GroupOperation& op : ops)
        if (op.kind == OperationKind::ImproperRotation && op.order == 4 && n == 2) s4 = &op;

    if (n == 1) {
        // Cs: the normal of the plane plays the principal axis (sigma_h).
        for (const GroupOperation& op : ops)
            if (op.kind == OperationKind::Reflection) {
                axes.z = op.axis;
                axes.haveZ = true;
            }
        return axes;
    }
    std::vector<Vec3d> twofold;
    for (const Axis& a : list)
        if (a.order == 2) twofold.push_back(a.u);
    if (n == 2 && twofold.size() == 3 && s4 == nullptr) {
        // D2 and D2h: rank the axes by (atoms on the axis, bonds crossed,
        // mass on the axis).
        std::vector<std::pair<AxisKey, Vec3d>> ranked;
        for (const Vec3d& u : twofold) ranked.push_back({axisKey(u, atoms), u});
        std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) {
            if (a.first.atoms != b.first.atoms) return a.first.atoms > b.first.atoms;
            if (a.first.crossed != b.first.crossed) return a.first.crossed > b.first.crossed;
            return compareMass(a.first.mass, b.first.mass) > 0;
        });
        const std::optional<Vec3d> plane = molecularPlane(atoms);
        std::optional<std::size_t> normal;
        if (plane)
            for (std::size_t i = 0; i < 3; ++i)
                if (parallel(ranked[i].second, *plane)) normal = i;
        if (normal) {
            axes.x = ranked[*normal].second;
            std::vector<Vec3d> inPlane;
            for (std::size_t i = 0; i < 3; ++i)
                if (i != *normal) inPlane.push_back(ranked[i].second);
            axes.z = inPlane[0];
            axes.y = inPlane[1];
        } else {
            axes.z = ranked[0].second;
            axes.y = ranked[1].second;
            axes.x = ranked[2].second;
        }
        axes.haveZ = axes.haveX = true;
        axes.d2 = true;
        return axes;
    }
    if (s4 != nullptr) {
        axes.z = s4->axis;
    } else {
        for (const Axis& a : list)
            if (a.order == n) {
                axes.z = a.u;
                break;
            }
    }
    axes.haveZ = true;

    // Candidates for x: the C2' axes, else the lines of the sigma_v planes.
    std::vector<Vec3d> c2prime, sigmaV;
    for (const GroupOperation& op : ops) {
        if (isHalfTurn(op) && perpendicular(op.axis, axes.z)) c2prime.push_back(op.axis);
        if (op.kind == OperationKind::Reflection && perpendicular(op.axis, axes.z))
            sigmaV.push_back(unit(cross(axes.z, op.axis)));
    }
    const std::vector<Vec3d>& candidates = c2prime.empty() ? sigmaV : c2prime;
    if (candidates.empty()) return axes;

    const std::optional<Vec3d> plane = molecularPlane(atoms);
    if (n == 2 && c2prime.empty() && plane && perpendicular(*plane, axes.z)) {
        // Planar C2v: x perpendicular to the molecular plane.
        for (const Vec3d& c : candidates)
            if (parallel(c, *plane)) axes.x = c;
        if (!parallel(axes.x, *plane)) axes.x = candidates.front();
    } else {
        // The C2' (or sigma_v) that holds the most atoms: atoms on the C2'
        // axis, atoms in the sigma_v that contains it, mass on the axis, mass
        // in the plane.
        auto key = [&](const Vec3d& c) {
            const Vec3d normal = unit(cross(axes.z, c));
            const bool hasPlane = std::any_of(ops.begin(), ops.end(), [&](const GroupOperation& op) {
                return op.kind == OperationKind::Reflection && parallel(op.axis, normal);
            });
            AxisKey onAxis;
            if (!c2prime.empty()) onAxis = axisKey(c, atoms);
            std::pair<int, double> inPlane = {0, 0.0};
            if (hasPlane) inPlane = planeContent(normal, atoms);
            return std::make_tuple(onAxis.atoms, inPlane.first, onAxis.mass, inPlane.second);
        };
        std::size_t best = 0;
        auto bestKey = key(candidates[0]);
        for (std::size_t i = 1; i < candidates.size(); ++i) {
            const auto k = key(candidates[i]);
            bool better = false;
            if (std::get<0>(k) != std::get<0>(bestKey)) better = std::get<0>(k) > std::get<0>(bestKey);
            else if (std::get<1>(k) != std::get<1>(bestKey)) better = std::get<1>(k) > std::get<1>(bestKey);
            else if (compareMass(std::get<2>(k), std::get<2>(bestKey)) != 0)
                better = compareMass(std::get<2>(k), std::get<2>(bestKey)) > 0;
            else better = compareMass(std::get<3>(k), std::get<3>(bestKey)) > 0;
            if (better) {
                best = i;
                bestKey = k;
            }
        }
        axes.x = candidates[best];
    }
    axes.y = cross(axes.z, axes.x);
    axes.haveX = true;
    return axes;
}

// ------------------------------------------------------------ naming

// Where an operation of the group is, for the naming rules.
struct Landmarks {
    std::optional<std::size_t> inversion, sigmaH, principal, reference, c2z, c2y, c2x, fourfold;
    int principalOrder = 0;
};

std::optional<std::size_t> findOp(const std::vector<GroupOperation>& ops,
                                  const std::function<bool(const GroupOperation&)>& test) {
    for (std::size_t i = 0; i < ops.size(); ++i)
        if (test(ops[i])) return i;
    return std::nullopt;
}

struct Named {
    std::string label;
    std::tuple<int, int, int> order;
};

Named name(const SpeciesCharacters& s, const Landmarks& l, bool d2, bool cubicSubscripts) {
    const double* chi = s.chi.data();
    int parity = 0;
    std::string suffix;
    if (l.inversion) {
        parity = chi[*l.inversion] > 0 ? 0 : 1;
        suffix = parity == 0 ? "g" : "u";
    } else if (l.sigmaH) {
        parity = chi[*l.sigmaH] > 0 ? 0 : 1;
        suffix = parity == 0 ? "'" : "\"";
    }
    std::string letter;
    int letterIndex = 0, number = 0;
    if (s.dimension == 1) {
        // D2 and D2h: A only when symmetric under all three twofold axes.
        const bool symmetric = d2 ? (l.c2z && chi[*l.c2z] > 0 && l.c2y && chi[*l.c2y] > 0)
                                  : (!l.principal || chi[*l.principal] > 0);
        letter = symmetric ? "A" : "B";
        letterIndex = symmetric ? 0 : 1;
        if (d2) {
            if (!symmetric) {
                if (l.c2z && chi[*l.c2z] > 0) number = 1;
                else if (l.c2y && chi[*l.c2y] > 0) number = 2;
                else number = 3;
            }
        } else if (cubicSubscripts && l.fourfold) {
            number = chi[*l.fourfold] > 0 ? 1 : 2;
        } else if (l.reference) {
            number = chi[*l.reference] > 0 ? 1 : 2;
        }
    } else if (s.dimension == 2) {
        letter = "E";
        letterIndex = 2;
        if (l.principal && l.principalOrder >= 5) {
            const double c = std::clamp(chi[*l.principal] / 2.0, -1.0, 1.0);
            number = static_cast<int>(std::lround(std::acos(c) * l.principalOrder / kTwoPi));
        }
    } else {
        letter = "T";
        letterIndex = 3;
        if (cubicSubscripts && l.fourfold) number = chi[*l.fourfold] > 0 ? 1 : 2;
    }
    Named n;
    n.label = letter + (number > 0 ? std::to_string(number) : std::string()) + suffix;
    n.order = {parity, letterIndex, number};
    return n;
}

std::vector<SpeciesCharacters> dedupe(std::vector<SpeciesCharacters> list) {
    std::vector<SpeciesCharacters> out;
    for (SpeciesCharacters& s : list) {
        const bool seen = std::any_of(out.begin(), out.end(), [&](const SpeciesCharacters& t) {
            for (std::size_t i = 0; i < s.chi.size(); ++i)
                if (std::fabs(s.chi[i] - t.chi[i]) > 1e-6) return false;
            return true;
        });
        if (!seen) out.push_back(std::move(s));
    }
    return out;
}

void setNorms(std::vector<SpeciesCharacters>& list) {
    for (SpeciesCharacters& s : list) {
        double sum = 0.0;
        for (double c : s.chi) sum += c * c;
        s.norm = sum / static_cast<double>(s.chi.size());
        s.dimension = static_cast<int>(std::lround(s.chi.front()));
    }
}

std::vector<SpeciesCharacters> cubicTable(const MoleculeGroup& group) {
    const auto& ops = group.operations;
    // The three cubic axes: fourfold axes when there are any, else the twofold ones.
    std::vector<Vec3d> axes;
    for (int wanted : {4, 2}) {
        for (const GroupOperation& op : ops) {
            if (!isRotation(op) || op.order != wanted) continue;
            if (std::none_of(axes.begin(), axes.end(), [&](const Vec3d& a) { return parallel(a, op.axis); }))
                axes.push_back(op.axis);
        }
        if (axes.size() == 3) break;
        axes.clear();
    }
    const std::size_t G = ops.size();
    std::vector<double> one(G, 1.0), sign(G, 1.0), det(G, 1.0), e(G, 0.0), v(G, 0.0);
    for (std::size_t g = 0; g < G; ++g) {
        int perm[3] = {0, 1, 2};
        for (int i = 0; i < 3 && axes.size() == 3; ++i) {
            const Vec3d image = applyTo(ops[g].matrix, axes[static_cast<std::size_t>(i)]);
            for (int j = 0; j < 3; ++j)
                if (std::fabs(std::fabs(dot(image, axes[static_cast<std::size_t>(j)])) - 1.0) < 1e-3) perm[i] = j;
        }
        int fixed = 0, inversions = 0;
        for (int i = 0; i < 3; ++i) {
            if (perm[i] == i) ++fixed;
            for (int j = i + 1; j < 3; ++j)
                if (perm[i] > perm[j]) ++inversions;
        }
        sign[g] = inversions % 2 == 0 ? 1.0 : -1.0;
        det[g] = determinant(ops[g].matrix) > 0 ? 1.0 : -1.0;
        e[g] = fixed - 1.0;
        v[g] = trace(ops[g].matrix);
    }
    auto times = [](std::vector<double> a, const std::vector<double>& b) {
        for (std::size_t i = 0; i < a.size(); ++i) a[i] *= b[i];
        return a;
    };
    std::vector<SpeciesCharacters> list;
    for (const std::vector<double>& base : {one, sign, e, v, times(v, sign)})
        for (const std::vector<double>& parity : {one, det}) {
            SpeciesCharacters s;
            s.chi = times(base, parity);
            list.push_back(std::move(s));
        }
    list = dedupe(std::move(list));
    setNorms(list);
    return list;
}

std::vector<SpeciesCharacters> axialTable(const MoleculeGroup& group, const Axes& axes) {
    const auto& ops = group.operations;
    const std::size_t G = ops.size();
    struct Plane {
        bool reflection;
        double angle;  // rotation angle, or twice the angle of the mirror line
        int s;
    };
    std::vector<Plane> plane(G);
    const Vec3d z = axes.z;
    Vec3d x = axes.x;
    if (!axes.haveX) {
        // Any direction perpendicular to z.
        const Vec3d t = std::fabs(z[0]) < 0.9 ? Vec3d{1, 0, 0} : Vec3d{0, 1, 0};
        x = unit(cross(cross(z, t), z));
    }
    const Vec3d y = cross(z, x);
    bool sigmaH = false, reflections = false;
    int rotations = 0;
    for (std::size_t g = 0; g < G; ++g) {
        const Mat3d& M = ops[g].matrix;
        const Vec3d Mx = applyTo(M, x), My = applyTo(M, y), Mz = applyTo(M, z);
        const double a00 = dot(x, Mx), a01 = dot(x, My), a10 = dot(y, Mx), a11 = dot(y, My);
        Plane p;
        p.s = dot(z, Mz) > 0 ? 1 : -1;
        p.reflection = a00 * a11 - a01 * a10 < 0;
        p.angle = p.reflection ? std::atan2(a01, a00) : std::atan2(a10, a00);
        plane[g] = p;
        if (p.reflection) reflections = true;
        else ++rotations;
        if (!p.reflection && std::fabs(p.angle) < 1e-6 && p.s < 0) sigmaH = true;
    }
    const int m = sigmaH ? rotations / 2 : rotations;
    std::vector<std::vector<double>> base;
    auto species = [&](auto f) {
        std::vector<double> chi(G);
        for (std::size_t g = 0; g < G; ++g) chi[g] = f(plane[g]);
        base.push_back(std::move(chi));
    };
    auto turns = [&](const Plane& p) { return static_cast<int>(std::lround(p.angle * m / kTwoPi)); };
    species([](const Plane&) { return 1.0; });
    if (reflections) species([](const Plane& p) { return p.reflection ? -1.0 : 1.0; });
    if (m % 2 == 0) {
        species([&](const Plane& p) {
            return p.reflection ? std::round(std::cos(m * p.angle / 2.0)) : (turns(p) % 2 == 0 ? 1.0 : -1.0);
        });
        if (reflections)
            species([&](const Plane& p) {
                return p.reflection ? -std::round(std::cos(m * p.angle / 2.0)) : (turns(p) % 2 == 0 ? 1.0 : -1.0);
            });
    }
    for (int j = 1; 2 * j < m; ++j)
        species([&](const Plane& p) { return p.reflection ? 0.0 : 2.0 * std::cos(kTwoPi * j * turns(p) / m); });

    std::vector<SpeciesCharacters> list;
    for (const auto& chi : base) {
        SpeciesCharacters s;
        s.chi = chi;
        list.push_back(s);
        if (sigmaH) {
            for (std::size_t g = 0; g < G; ++g) s.chi[g] = chi[g] * plane[g].s;
            list.push_back(s);
        }
    }
    setNorms(list);
    return list;
}

Landmarks landmarks(const MoleculeGroup& group, const Axes& axes, bool cubic) {
    const auto& ops = group.operations;
    Landmarks l;
    l.inversion = findOp(ops, [](const GroupOperation& op) { return op.kind == OperationKind::Inversion; });
    if (cubic) {
        l.fourfold = findOp(ops, [](const GroupOperation& op) {
            return isRotation(op) && op.order == 4;
        });
        if (!l.fourfold)
            l.fourfold = findOp(ops, [](const GroupOperation& op) {
                return op.kind == OperationKind::ImproperRotation && op.order == 4;
            });
        return l;
    }
    if (!axes.haveZ) return l;
    const Vec3d z = axes.z;
    l.sigmaH = findOp(ops, [&](const GroupOperation& op) {
        return op.kind == OperationKind::Reflection && parallel(op.axis, z);
    });
    // The principal element: the proper rotation by 2 pi / n when the group
    // has the inversion or sigma_h, else the element of highest order about z.
    int best = 0;
    for (std::size_t i = 0; i < ops.size(); ++i) {
        const GroupOperation& op = ops[i];
        const bool about = (isRotation(op) || op.kind == OperationKind::ImproperRotation) && parallel(op.axis, z);
        if (!about || op.power != 1) continue;
        if ((l.inversion || l.sigmaH) && !isRotation(op)) continue;
        if (op.order > best) {
            best = op.order;
            l.principal = i;
        }
    }
    l.principalOrder = best;
    if (axes.haveX) {
        const Vec3d x = axes.x;
        l.reference = findOp(ops, [&](const GroupOperation& op) { return isHalfTurn(op) && parallel(op.axis, x); });
        if (!l.reference)
            l.reference = findOp(ops, [&](const GroupOperation& op) {
                return op.kind == OperationKind::Reflection && perpendicular(op.axis, x) && perpendicular(op.axis, z);
            });
    }
    if (axes.d2) {
        l.c2z = findOp(ops, [&](const GroupOperation& op) { return isHalfTurn(op) && parallel(op.axis, axes.z); });
        l.c2y = findOp(ops, [&](const GroupOperation& op) { return isHalfTurn(op) && parallel(op.axis, axes.y); });
        l.c2x = findOp(ops, [&](const GroupOperation& op) { return isHalfTurn(op) && parallel(op.axis, axes.x); });
    }
    return l;
}

bool isCubic(const MoleculeGroup& group) {
    std::vector<Vec3d> high;
    for (const GroupOperation& op : group.operations)
        if (isRotation(op) && op.order >= 3 &&
            std::none_of(high.begin(), high.end(), [&](const Vec3d& a) { return parallel(a, op.axis); }))
            high.push_back(op.axis);
    return high.size() > 1;
}

// Linear molecules: the species of C4v / D4h renamed; the two Delta-like
// species joined.
// Sigma+ is symmetric under the planes that hold the axis (operation sigmaV).
std::vector<SpeciesCharacters> linearTable(std::vector<SpeciesCharacters> sub, std::size_t sigmaV) {
    std::vector<SpeciesCharacters> out;
    for (int parity = 0; parity < 2; ++parity) {
        SpeciesCharacters delta;
        for (const SpeciesCharacters& s : sub) {
            const std::string& l = s.label;
            const bool u = l.find('u') != std::string::npos;
            if (u != (parity == 1)) continue;
            const std::string gu = l.find('g') != std::string::npos ? "_g" : u ? "_u" : "";
            SpeciesCharacters t = s;
            if (l[0] == 'A') t.label = "Sigma" + gu + (s.chi[sigmaV] > 0 ? "+" : "-");
            else if (l[0] == 'E') t.label = "Pi" + gu;
            else {
                if (delta.chi.empty()) {
                    delta = s;
                    delta.label = "Delta" + gu;
                    delta.dimension = 2;
                } else {
                    for (std::size_t i = 0; i < delta.chi.size(); ++i) delta.chi[i] += s.chi[i];
                    delta.norm = 2.0;
                }
                continue;
            }
            out.push_back(t);
        }
        if (!delta.chi.empty()) out.push_back(delta);
    }
    // Sigma+, Sigma-, Pi, Delta within each parity.
    auto rank = [](const std::string& l) {
        const int parity = l.find("_u") != std::string::npos ? 1 : 0;
        const int kind = l.rfind("Sigma", 0) == 0 ? (l.back() == '+' ? 0 : 1) : l.rfind("Pi", 0) == 0 ? 2 : 3;
        return parity * 10 + kind;
    };
    std::stable_sort(out.begin(), out.end(),
                     [&](const SpeciesCharacters& a, const SpeciesCharacters& b) { return rank(a.label) < rank(b.label); });
    return out;
}

}  // namespace

std::vector<SpeciesCharacters> characterTable(const MoleculeGroup& group, const LabellingAtoms& atoms) {
    const bool cubic = isCubic(group);
    Axes axes;
    if (group.linear) {
        // The molecular axis: the axis of the fourfold rotation; x along a
        // twofold axis or in a plane through it (the choice does not matter:
        // the two Delta-like species are joined).
        for (const GroupOperation& op : group.operations)
            if (isRotation(op) && op.order == 4) axes.z = op.axis;
        for (const GroupOperation& op : group.operations)
            if (op.kind == OperationKind::Reflection && perpendicular(op.axis, axes.z))
                axes.x = unit(cross(axes.z, op.axis));
        axes.haveX = axes.haveZ = true;
        axes.y = cross(axes.z, axes.x);
    } else if (!cubic) {
        axes = chooseAxes(group, atoms);
    }
    std::vector<SpeciesCharacters> list;
    if (cubic) list = cubicTable(group);
    else if (axes.haveZ) list = axialTable(group, axes);
    else {
        // C1 and Ci.
        SpeciesCharacters a;
        a.chi.assign(group.operations.size(), 1.0);
        list.push_back(a);
        if (group.operations.size() == 2) {
            SpeciesCharacters b = a;
            b.chi[1] = -1.0;
            list.push_back(b);
        }
        setNorms(list);
    }
    const Landmarks l = landmarks(group, axes, cubic);
    std::vector<std::pair<Named, SpeciesCharacters>> named;
    for (SpeciesCharacters& s : list) {
        Named n = name(s, l, axes.d2, cubic);
        s.label = n.label;
        named.push_back({n, s});
    }
    std::stable_sort(named.begin(), named.end(), [](const auto& a, const auto& b) { return a.first.order < b.first.order; });
    std::vector<SpeciesCharacters> out;
    for (auto& p : named) out.push_back(std::move(p.second));
    if (group.linear) {
        const auto sigmaV = findOp(group.operations, [&](const GroupOperation& op) {
            return op.kind == OperationKind::Reflection && perpendicular(op.axis, axes.z);
        });
        return linearTable(std::move(out), sigmaV.value_or(0));
    }
    return out;
}

std::vector<double> cartesianCharacters(const MoleculeGroup& group) {
    std::vector<double> chi;
    for (const GroupOperation& op : group.operations) {
        int fixed = 0;
        for (std::size_t a = 0; a < op.image.size(); ++a)
            if (op.image[a] == static_cast<int>(a)) ++fixed;
        chi.push_back(fixed * trace(op.matrix));
    }
    return chi;
}

std::vector<double> translationCharacters(const MoleculeGroup& group) {
    std::vector<double> chi;
    for (const GroupOperation& op : group.operations) chi.push_back(trace(op.matrix));
    return chi;
}

std::vector<double> rotationCharacters(const MoleculeGroup& group) {
    // The molecular axis of a linear molecule: the axis of its fourfold rotation.
    Vec3d axis{};
    if (group.linear)
        for (const GroupOperation& op : group.operations)
            if (isRotation(op) && op.order == 4) axis = op.axis;
    std::vector<double> chi;
    for (const GroupOperation& op : group.operations) {
        double t = trace(op.matrix);
        if (group.linear) t -= dot(axis, applyTo(op.matrix, axis));
        chi.push_back((determinant(op.matrix) > 0 ? 1.0 : -1.0) * t);
    }
    return chi;
}

std::vector<double> quadraticCharacters(const MoleculeGroup& group) {
    std::vector<double> chi;
    for (const GroupOperation& op : group.operations) {
        const double t = trace(op.matrix);
        const double t2 = trace(multiply(op.matrix, op.matrix));
        chi.push_back((t * t + t2) / 2.0);
    }
    return chi;
}

double multiplicity(const std::vector<double>& chi, const SpeciesCharacters& s) {
    double sum = 0.0;
    for (std::size_t g = 0; g < chi.size() && g < s.chi.size(); ++g) sum += chi[g] * s.chi[g];
    return sum / (static_cast<double>(s.chi.size()) * s.norm);
}

}  // namespace qv
