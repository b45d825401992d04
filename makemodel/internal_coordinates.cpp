#include "makemodel/internal_coordinates.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <unordered_map>

namespace qv::mm {

namespace {

constexpr double kDegree = 3.14159265358979323846 / 180.0;
// A centre whose three bond directions have a triple product below this is planar (about 1 degree).
constexpr double kPlanarTripleProduct = 0.02;

// Cosines below this count as a right angle in a torsion's s-vectors.
constexpr double kRightAngleCosine = 1e-6;

const Vec3d& at(const std::vector<Vec3d>& r, int i) { return r[static_cast<std::size_t>(i)]; }

// ---- Wilson's formulas

struct TorsionParts {
    Vec3d n1, n2;         // e12 x e23 / sin^2(phi2),  e43 x e32 / sin^2(phi3)
    double r12, r23, r43, cos2, cos3;
};

TorsionParts torsionParts(const Vec3d& p1, const Vec3d& p2, const Vec3d& p3, const Vec3d& p4) {
    TorsionParts t;
    const Vec3d e12 = unit(p2 - p1), e23 = unit(p3 - p2), e43 = unit(p3 - p4), e32 = -e23;
    t.r12 = distance(p1, p2), t.r23 = distance(p2, p3), t.r43 = distance(p4, p3);
    t.cos2 = -dot(e12, e23);  // angle 1-2-3
    t.cos3 = -dot(e43, e32);  // angle 2-3-4
    // At a right angle the s-vector of the half's third atom vanishes. The
    // analyzer keeps the sign of its projection, so rounding noise of either
    // sign would make equivalent torsions differ: such a vector is written as
    // exactly zero.
    if (std::fabs(t.cos2) < kRightAngleCosine) t.cos2 = 0.0;
    if (std::fabs(t.cos3) < kRightAngleCosine) t.cos3 = 0.0;
    t.n1 = (1.0 / (1.0 - t.cos2 * t.cos2)) * cross(e12, e23);
    t.n2 = (1.0 / (1.0 - t.cos3 * t.cos3)) * cross(e43, e32);
    return t;
}

}  // namespace

double coordinateValue(const InternalCoordinate& c, const std::vector<Vec3d>& r) {
    const auto& a = c.atoms;
    switch (c.family) {
    case Family::q:
        return distance(at(r, a[0]), at(r, a[1]));
    case Family::a:
        return angleDegrees(at(r, a[0]), at(r, a[1]), at(r, a[2])) * kDegree;
    case Family::g:
        return dot(c.direction, unit(at(r, a[0]) - at(r, a[1])) + unit(at(r, a[2]) - at(r, a[1])));
    case Family::r: {
        const Vec3d& x = at(r, a[1]);
        const Vec3d e41 = unit(at(r, a[3]) - x), e42 = unit(at(r, a[0]) - x), e43 = unit(at(r, a[2]) - x);
        const Vec3d n = cross(e42, e43);
        return std::asin(std::fmax(-1.0, std::fmin(1.0, dot(n, e41) / norm(n))));
    }
    case Family::h: {
        const Vec3d &p1 = at(r, a[0]), &p2 = at(r, a[1]), &p3 = at(r, a[2]), &p4 = at(r, a[5]);
        const Vec3d b1 = p2 - p1, b2 = p3 - p2, b3 = p4 - p3;
        const Vec3d m1 = cross(b1, b2), m2 = cross(b2, b3);
        return std::atan2(dot(cross(m1, m2), unit(b2)), dot(m1, m2));
    }
    }
    return 0.0;
}

std::vector<Vec3d> sVectors(const InternalCoordinate& c, const std::vector<Vec3d>& r) {
    const auto& a = c.atoms;
    switch (c.family) {
    case Family::q: {
        const Vec3d e = unit(at(r, a[1]) - at(r, a[0]));
        return {-e, e};
    }
    case Family::a: {
        const Vec3d& b = at(r, a[1]);
        const double r1 = distance(at(r, a[0]), b), r3 = distance(at(r, a[2]), b);
        const Vec3d e1 = unit(at(r, a[0]) - b), e3 = unit(at(r, a[2]) - b);
        const double cosine = dot(e1, e3), sine = std::sqrt(1.0 - cosine * cosine);
        const Vec3d s1 = (1.0 / (r1 * sine)) * (cosine * e1 - e3);
        const Vec3d s3 = (1.0 / (r3 * sine)) * (cosine * e3 - e1);
        return {s1, -(s1 + s3), s3};
    }
    case Family::g: {
        const Vec3d& b = at(r, a[1]);
        const double r1 = distance(at(r, a[0]), b), r3 = distance(at(r, a[2]), b);
        const Vec3d e1 = unit(at(r, a[0]) - b), e3 = unit(at(r, a[2]) - b);
        const Vec3d& u = c.direction;
        const Vec3d s1 = (1.0 / r1) * (u - dot(u, e1) * e1);
        const Vec3d s3 = (1.0 / r3) * (u - dot(u, e3) * e3);
        return {s1, -(s1 + s3), s3};
    }
    case Family::r: {
        // Wilson's out-of-plane wag of atom 1 at centre 4 from the plane 2-4-3.
        const Vec3d& x = at(r, a[1]);
        const double r41 = distance(at(r, a[3]), x), r42 = distance(at(r, a[0]), x), r43 = distance(at(r, a[2]), x);
        const Vec3d e41 = unit(at(r, a[3]) - x), e42 = unit(at(r, a[0]) - x), e43 = unit(at(r, a[2]) - x);
        const double cosPhi = dot(e42, e43), sinPhi = std::sqrt(1.0 - cosPhi * cosPhi);
        const double sinTheta = dot(cross(e42, e43), e41) / sinPhi;
        const double cosTheta = std::sqrt(1.0 - sinTheta * sinTheta), tanTheta = sinTheta / cosTheta;
        const double f = 1.0 / (cosTheta * sinPhi), g = tanTheta / (sinPhi * sinPhi);
        const Vec3d s1 = (1.0 / r41) * (f * cross(e42, e43) - tanTheta * e41);
        const Vec3d s2 = (1.0 / r42) * (f * cross(e43, e41) - g * (e42 - cosPhi * e43));
        const Vec3d s3 = (1.0 / r43) * (f * cross(e41, e42) - g * (e43 - cosPhi * e42));
        return {s2, -(s1 + s2 + s3), s3, s1};
    }
    case Family::h: {
        const TorsionParts t = torsionParts(at(r, a[0]), at(r, a[1]), at(r, a[2]), at(r, a[5]));
        const Vec3d s1 = (-1.0 / t.r12) * t.n1;
        const Vec3d s2a = ((t.r23 - t.r12 * t.cos2) / (t.r23 * t.r12)) * t.n1;
        const Vec3d s3a = (t.cos2 / t.r23) * t.n1;
        const Vec3d s2b = (t.cos3 / t.r23) * t.n2;
        const Vec3d s3b = ((t.r23 - t.r43 * t.cos3) / (t.r23 * t.r43)) * t.n2;
        const Vec3d s4 = (-1.0 / t.r43) * t.n2;
        return {s1, s2a, s3a, s2b, s3b, s4};
    }
    }
    return {};
}

// ---------------------------------------------------------------- the set

namespace {

using Neighbours = std::vector<std::vector<int>>;

// Identity of a coordinate for closure: family and atoms as the analyzer tells
// coordinates apart (a planar centre's wags count as one); directions of
// linear bends are compared separately.
struct Key {
    std::array<int, 7> v{};
    bool operator==(const Key& o) const { return v == o.v; }
};
struct KeyHash {
    std::size_t operator()(const Key& k) const {
        std::size_t h = 1469598103934665603ull;
        for (int x : k.v) h = (h ^ static_cast<std::size_t>(x + 7)) * 1099511628211ull;
        return h;
    }
};

class SetBuilder {
public:
    SetBuilder(const std::vector<Vec3d>& r, const Symmetry& sym, std::vector<bool> planar)
        : r_(r), sym_(sym), planar_(std::move(planar)) {}

