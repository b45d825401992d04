#include "makemodel/group_finder.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <utility>

#include "numeric/eig.h"

namespace qv::mm {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr std::size_t kMaxOrder = 48;      // Oh, the largest group the analyzer names
constexpr int kMaxAxisOrder = 8;
constexpr std::size_t kMaxShell = 24;      // atoms of the shell whose pairs give candidates
constexpr double kExact = 1e-8;            // equivalent atoms agree to this after symmetrization (A)
constexpr double kSameMass = 1e-6;

Mat3d rotation(const Vec3d& axis, double angle) {
    const Vec3d a = unit(axis);
    const double c = std::cos(angle), s = std::sin(angle), t = 1.0 - c;
    return {{{t * a[0] * a[0] + c, t * a[0] * a[1] - s * a[2], t * a[0] * a[2] + s * a[1]},
             {t * a[0] * a[1] + s * a[2], t * a[1] * a[1] + c, t * a[1] * a[2] - s * a[0]},
             {t * a[0] * a[2] - s * a[1], t * a[1] * a[2] + s * a[0], t * a[2] * a[2] + c}}};
}

Mat3d reflection(const Vec3d& normal) {
    const Vec3d n = unit(normal);
    Mat3d m = identity3();
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) m[i][j] -= 2.0 * n[i] * n[j];
    return m;
}

// Atoms of one mass sorted by their distance from the centre, so that the
// partner of an image is looked for among atoms at about its distance only.
class AtomMatcher {
public:
    AtomMatcher(const std::vector<Vec3d>& x, const std::vector<double>& mass, double tolerance)
        : x_(x), tol_(tolerance), kind_(x.size()) {
        std::map<double, int> kinds;
        for (std::size_t i = 0; i < x.size(); ++i) {
            auto it = std::find_if(kinds.begin(), kinds.end(),
                                   [&](const auto& k) { return std::fabs(k.first - mass[i]) <= kSameMass; });
            if (it == kinds.end()) it = kinds.emplace(mass[i], static_cast<int>(kinds.size())).first;
            kind_[i] = it->second;
        }
        byKind_.resize(kinds.size());
        for (std::size_t i = 0; i < x.size(); ++i)
            byKind_[static_cast<std::size_t>(kind_[i])].push_back({norm(x[i]), static_cast<int>(i)});
        for (auto& list : byKind_) std::sort(list.begin(), list.end());
    }

    int kind(std::size_t i) const { return kind_[i]; }

    // Partner of every atom under R and the largest distance of an image from
    // its partner; an empty permutation when some atom has none within the
    // tolerance or two images share a partner.
    std::pair<std::vector<int>, double> partners(const Mat3d& R) const {
        std::vector<int> perm(x_.size(), -1);
        std::vector<char> taken(x_.size(), 0);
        double worst = 0.0;
        for (std::size_t i = 0; i < x_.size(); ++i) {
            const Vec3d p = R * x_[i];
            const auto& list = byKind_[static_cast<std::size_t>(kind_[i])];
            const double radius = norm(x_[i]);
            auto it = std::lower_bound(list.begin(), list.end(), std::make_pair(radius - tol_, -1));
            double best = tol_;
            int found = -1;
            for (; it != list.end() && it->first <= radius + tol_; ++it) {
                const double d = distance(p, x_[static_cast<std::size_t>(it->second)]);
                if (d <= best) best = d, found = it->second;
            }
            if (found < 0 || taken[static_cast<std::size_t>(found)]) return {{}, 0.0};
            taken[static_cast<std::size_t>(found)] = 1;
            perm[i] = found;
            worst = std::fmax(worst, best);
        }
        return {perm, worst};
    }

private:
    const std::vector<Vec3d>& x_;
    double tol_;
    std::vector<int> kind_;
    std::vector<std::vector<std::pair<double, int>>> byKind_;
};

// Eigenvectors of the second-moment tensor sum m x x^T (the principal axes).
std::vector<Vec3d> principalAxes(const std::vector<Vec3d>& x, const std::vector<double>& mass) {
    double z[9] = {};
    for (std::size_t i = 0; i < x.size(); ++i)
        for (int a = 0; a < 3; ++a)
            for (int b = 0; b < 3; ++b) z[b * 3 + a] += mass[i] * x[i][a] * x[i][b];
    double p[3], e[3];
    std::int32_t ierr = 0;
    Eig(3, 3, z, z, p, e, -2, ierr);
    std::vector<Vec3d> axes;
    if (ierr != 0) return axes;
    for (int k = 0; k < 3; ++k) axes.push_back({z[k * 3 + 0], z[k * 3 + 1], z[k * 3 + 2]});
    return axes;
}

