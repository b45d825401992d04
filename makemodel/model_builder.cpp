#include "makemodel/model_builder.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>
#include <cmath>
#include <optional>
#include <set>

#include "analyzer/symgrp.h"
#include "numeric/eig.h"

namespace qv::mm {

namespace {

// Conjugated systems within this of a plane are made exactly planar (A).
constexpr double kFlatteningLimit = 0.05;
// A centre whose three bond directions have a triple product below this
// (about 6 degrees out of plane) may belong to such a system.
constexpr double kNearlyPlanarCentre = 0.1;

// v with three decimals, for messages.
std::string fixedText(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", v);
    return text;
}

std::vector<Vec3> writtenCoords(const std::vector<Vec3d>& r) {
    std::vector<Vec3> out;
    out.reserve(r.size());
    for (const Vec3d& p : r) out.push_back({asWritten(p[0]), asWritten(p[1]), asWritten(p[2])});
    return out;
}

// The vectors that give a coordinate its reference directions in the
// analyzer: a linear bend's direction, a wag's vector of the wagging atom, and
// for each half of a torsion its first vector, or its third where the first
// is (nearly) zero.
std::vector<Vec3d> referenceVectors(const InternalCoordinate& c, const std::vector<Vec3d>& r) {
    if (c.family == Family::g) return {c.direction};
    if (c.family != Family::r && c.family != Family::h) return {};
    const std::vector<Vec3d> s = sVectors(c, r);
    if (c.family == Family::r) return {s[3]};
    const auto pick = [](const Vec3d& a, const Vec3d& b) { return dot(a, a) > 1e-4 ? a : b; };
    return {pick(s[0], s[2]), pick(s[3], s[5])};
}

// The analyzer numbers reference directions in the order met and takes a
// later one within about a degree of an earlier one as the same. Where such
// directions spread around a symmetric one (the normals of a slightly
// puckered ring around its mirror plane or axis), the numbering agrees with
// the symmetry only when the symmetric direction comes first. So within each
// family, coordinates whose reference vectors more operations keep (up to
// sign) come first; the order is otherwise kept.
void symmetricDirectionsFirst(CoordinateSet& set, const std::vector<Vec3d>& r, const Symmetry& sym) {
    for (Family f : {Family::g, Family::r, Family::h}) {
        auto& list = set.family[static_cast<std::size_t>(f)];
        std::vector<std::pair<int, std::size_t>> keyed;
        for (std::size_t k = 0; k < list.size(); ++k) {
            int kept = 0;
            for (const Vec3d& v : referenceVectors(list[k], r)) {
                if (norm(v) == 0.0) continue;
                const Vec3d u = unit(v);
                for (const SymOp& op : sym.ops) kept += std::fabs(dot(op.R * u, u)) > 1.0 - 1e-9 ? 1 : 0;
            }
            keyed.push_back({-kept, k});
        }
        std::stable_sort(keyed.begin(), keyed.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        std::vector<InternalCoordinate> sorted;
        for (const auto& [key, k] : keyed) sorted.push_back(list[k]);
        list = std::move(sorted);
    }
}

// Conjugated systems (connected atoms with three bonds each, each nearly
// planar, with their neighbours) that lie within `limit` of one plane
// are put exactly into it. The planes of their torsions and wags then share
// one normal instead of spreading over a degree around it, which the
// analyzer could not number consistently with the symmetry. The planes are
// fitted to sets the group maps onto each other, so the result keeps the
// group; a last average over the operations keeps it exact.
std::vector<Vec3d> flattenedPlanarSystems(std::vector<Vec3d> r, const BondList& bonds, const FoundGroup& found,
                                          double limit) {
    const std::size_t n = r.size();
    std::vector<std::vector<int>> nb(n);
    for (const auto& [i, j] : bonds) nb[static_cast<std::size_t>(i)].push_back(j), nb[static_cast<std::size_t>(j)].push_back(i);
    std::vector<bool> centre(n, false);
    for (std::size_t x = 0; x < n; ++x) {
        if (nb[x].size() != 3) continue;
        const Vec3d e1 = unit(r[static_cast<std::size_t>(nb[x][0])] - r[x]), e2 = unit(r[static_cast<std::size_t>(nb[x][1])] - r[x]),
                    e3 = unit(r[static_cast<std::size_t>(nb[x][2])] - r[x]);
        centre[x] = std::fabs(dot(cross(e1, e2), e3)) < kNearlyPlanarCentre;
    }
    std::vector<int> component(n, -1);
    bool changed = false;
    for (std::size_t start = 0; start < n; ++start) {
        if (!centre[start] || component[start] >= 0) continue;
        std::vector<std::size_t> centres = {start};
        component[start] = static_cast<int>(start);
        for (std::size_t k = 0; k < centres.size(); ++k)
            for (int y : nb[centres[k]])
                if (centre[static_cast<std::size_t>(y)] && component[static_cast<std::size_t>(y)] < 0)
                    component[static_cast<std::size_t>(y)] = static_cast<int>(start), centres.push_back(static_cast<std::size_t>(y));
        if (centres.size() < 2) continue;
        std::set<std::size_t> members(centres.begin(), centres.end());
        for (std::size_t c : centres)
            for (int y : nb[c]) members.insert(static_cast<std::size_t>(y));
        Vec3d mean{};
        for (std::size_t m : members) mean = mean + r[m];
        mean = (1.0 / static_cast<double>(members.size())) * mean;
        double z[9] = {};
        for (std::size_t m : members) {
            const Vec3d d = r[m] - mean;
            for (int a = 0; a < 3; ++a)
                for (int b = 0; b < 3; ++b) z[b * 3 + a] += d[a] * d[b];
        }
        double p[3], e[3];
        std::int32_t ierr = 0;
        Eig(3, 3, z, z, p, e, -2, ierr);
        if (ierr != 0) continue;
        int k0 = 0;
        for (int k = 1; k < 3; ++k)
            if (p[k] < p[k0]) k0 = k;
        const Vec3d normal = unit(Vec3d{z[k0 * 3 + 0], z[k0 * 3 + 1], z[k0 * 3 + 2]});
        double worst = 0.0;
        for (std::size_t m : members) worst = std::fmax(worst, std::fabs(dot(r[m] - mean, normal)));
        if (worst > limit || worst == 0.0) continue;
        for (std::size_t m : members) r[m] = r[m] - dot(r[m] - mean, normal) * normal;
        changed = true;
    }
    if (!changed || found.ops.size() <= 1) return r;
    std::vector<Vec3d> avg(n, Vec3d{});
    const double w = 1.0 / static_cast<double>(found.ops.size());
    for (const SymOp& op : found.ops)
        for (std::size_t i = 0; i < n; ++i)
            avg[i] = avg[i] + w * (transpose(op.R) * (r[static_cast<std::size_t>(op.perm[i])] - found.centre));
    for (std::size_t i = 0; i < n; ++i) avg[i] = found.centre + avg[i];
    return avg;
}

// Torsion atoms A B C D in the direction with the smaller first atom.
std::array<int, 4> torsionKey(const InternalCoordinate& c, const std::vector<int>& perm) {
    const auto p = [&](int i) { return perm.empty() ? i : perm[static_cast<std::size_t>(i)]; };
    const std::array<int, 4> fwd = {p(c.atoms[0]), p(c.atoms[1]), p(c.atoms[2]), p(c.atoms[5])};
    const std::array<int, 4> rev = {fwd[3], fwd[2], fwd[1], fwd[0]};
    return std::min(fwd, rev);
}

// The analyzer tells reference directions apart only to 0.0001 in the cosine
// and numbers them in the order met, so torsions whose half planes lie within
// about a degree of each other (a slightly puckered ring) can have images it
// does not recognise. Such a torsion and its equivalents are left out while
// every bond they turn about keeps another torsion; the set stays redundant.
// Returns false when the torsion cannot be left out.
bool dropTorsionOrbit(CoordinateSet& set, int coordinate, const Symmetry& sym) {
    int index = coordinate;
    for (int f = 0; f < static_cast<int>(Family::h); ++f) index -= static_cast<int>(set.family[static_cast<std::size_t>(f)].size());
    auto& torsions = set.family[static_cast<std::size_t>(Family::h)];
    if (index < 0 || index >= static_cast<int>(torsions.size())) return false;
    std::set<std::array<int, 4>> orbit;
    for (const SymOp& op : sym.ops) orbit.insert(torsionKey(torsions[static_cast<std::size_t>(index)], op.perm));
    const auto axis = [](const InternalCoordinate& c) { return std::minmax(c.atoms[1], c.atoms[2]); };
    std::vector<InternalCoordinate> kept;
    std::set<std::pair<int, int>> turned, keptAxes;
    for (const InternalCoordinate& c : torsions) {
        if (orbit.count(torsionKey(c, {}))) turned.insert(axis(c));
        else kept.push_back(c), keptAxes.insert(axis(c));
    }
    for (const auto& a : turned)
        if (!keptAxes.count(a)) return false;
    torsions = std::move(kept);
    return true;
}

std::string normalGroupName(std::string name) {
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (const auto at = name.find("inf"); at != std::string::npos) name.replace(at, 3, "0");
    return name;
}

// The group the geometry has within tolerance t, as the analyzer names it.
std::string groupNameAt(const ModelInput& input, const std::vector<float>& masses, double t, FoundGroup& found) {
    found = findGroup(input.r, input.mass, t);
    return findSymmetry(writtenCoords(found.r), masses).group;
}

// The geometry symmetrized to the group asked for: found within the
// tolerance, or within a smaller one where the tolerance gives a larger group.
// Otherwise nothing, and why: the tolerance the group would need, or that no
// tolerance up to 1 A gives it.
std::optional<FoundGroup> groupAskedFor(const ModelInput& input, const std::vector<float>& masses,
                                        const ModelOptions& options, std::string& refusal) {
    const std::string wanted = normalGroupName(*options.group);
    FoundGroup found;
    const std::string atTolerance = groupNameAt(input, masses, options.tolerance, found);
    if (normalGroupName(atTolerance) == wanted) return found;
    for (double t = options.tolerance / 2; t > 1e-7; t /= 2)
        if (normalGroupName(groupNameAt(input, masses, t, found)) == wanted) return found;
    constexpr double kLargest = 1.0;
    for (double t = options.tolerance * 1.25; t <= kLargest; t *= 1.25)
        if (normalGroupName(groupNameAt(input, masses, t, found)) == wanted) {
            refusal = "the group " + *options.group + " holds only within a tolerance of " + fixedText(t) +
                      " A (an image " + fixedText(found.deviation) + " A from its partner); --tolerance " +
                      fixedText(t) + " gives it";
            return std::nullopt;
        }
    refusal = "no tolerance up to 1 A gives the group " + *options.group + "; within " +
              fixedText(options.tolerance) + " A the geometry has " + atTolerance;
    return std::nullopt;
}

}  // namespace

BuiltModel buildModel(const ModelInput& input, const ModelOptions& options) {
    BuiltModel model;
    std::vector<float> masses;
    for (double m : input.mass) masses.push_back(analyzerMass(m));

    std::vector<Vec3d> r = input.r;
    FoundGroup found = findGroup(input.r, input.mass, options.tolerance);
    if (options.group) {
        std::optional<FoundGroup> asked = groupAskedFor(input, masses, options, model.refusal);
        if (!asked) return model;
        found = std::move(*asked);
    }
    model.foundOrder = found.ops.size();
    model.deviation = found.deviation;
    const bool hasSymmetry = found.ops.size() > 1 || found.linear;
    if (hasSymmetry) model.maxDisplacement = alignedDisplacement(found.r, input.r);
    if (hasSymmetry && !options.keepGeometry) {
        r = found.r;
        model.symmetrized = true;
    }
    // What twice the tolerance would give, when that is a larger group.
    if (options.tolerance > 0.0) {
        const FoundGroup looser = findGroup(input.r, input.mass, 2.0 * options.tolerance);
        if (!looser.tooLarge && looser.ops.size() > found.ops.size() && !found.linear)
            model.looserGroup = findSymmetry(writtenCoords(looser.r), masses).group;
    }

    // From here on everything is computed from the coordinates as the model
    // files give them back, so the analyzer sees the same geometry.
    const std::vector<Vec3> written = writtenCoords(r);
    model.r.reserve(r.size());
    for (const Vec3& p : written) model.r.push_back({p[0], p[1], p[2]});
    model.symmetry = findSymmetry(written, masses);

    if (options.bonds) {
        model.bonds = *options.bonds;
    } else {
        model.bonds = bondsByRadii(model.r, input.covalentRadii, options.bondFactor);
    }
    model.symmetryBonds = closeBonds(model.bonds, model.symmetry);
    model.fragmentLinks = joinFragments(model.bonds, model.r);
    model.symmetryBonds += closeBonds(model.bonds, model.symmetry);
    if (model.symmetrized) {
        const std::vector<Vec3d> flat =
            flattenedPlanarSystems(r, model.bonds, found, std::fmin(kFlatteningLimit, options.tolerance / 3.0));
        if (flat != r) {
            r = flat;
            const std::vector<Vec3> again = writtenCoords(r);
            for (std::size_t i = 0; i < r.size(); ++i) model.r[i] = {again[i][0], again[i][1], again[i][2]};
            model.symmetry = findSymmetry(again, masses);
            model.maxDisplacement = alignedDisplacement(r, input.r);
        }
    }
    model.coordinates = buildCoordinates(model.r, model.bonds, model.symmetry);
    symmetricDirectionsFirst(model.coordinates, model.r, model.symmetry);
    for (;;) {
        model.verdict = analyzerVerdict(input.mass, model.r, model.coordinates);
        if (model.verdict.missingCoordinate < 0) break;
        if (!dropTorsionOrbit(model.coordinates, model.verdict.missingCoordinate, model.symmetry)) break;
        ++model.droppedTorsionSets;
    }
    model.withoutSymmetry = !model.symmetry.icosahedral && model.symmetry.ops.size() <= 1 &&
                            model.verdict.status == kPointGroupNoGenerators;
    model.files = modelFiles(input.mass, model.r, model.coordinates, model.withoutSymmetry);
    return model;
}

}  // namespace qv::mm
