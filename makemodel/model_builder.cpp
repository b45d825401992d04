#include "makemodel/model_builder.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <set>

namespace qv::mm {

namespace {

std::vector<Vec3> writtenCoords(const std::vector<Vec3d>& r) {
    std::vector<Vec3> out;
    out.reserve(r.size());
    for (const Vec3d& p : r) out.push_back({asWritten(p[0]), asWritten(p[1]), asWritten(p[2])});
    return out;
}

// Directions from the centre of mass that may hold a symmetry axis of a
// spherical top: through each atom of its smallest shell (atoms of one mass at
// one distance from the centre, three or more) and through the midpoint of
// each pair of them.
std::vector<Vec3d> candidateAxes(const std::vector<Vec3d>& r, const std::vector<double>& mass, const Vec3d& centre) {
    constexpr std::size_t kMaxShell = 24;
    std::vector<std::size_t> best;
    std::vector<bool> used(r.size(), false);
    for (std::size_t i = 0; i < r.size(); ++i) {
        if (used[i] || distance(r[i], centre) < 0.1) continue;
        std::vector<std::size_t> shell;
        for (std::size_t j = i; j < r.size(); ++j)
            if (std::fabs(mass[i] - mass[j]) <= 0.01 &&
                std::fabs(distance(r[i], centre) - distance(r[j], centre)) <= 0.02)
                shell.push_back(j), used[j] = true;
        if (shell.size() >= 3 && (best.empty() || shell.size() < best.size())) best = shell;
    }
    std::vector<Vec3d> axes;
    if (best.size() > kMaxShell) return axes;
    auto addAxis = [&](const Vec3d& v) {
        if (norm(v) < 0.1) return;
        const Vec3d a = unit(v);
        if (std::none_of(axes.begin(), axes.end(), [&](const Vec3d& b) { return std::fabs(dot(a, b)) > 0.999; }))
            axes.push_back(a);
    };
    for (std::size_t i : best) addAxis(r[i] - centre);
    for (std::size_t i = 0; i < best.size(); ++i)
        for (std::size_t j = i + 1; j < best.size(); ++j) addAxis(0.5 * (r[best[i]] + r[best[j]]) - centre);
    return axes;
}

// Noise of ~1e-4 A already hides a cubic group from the analyzer, whose cubic
// search compares axis directions to 1e-4. The analyzer still finds the axial
// subgroups when the molecule is stretched a little along one of its axes;
// averaging over each such subgroup in turn takes the noise out step by step,
// until the analyzer names the cubic group.
std::optional<Symmetry> cubicGroup(std::vector<Vec3d> r, const std::vector<double>& mass,
                                   const std::vector<float>& masses) {
    constexpr int kSweeps = 4;
    constexpr double kStretch = 0.05;
    double total = 0.0;
    Vec3d sum{};
    for (std::size_t i = 0; i < r.size(); ++i) total += mass[i], sum = sum + mass[i] * r[i];
    const Vec3d centre = (1.0 / total) * sum;
    const std::vector<Vec3d> axes = candidateAxes(r, mass, centre);
    for (int sweep = 0; sweep < kSweeps && !axes.empty(); ++sweep) {
        for (const Vec3d& a : axes) {
            std::vector<Vec3d> stretched;
            for (const Vec3d& x : r) stretched.push_back(x + (kStretch * dot(x - centre, a)) * a);
            const Symmetry axial = findSymmetry(writtenCoords(stretched), masses);
            if (axial.ops.size() <= 1) continue;
            Symmetrized s = symmetrize(axial, r);
            if (s.maxDisplacement < kSymmetrizeLimit) r = std::move(s.r);
        }
        for (const auto& variant : equalMomentVariants(r, mass)) {
            Symmetry found = findSymmetry(writtenCoords(variant), masses);
            if (found.ops.size() >= 12) return found;
        }
    }
    return std::nullopt;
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

}  // namespace

BuiltModel buildModel(const ModelInput& input, const ModelOptions& options) {
    BuiltModel model;
    std::vector<float> masses;
    for (double m : input.mass) masses.push_back(analyzerMass(m));

    std::vector<Vec3d> r = input.r;
    // The largest group found on the geometry or on one with equalised
    // principal moments that the geometry itself nearly has.
    std::optional<Symmetrized> best;
    std::size_t bestOrder = 1;
    Symmetrized first;
    {
        const Symmetry found = findSymmetry(writtenCoords(r), masses);
        first = symmetrize(found, r);
        if (found.ops.size() > 1 && first.maxDisplacement < kSymmetrizeLimit) best = first, bestOrder = found.ops.size();
    }
    for (const auto& variant : equalMomentVariants(r, input.mass)) {
        const Symmetry found = findSymmetry(writtenCoords(variant), masses);
        if (found.ops.size() <= bestOrder) continue;
        Symmetrized s = symmetrize(found, r);
        if (s.maxDisplacement < kSymmetrizeLimit) best = std::move(s), bestOrder = found.ops.size();
    }
    if (bestOrder < 12 && equalMomentVariants(r, input.mass).size() == 3) {  // a spherical top
        if (const auto cubic = cubicGroup(r, input.mass, masses)) {
            Symmetrized s = symmetrize(*cubic, r);
            if (s.maxDisplacement < kSymmetrizeLimit) best = std::move(s), bestOrder = cubic->ops.size();
        }
    }
    model.maxDisplacement = best ? best->maxDisplacement : first.maxDisplacement;
    if (best && !options.keepGeometry) {
        r = std::move(best->r);
        model.symmetrized = true;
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
    model.files = modelFiles(input.mass, model.r, model.coordinates);
    return model;
}

}  // namespace qv::mm