// The smallest set of three or more atoms of one mass at one distance from
// the centre (at least two when there is no larger one): every operation maps
// it onto itself, so its atoms, pairs and triples place every element.
std::vector<std::size_t> smallestShell(const std::vector<Vec3d>& x, const AtomMatcher& m, double tol) {
    std::vector<std::size_t> best, bestPair;
    for (std::size_t i = 0; i < x.size(); ++i) {
        if (norm(x[i]) < tol) continue;
        std::vector<std::size_t> shell;
        for (std::size_t j = 0; j < x.size(); ++j)
            if (m.kind(j) == m.kind(i) && std::fabs(norm(x[j]) - norm(x[i])) <= 2.0 * tol) shell.push_back(j);
        if (shell.size() >= 3 && (best.empty() || shell.size() < best.size())) best = shell;
        if (shell.size() == 2 && bestPair.empty()) bestPair = shell;
    }
    if (best.empty()) best = bestPair;
    if (best.size() > kMaxShell) best.resize(kMaxShell);
    return best;
}

struct Candidate {
    Mat3d R;
    std::vector<int> perm;
    double deviation;
};

SymOp identityOp(std::size_t n) {
    SymOp e;
    for (std::size_t i = 0; i < n; ++i) e.perm.push_back(static_cast<int>(i));
    return e;
}

// Same operation: same permutation and same handedness (a permutation fixes
// the operation unless the atoms lie on a line or in a plane).
bool sameOp(const SymOp& a, const SymOp& b) {
    return a.perm == b.perm && (determinant(a.R) > 0) == (determinant(b.R) > 0);
}

double worstImage(const SymOp& op, const std::vector<Vec3d>& x) {
    double worst = 0.0;
    for (std::size_t i = 0; i < x.size(); ++i)
        worst = std::fmax(worst, distance(op.R * x[i], x[static_cast<std::size_t>(op.perm[i])]));
    return worst;
}

// The closure of group and op, when it stays a group that holds within the
// tolerance; empty otherwise. tooLarge is set when it grows beyond Oh.
std::vector<SymOp> closure(const std::vector<SymOp>& group, const SymOp& op, const std::vector<Vec3d>& x,
                           double tol, bool& tooLarge) {
    std::vector<SymOp> out = group;
    std::vector<SymOp> generators = {op};
    for (std::size_t k = 1; k < group.size(); ++k) generators.push_back(group[k]);
    out.push_back(op);
    for (std::size_t k = 0; k < out.size(); ++k)
        for (const SymOp& g : generators) {
            SymOp p = compose(g, out[k]);
            if (std::any_of(out.begin(), out.end(), [&](const SymOp& y) { return sameOp(y, p); })) continue;
            if (worstImage(p, x) > tol) return {};
            out.push_back(std::move(p));
            if (out.size() > kMaxOrder) {
                tooLarge = true;
                return {};
            }
        }
    return out;
}

// The orthogonal matrix that best carries x onto its permuted self; a small
// part of the previous matrix decides directions the atoms do not span (a
// planar molecule's normal).
Mat3d bestFit(const SymOp& op, const std::vector<Vec3d>& x, const std::vector<double>& mass) {
    Mat3d M{};
    double scale = 0.0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        const Vec3d& y = x[static_cast<std::size_t>(op.perm[i])];
        for (int a = 0; a < 3; ++a)
            for (int b = 0; b < 3; ++b) M[a][b] += mass[i] * y[a] * x[i][b];
        scale += mass[i] * dot(x[i], x[i]);
    }
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b) M[a][b] += 1e-3 * scale * op.R[a][b];
    return polarFactor(M);
}

