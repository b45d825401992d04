// Point group via the analyzer's own determination, so that the model and the
// analyzer agree on it; its generators are made exactly orthogonal in double
// precision and closed into the whole group.
#include "makemodel/symmetry.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "analyzer/symcrd.h"
#include "analyzer/symgrp.h"
#include "common/runframe.h"

namespace qv::mm {

namespace {

constexpr int kFound = 0;
constexpr int kFoundThroughLowType = 111;
constexpr int kIcosahedralStatus = 6;
// Largest finite group the catalogue holds (Oh) with room to spare; a closure
// that grows beyond it has gone wrong and is not used.
constexpr std::size_t kMaxGroupOrder = 120;

Mat3d toDouble(const Mat3& m) {
    Mat3d d{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) d[i][j] = static_cast<double>(m[i][j]);
    return d;
}

std::string trimmed(const std::string& s) {
    std::string t;
    for (char c : s)
        if (c != ' ') t += c;
    return t;
}

bool sameOp(const SymOp& a, const SymOp& b) { return a.perm == b.perm && maxDifference(a.R, b.R) < 1e-3; }

// Closure of the generators; empty when it does not stay a small group.
std::vector<SymOp> closeGroup(const std::vector<SymOp>& generators, std::size_t atomCount) {
    SymOp e;
    e.perm.resize(atomCount);
    for (std::size_t i = 0; i < atomCount; ++i) e.perm[i] = static_cast<int>(i);
    std::vector<SymOp> group{e};
    for (std::size_t k = 0; k < group.size(); ++k) {
        for (const SymOp& g : generators) {
            SymOp p = compose(g, group[k]);
            if (std::none_of(group.begin(), group.end(), [&](const SymOp& x) { return sameOp(x, p); })) {
                group.push_back(std::move(p));
                if (group.size() > kMaxGroupOrder) return {};
            }
        }
    }
    return group;
}

// Partner of each atom under R about the centre (nearest atom of equal mass
// within 0.05 A); empty when an atom has none.
std::vector<int> partners(const Mat3d& R, const std::vector<Vec3d>& x, const std::vector<float>& masses) {
    std::vector<int> perm(x.size(), -1);
    for (std::size_t i = 0; i < x.size(); ++i) {
        const Vec3d p = R * x[i];
        double best = 0.05;
        for (std::size_t j = 0; j < x.size(); ++j) {
            if (std::fabs(masses[i] - masses[j]) > 0.01f) continue;
            const double d = distance(p, x[j]);
            if (d <= best) best = d, perm[i] = static_cast<int>(j);
        }
        if (perm[i] < 0) return {};
    }
    return perm;
}

}  // namespace

Symmetry findSymmetry(const std::vector<Vec3>& coords, const std::vector<float>& masses) {
    Symmetry sym;
    const std::size_t n = coords.size();
    double total = 0.0;
    Vec3d sum{};
    for (std::size_t i = 0; i < n; ++i) {
        const double m = masses[i];
        total += m;
        for (int k = 0; k < 3; ++k) sum[k] += m * static_cast<double>(coords[i][k]);
    }
    sym.centre = (1.0 / total) * sum;

    std::vector<Vec3> work = coords;
    std::int32_t coordCount = 0;
    DirectionTable directions;
    PointGroupOutput out;
    ErrorChannel errors;
    sym.status = FindPointGroup(static_cast<std::int32_t>(n), coordCount, work, CoordTable{}, masses, directions, 0,
                                out, errors);
    sym.group = trimmed(Char4(out.GroupLabel[0]));
    sym.icosahedral = sym.status == kIcosahedralStatus;
    if (sym.icosahedral) sym.group = "Ih";
    if (sym.group.empty()) sym.group = "C1";

    SymOp identity;
    identity.perm.resize(n);
    for (std::size_t i = 0; i < n; ++i) identity.perm[i] = static_cast<int>(i);
    sym.ops = {identity};
    if (sym.status != kFound && sym.status != kFoundThroughLowType) return sym;

    // The standard frame: its axes in the input frame, made exactly orthonormal.
    const Mat3d F = polarFactor(toDouble(out.FrameMatrix));
    std::vector<Vec3d> centred(n);
    for (std::size_t i = 0; i < n; ++i) {
        centred[i] = Vec3d{coords[i][0], coords[i][1], coords[i][2]} - sym.centre;
    }
    sym.linear = sym.group.size() >= 2 && sym.group[1] == '0';
    std::vector<SymOp> generators;
    if (sym.linear) {
        // The infinite group is represented by its operations that keep the
        // frame's axes: the reflections in the two planes through the axis and,
        // with a centre of symmetry, those combined with the inversion.
        for (int sx : {1, -1})
            for (int sy : {1, -1})
                for (int sz : {1, -1}) {
                    Mat3d D{};
                    D[0][0] = sx, D[1][1] = sy, D[2][2] = sz;
                    SymOp op;
                    op.R = F * D * transpose(F);
                    op.perm = partners(op.R, centred, masses);
                    if (!op.perm.empty()) generators.push_back(std::move(op));
                }
    } else {
        for (std::size_t k = 0; k < out.generatorMatrices.size(); ++k) {
            SymOp op;
            op.R = F * polarFactor(toDouble(out.generatorMatrices[k])) * transpose(F);
            for (std::int32_t p : out.generatorPerms[k]) op.perm.push_back(p - 1);
            generators.push_back(std::move(op));
        }
    }
    std::vector<SymOp> group = closeGroup(generators, n);
    if (!group.empty()) sym.ops = std::move(group);
    return sym;
}

std::vector<int> atomClasses(const Symmetry& symmetry, int atomCount) {
    std::vector<int> cls(static_cast<std::size_t>(atomCount), -1);
    int next = 0;
    for (std::size_t i = 0; i < cls.size(); ++i) {
        if (cls[i] >= 0) continue;
        for (const SymOp& op : symmetry.ops) cls[static_cast<std::size_t>(op.perm[i])] = next;
        ++next;
    }
    return cls;
}

}  // namespace qv::mm