    bool contains(const InternalCoordinate& c) const { return find(c) != nullptr; }
    // Whether some coordinate has these atoms, whatever its direction.
    bool containsAtoms(const InternalCoordinate& c) const { return index_.count(keyOf(c)) != 0; }

    // Adds the coordinate and all its images under the group.
    void addOrbit(const InternalCoordinate& seed) {
        for (const SymOp& op : sym_.ops) {
            InternalCoordinate img = seed;
            for (int& x : img.atoms) x = op.perm[static_cast<std::size_t>(x)];
            img.direction = op.R * seed.direction;
            if (!contains(img)) add(std::move(img));
        }
    }

    CoordinateSet take() { return std::move(set_); }

private:
    Key keyOf(const InternalCoordinate& c) const {
        Key k;
        const auto& a = c.atoms;
        k.v[0] = static_cast<int>(c.family);
        switch (c.family) {
        case Family::q:
            k.v[1] = std::min(a[0], a[1]), k.v[2] = std::max(a[0], a[1]);
            break;
        case Family::a:
        case Family::g:
            k.v[1] = a[1], k.v[2] = std::min(a[0], a[2]), k.v[3] = std::max(a[0], a[2]);
            break;
        case Family::r: {
            std::array<int, 3> lig = {a[0], a[2], a[3]};
            std::sort(lig.begin(), lig.end());
            k.v[1] = a[1], k.v[2] = lig[0], k.v[3] = lig[1], k.v[4] = lig[2];
            k.v[5] = planar_[static_cast<std::size_t>(a[1])] ? -1 : a[3];
            break;
        }
        case Family::h: {
            const std::array<int, 4> fwd = {a[0], a[1], a[2], a[5]}, rev = {a[5], a[2], a[1], a[0]};
            const auto& m = std::min(fwd, rev);
            for (int i = 0; i < 4; ++i) k.v[static_cast<std::size_t>(i + 1)] = m[static_cast<std::size_t>(i)];
            break;
        }
        }
        return k;
    }

