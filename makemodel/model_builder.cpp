#include "makemodel/model_builder.h"

namespace qv::mm {

namespace {

std::vector<Vec3> writtenCoords(const std::vector<Vec3d>& r) {
    std::vector<Vec3> out;
    out.reserve(r.size());
    for (const Vec3d& p : r) out.push_back({asWritten(p[0]), asWritten(p[1]), asWritten(p[2])});
    return out;
}

}  // namespace

BuiltModel buildModel(const ModelInput& input, const ModelOptions& options) {
    BuiltModel model;
    std::vector<float> masses;
    for (double m : input.mass) masses.push_back(analyzerMass(m));

    std::vector<Vec3d> r = input.r;
    const Symmetry found = findSymmetry(writtenCoords(r), masses);
    if (found.ops.size() > 1) {
        Symmetrized s = symmetrize(found, r);
        model.maxDisplacement = s.maxDisplacement;
        if (!options.keepGeometry && s.maxDisplacement < kSymmetrizeLimit) {
            r = std::move(s.r);
            model.symmetrized = true;
        }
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
    model.fragmentLinks = joinFragments(model.bonds, model.r);
    model.symmetryBonds = closeBonds(model.bonds, model.symmetry);
    model.coordinates = buildCoordinates(model.r, model.bonds, model.symmetry);
    model.files = modelFiles(input.mass, model.r, model.coordinates);
    return model;
}

}  // namespace qv::mm
