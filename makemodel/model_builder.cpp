#include "makemodel/model_builder.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>
#include <cmath>
#include <optional>
#include <set>

#include "analyzer/symgrp.h"

namespace qv::mm {

namespace {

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
    model.coordinates = buildCoordinates(model.r, model.bonds, model.symmetry);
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