    const InternalCoordinate* find(const InternalCoordinate& c) const {
        const auto it = index_.find(keyOf(c));
        if (it == index_.end()) return nullptr;
        for (int i : it->second) {
            const InternalCoordinate& other = set_.family[static_cast<std::size_t>(c.family)][static_cast<std::size_t>(i)];
            if (c.family != Family::g || std::fabs(dot(other.direction, c.direction)) > 1.0 - 1e-6) return &other;
        }
        return nullptr;
    }

    void add(InternalCoordinate c) {
        auto& list = set_.family[static_cast<std::size_t>(c.family)];
        index_[keyOf(c)].push_back(static_cast<int>(list.size()));
        list.push_back(std::move(c));
    }

    const std::vector<Vec3d>& r_;
    const Symmetry& sym_;
    std::vector<bool> planar_;
    CoordinateSet set_;
    std::unordered_map<Key, std::vector<int>, KeyHash> index_;
};

double angleAt(const std::vector<Vec3d>& r, int a, int b, int c) { return angleDegrees(at(r, a), at(r, b), at(r, c)); }
// An angle that a bend or a torsion can use: neither straight nor folded back
// onto itself (both make Wilson's formulas singular).
bool regularAngle(double degrees) { return degrees > 180.0 - kLinearAngle && degrees < kLinearAngle; }

bool isPlanarCentre(const std::vector<Vec3d>& r, int x, const std::vector<int>& lig) {
    const Vec3d e1 = unit(at(r, lig[0]) - at(r, x)), e2 = unit(at(r, lig[1]) - at(r, x)),
                e3 = unit(at(r, lig[2]) - at(r, x));
    return std::fabs(dot(cross(e1, e2), e3)) < kPlanarTripleProduct;
}

// Wag of `wagging` at centre x out of the plane of the other two ligands.
InternalCoordinate wag(int x, const std::vector<int>& lig, int wagging) {
    std::vector<int> others;
    for (int l : lig)
        if (l != wagging) others.push_back(l);
    return {Family::r, {others[0], x, others[1], wagging}, {}};
}

// A wag is singular where the other two ligands are (nearly) collinear with
// the centre, or the wagging bond stands (nearly) perpendicular to their plane.
bool singularWag(const std::vector<Vec3d>& r, const InternalCoordinate& w) {
    const double phi = angleAt(r, w.atoms[0], w.atoms[1], w.atoms[2]);
    if (phi >= kLinearAngle || phi <= 180.0 - kLinearAngle) return true;
    return std::fabs(coordinateValue(w, r)) >= 85.0 * kDegree;
}

// Bend directions of the linear triple a-b-c: a set closed under the triple's
// site symmetry. A direction on a mirror line of the site group, with its
// images: one direction (then its perpendicular is added too, giving a pair)
// or m directions 180/m degrees apart on an axis of order 3, 5 or 6.
std::vector<Vec3d> linearBendDirections(const std::vector<Vec3d>& r, const Symmetry& sym, int a, int b, int c) {
    const Vec3d t = unit(at(r, c) - at(r, a));
    std::vector<const SymOp*> site;
    for (const SymOp& op : sym.ops) {
        const auto p = [&](int i) { return op.perm[static_cast<std::size_t>(i)]; };
        if (p(b) == b && ((p(a) == a && p(c) == c) || (p(a) == c && p(c) == a))) site.push_back(&op);
    }
    // A basis of the perpendicular plane: the input axis least aligned with t.
    int k = 0;
    for (int i = 1; i < 3; ++i)
        if (std::fabs(t[static_cast<std::size_t>(i)]) < std::fabs(t[static_cast<std::size_t>(k)])) k = i;
    Vec3d ek{};
    ek[static_cast<std::size_t>(k)] = 1.0;
    const Vec3d p1 = unit(ek - dot(ek, t) * t), p2 = cross(t, p1);
    Vec3d seed = p1;
    for (const SymOp* op : site) {
        // Action on the plane; a reflection there (determinant -1) has a mirror line.
        const Vec3d q1 = op->R * p1, q2 = op->R * p2;
        const double m11 = dot(p1, q1), m12 = dot(p1, q2), m21 = dot(p2, q1), m22 = dot(p2, q2);
        if (m11 * m22 - m12 * m21 > 0.0) continue;
        const Vec3d w1 = (m11 + 1.0) * p1 + m21 * p2;  // (M + I) e1
        const Vec3d w2 = m12 * p1 + (m22 + 1.0) * p2;  // (M + I) e2
        seed = unit(norm(w1) >= norm(w2) ? w1 : w2);
        break;
    }
    std::vector<Vec3d> dirs;
    auto addImages = [&](const Vec3d& d) {
        for (const SymOp* op : site) {
            const Vec3d img = op->R * d;
            if (std::none_of(dirs.begin(), dirs.end(), [&](const Vec3d& x) { return std::fabs(dot(x, img)) > 1.0 - 1e-6; }))
                dirs.push_back(img);
        }
    };
    addImages(seed);
    if (dirs.size() == 1) addImages(unit(cross(t, seed)));
    return dirs;
}

}  // namespace

CoordinateSet buildCoordinates(const std::vector<Vec3d>& r, const BondList& bonds, const Symmetry& sym) {
    const int n = static_cast<int>(r.size());
    Neighbours nb(static_cast<std::size_t>(n));
    for (const auto& [i, j] : bonds) {
        nb[static_cast<std::size_t>(i)].push_back(j);
        nb[static_cast<std::size_t>(j)].push_back(i);
    }
    for (auto& l : nb) std::sort(l.begin(), l.end());
    const auto neighbours = [&](int i) -> const std::vector<int>& { return nb[static_cast<std::size_t>(i)]; };

    const auto bentAt = [&](int a, int b, int c) { return regularAngle(angleAt(r, a, b, c)); };
    const auto straightAt = [&](int a, int b, int c) { return angleAt(r, a, b, c) >= kLinearAngle; };

    std::vector<bool> planar(static_cast<std::size_t>(n), false);
    for (int x = 0; x < n; ++x)
        if (neighbours(x).size() == 3) planar[static_cast<std::size_t>(x)] = isPlanarCentre(r, x, neighbours(x));
    SetBuilder set(r, sym, planar);

    // q
    for (const auto& [i, j] : bonds) set.addOrbit({Family::q, {i, j}, {}});

    // a and g
    for (int b = 0; b < n; ++b) {
        const auto& l = neighbours(b);
        for (std::size_t i = 0; i < l.size(); ++i)
            for (std::size_t j = i + 1; j < l.size(); ++j) {
                const int a = l[i], c = l[j];
                const double angle = angleAt(r, a, b, c);
                if (regularAngle(angle)) set.addOrbit({Family::a, {a, b, c}, {}});
                if (angle < kLinearAngle) continue;
                InternalCoordinate probe{Family::g, {a, b, c}, {}};
                if (set.containsAtoms(probe)) continue;  // directions carried here from an equivalent triple
                for (const Vec3d& d : linearBendDirections(r, sym, a, b, c)) {
                    probe.direction = d;
                    set.addOrbit(probe);
                }
            }
    }

    // r
    const std::vector<int> cls = atomClasses(sym, n);
    std::vector<bool> centreDone(static_cast<std::size_t>(n), false);
    for (int x = 0; x < n; ++x) {
        const auto& lig = neighbours(x);
        if (lig.size() != 3 || centreDone[static_cast<std::size_t>(x)]) continue;
        for (const SymOp& op : sym.ops) centreDone[static_cast<std::size_t>(op.perm[static_cast<std::size_t>(x)])] = true;
        if (!planar[static_cast<std::size_t>(x)]) {
            for (int w : lig) {
                const InternalCoordinate c = wag(x, lig, w);
                if (!singularWag(r, c)) set.addOrbit(c);
            }
            continue;
        }
        // One wag: ligands of a class unique among the three first, then by number.
        std::vector<int> order(lig.begin(), lig.end());
        const auto unique = [&](int l) {
            return std::count_if(lig.begin(), lig.end(), [&](int m) {
                       return cls[static_cast<std::size_t>(m)] == cls[static_cast<std::size_t>(l)];
                   }) == 1;
        };
        std::stable_sort(order.begin(), order.end(), [&](int p, int q) { return unique(p) && !unique(q); });
        for (int w : order) {
            const InternalCoordinate c = wag(x, lig, w);
            if (!singularWag(r, c)) {
                set.addOrbit(c);
                break;
            }
        }
    }

    // h: about every bond

    for (const auto& [b, c] : bonds)
        for (int a : neighbours(b))
            for (int d : neighbours(c)) {
                if (a == c || d == b || a == d) continue;
                if (bentAt(a, b, c) && bentAt(b, c, d)) set.addOrbit({Family::h, {a, b, c, b, c, d}, {}});
            }

    // h: across every linear chain, about its end atoms
    for (int start = 0; start < n; ++start)
        for (int second : neighbours(start)) {
            // The chain must begin here: nothing continues it straight backwards.
            if (std::any_of(neighbours(start).begin(), neighbours(start).end(),
                            [&](int x) { return x != second && straightAt(x, start, second); }))
                continue;
            std::vector<int> chain = {start, second};
            for (bool grown = true; grown;) {
                grown = false;
                const int prev = chain[chain.size() - 2], cur = chain.back();
                for (int w : neighbours(cur))
                    if (w != prev && straightAt(prev, cur, w) &&
                        std::find(chain.begin(), chain.end(), w) == chain.end()) {
                        chain.push_back(w);
                        grown = true;
                        break;
                    }
            }
            if (chain.size() < 3 || chain.back() < start) continue;
            const int end = chain.back(), beforeEnd = chain[chain.size() - 2];
            for (int a : neighbours(start))
                for (int d : neighbours(end)) {
                    if (a == second || d == beforeEnd || a == d) continue;
                    if (std::find(chain.begin(), chain.end(), a) != chain.end() ||
                        std::find(chain.begin(), chain.end(), d) != chain.end())
                        continue;
                    if (bentAt(a, start, end) && bentAt(start, end, d))
                        set.addOrbit({Family::h, {a, start, end, start, end, d}, {}});
                }
        }
    return set.take();
}

}  // namespace qv::mm