// Averages x over the operations, refitting their matrices to the averaged
// geometry, until every atom's image lies within kExact of its partner.
std::vector<Vec3d> symmetrized(std::vector<SymOp>& ops, std::vector<Vec3d> x, const std::vector<double>& mass) {
    for (int it = 0; it < 200; ++it) {
        std::vector<Vec3d> avg(x.size(), Vec3d{});
        const double w = 1.0 / static_cast<double>(ops.size());
        for (const SymOp& op : ops)
            for (std::size_t i = 0; i < x.size(); ++i)
                avg[i] = avg[i] + w * (transpose(op.R) * x[static_cast<std::size_t>(op.perm[i])]);
        x = std::move(avg);
        double worst = 0.0;
        for (SymOp& op : ops) {
            if (&op != &ops.front()) op.R = bestFit(op, x, mass);
            worst = std::fmax(worst, worstImage(op, x));
        }
        if (worst < kExact) break;
    }
    return x;
}

// Atoms on one line through the centre: a half turn about it carries each
// atom at most the tolerance away from where it was.
bool onOneLine(const std::vector<Vec3d>& x, const Vec3d& axis, double tol) {
    return std::all_of(x.begin(), x.end(), [&](const Vec3d& p) { return 2.0 * norm(p - dot(p, axis) * axis) <= tol; });
}

}  // namespace

FoundGroup findGroup(const std::vector<Vec3d>& r, const std::vector<double>& mass, double tol) {
    FoundGroup found;
    const std::size_t n = r.size();
    double total = 0.0;
    Vec3d sum{};
    for (std::size_t i = 0; i < n; ++i) total += mass[i], sum = sum + mass[i] * r[i];
    found.centre = (1.0 / total) * sum;
    std::vector<Vec3d> x;
    for (const Vec3d& p : r) x.push_back(p - found.centre);
    found.ops = {identityOp(n)};
    found.r = r;
    const std::vector<Vec3d> axes = principalAxes(x, mass);
    const AtomMatcher matcher(x, mass, tol);

    // A linear molecule: its atoms put on the axis, and the inversion when it
    // holds; the analyzer represents the infinite group itself.
    for (const Vec3d& a : axes) {
        if (n < 2 || !onOneLine(x, a, tol)) continue;
        found.linear = true;
        std::vector<Vec3d> line;
        for (const Vec3d& p : x) line.push_back(dot(p, a) * a);
        SymOp inv;
        inv.R = {{{-1, 0, 0}, {0, -1, 0}, {0, 0, -1}}};
        const auto [perm, dev] = AtomMatcher(line, mass, tol).partners(inv.R);
        if (!perm.empty() && n > 1) {
            inv.perm = perm;
            found.ops.push_back(inv);
            found.deviation = dev;
        }
        line = symmetrized(found.ops, line, mass);
        // Back onto the mass centre, which averaging keeps.
        for (std::size_t i = 0; i < n; ++i) found.r[i] = found.centre + line[i];
        double worst = 0.0;
        for (std::size_t i = 0; i < n; ++i) worst = std::fmax(worst, distance(found.r[i], r[i]));
        found.deviation = std::fmax(found.deviation, worst);
        return found;
    }

    // Candidate directions: principal axes; the shell's atoms, midpoints of
    // its pairs, their differences (normals of bisecting planes) and the
    // normals of the planes through the centre and two of its atoms; the
    // centroid of the atoms of each mass.
    std::vector<Vec3d> dirs;
    auto addDir = [&](const Vec3d& v) {
        if (norm(v) < 1e-6) return;
        const Vec3d u = unit(v);
        if (std::none_of(dirs.begin(), dirs.end(), [&](const Vec3d& d) { return std::fabs(dot(d, u)) > 1.0 - 1e-9; }))
            dirs.push_back(u);
    };
    for (const Vec3d& a : axes) addDir(a);
    const std::vector<std::size_t> shell = smallestShell(x, matcher, tol);
    for (std::size_t i : shell) addDir(x[i]);
    for (std::size_t a = 0; a < shell.size(); ++a)
        for (std::size_t b = a + 1; b < shell.size(); ++b) {
            const Vec3d &p = x[shell[a]], &q = x[shell[b]];
            addDir(p + q);
            addDir(p - q);
            addDir(cross(p, q));
        }
    {
        std::map<int, std::pair<Vec3d, int>> centroids;
        for (std::size_t i = 0; i < n; ++i) {
            auto& c = centroids[matcher.kind(i)];
            c.first = c.first + x[i], ++c.second;
        }
        for (const auto& [kind, c] : centroids) addDir(c.first);
    }

    // Every element that holds on its own.
    std::vector<Candidate> holding;
    auto test = [&](const Mat3d& R) {
        auto [perm, dev] = matcher.partners(R);
        if (!perm.empty()) holding.push_back({R, std::move(perm), dev});
    };
    test({{{-1, 0, 0}, {0, -1, 0}, {0, 0, -1}}});
    for (const Vec3d& d : dirs) {
        test(reflection(d));
        for (int k = 2; k <= kMaxAxisOrder; ++k) {
            test(rotation(d, 2.0 * kPi / k));
            if (k >= 3) test(reflection(d) * rotation(d, 2.0 * kPi / k));
        }
    }
    std::stable_sort(holding.begin(), holding.end(),
                     [](const Candidate& a, const Candidate& b) { return a.deviation < b.deviation; });

    // The largest group the elements close into, added best first.
    for (const Candidate& c : holding) {
        SymOp op;
        op.R = c.R;
        op.perm = c.perm;
        if (std::any_of(found.ops.begin(), found.ops.end(), [&](const SymOp& y) { return sameOp(y, op); })) continue;
        bool tooLarge = false;
        std::vector<SymOp> grown = closure(found.ops, op, x, tol, tooLarge);
        found.tooLarge = found.tooLarge || tooLarge;
        if (!grown.empty()) found.ops = std::move(grown);
    }
    if (found.tooLarge) {
        found.ops = {identityOp(n)};
        return found;
    }
    for (const SymOp& op : found.ops) found.deviation = std::fmax(found.deviation, worstImage(op, x));
    const std::vector<Vec3d> sx = symmetrized(found.ops, x, mass);
    for (std::size_t i = 0; i < n; ++i) found.r[i] = found.centre + sx[i];
    return found;
}

double alignedDisplacement(const std::vector<Vec3d>& a, const std::vector<Vec3d>& b) {
    const std::size_t n = a.size();
    if (n == 0) return 0.0;
    Vec3d ca{}, cb{};
    for (std::size_t i = 0; i < n; ++i) ca = ca + a[i], cb = cb + b[i];
    ca = (1.0 / static_cast<double>(n)) * ca, cb = (1.0 / static_cast<double>(n)) * cb;
    // Best rotation by the quaternion of the largest eigenvalue of Horn's matrix.
    double S[3][3] = {};
    for (std::size_t i = 0; i < n; ++i) {
        const Vec3d p = a[i] - ca, q = b[i] - cb;
        for (int u = 0; u < 3; ++u)
            for (int v = 0; v < 3; ++v) S[u][v] += p[u] * q[v];
    }
    const double N[4][4] = {
        {S[0][0] + S[1][1] + S[2][2], S[1][2] - S[2][1], S[2][0] - S[0][2], S[0][1] - S[1][0]},
        {S[1][2] - S[2][1], S[0][0] - S[1][1] - S[2][2], S[0][1] + S[1][0], S[2][0] + S[0][2]},
        {S[2][0] - S[0][2], S[0][1] + S[1][0], -S[0][0] + S[1][1] - S[2][2], S[1][2] + S[2][1]},
        {S[0][1] - S[1][0], S[2][0] + S[0][2], S[1][2] + S[2][1], -S[0][0] - S[1][1] + S[2][2]}};
    double z[16], d[4], e[4];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) z[j * 4 + i] = N[i][j];
    std::int32_t ierr = 0;
    Eig(4, 4, z, z, d, e, -2, ierr);
    int k = 0;
    for (int i = 1; i < 4; ++i)
        if (d[i] > d[k]) k = i;
    const double w = z[k * 4 + 0], qx = z[k * 4 + 1], qy = z[k * 4 + 2], qz = z[k * 4 + 3];
    const Mat3d R = {{{w * w + qx * qx - qy * qy - qz * qz, 2 * (qx * qy - w * qz), 2 * (qx * qz + w * qy)},
                      {2 * (qx * qy + w * qz), w * w - qx * qx + qy * qy - qz * qz, 2 * (qy * qz - w * qx)},
                      {2 * (qx * qz - w * qy), 2 * (qy * qz + w * qx), w * w - qx * qx - qy * qy + qz * qz}}};
    double worst = 0.0;
    for (std::size_t i = 0; i < n; ++i) worst = std::fmax(worst, distance(R * (a[i] - ca), b[i] - cb));
    return ierr == 0 ? worst : 0.0;
}

}  // namespace qv::mm
