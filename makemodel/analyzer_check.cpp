/*
 * Builds the analyzer's inputs from a model before it is written: coordinates and masses rounded
 * as the files give them back, one coordinate-table row per internal coordinate, and per-atom
 * gradients. The analyzer's point-group search then gives the status and group label. When it
 * accepts, wrongImage checks each generator's image table against the gradients, so a coordinate
 * paired with a near neighbour is reported like a missing image.
 */
#include "makemodel/analyzer_check.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <utility>

#include "analyzer/symgrp.h"
#include "common/runframe.h"
#include "makemodel/model_writer.h"

namespace qv::mm {

namespace {

// A coordinate's gradient as written: (atom, summed s-vector) for each of its
// atoms.
using Gradient = std::vector<std::pair<int, Vec3d>>;

Mat3d toDouble(const Mat3& m) {
    Mat3d d{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) d[i][j] = static_cast<double>(m[i][j]);
    return d;
}

// The first coordinate whose image in the analyzer's table is not what the
// generator makes of it: the image's s-vectors at the mapped atoms must be the
// generator's turn of the coordinate's own, with the table's sign. Directions
// the analyzer takes as equal within its tolerance can pair a coordinate with
// a near neighbour instead; its symmetry coordinates would then mix species.
// Returns -1 when every image is right.
int wrongImage(const PointGroupOutput& out, const std::vector<Gradient>& g) {
    const Mat3d F = toDouble(out.FrameMatrix);
    const std::size_t NC = g.size();
    for (std::size_t k = 0; k < out.generatorMatrices.size(); ++k) {
        // The generator conjugated by the frame matrix (F G Fᵀ), applied below to the gradients as
        // written.
        const Mat3d R = F * toDouble(out.generatorMatrices[k]) * transpose(F);
        const auto& perm = out.generatorPerms[k];
        for (std::size_t j = 0; j < NC; ++j) {
            // The image table is generator-major: entry k·NC + j holds coordinate j's signed
            // 1-based image under generator k.
            const std::int32_t image = out.imageTable[k * NC + j];
            if (image == kNoImage) continue;
            const std::size_t i = static_cast<std::size_t>(std::abs(image) - 1);
            const double sign = image < 0 ? -1.0 : 1.0;
            double scale = 0.0, worst = 0.0;
            for (const auto& [atom, v] : g[j]) {
                const Vec3d want = sign * (R * v);
                // perm holds 1-based atom numbers while the gradients use 0-based ones.
                const int partner = perm[static_cast<std::size_t>(atom)] - 1;
                const auto at = std::find_if(g[i].begin(), g[i].end(), [&](const auto& e) { return e.first == partner; });
                // A partner atom absent from the image's gradient counts as a zero vector, so any
                // sizeable expected vector there fails.
                const Vec3d got = at == g[i].end() ? Vec3d{} : at->second;
                scale = std::fmax(scale, norm(v));
                worst = std::fmax(worst, distance(want, got));
            }
            // The tolerance is relative to the largest vector: with scale 2.0, a deviation above
            // 0.002 marks coordinate j.
            if (worst > 1e-3 * scale) return static_cast<int>(j);
        }
    }
    return -1;
}

}  // namespace

bool AnalyzerVerdict::accepted() const {
    return !zeroVector && (status == kPointGroupFound || status == kSearchToLowType);
}

AnalyzerVerdict analyzerVerdict(const std::vector<double>& masses, const std::vector<Vec3d>& r,
                                const CoordinateSet& set) {
    AnalyzerVerdict v;
    const std::int32_t NAt = static_cast<std::int32_t>(r.size());
    std::vector<Vec3> coords;
    std::vector<float> mass;
    for (std::size_t i = 0; i < r.size(); ++i) {
        coords.push_back({asWritten(r[i][0]), asWritten(r[i][1]), asWritten(r[i][2])});
        mass.push_back(analyzerMass(masses[i]));
    }
    std::vector<Gradient> gradients;
    CoordTable table;
    DirectionTable directions;
    std::int32_t k = 0;
    for (int f = 0; f < kFamilies; ++f)
        for (const InternalCoordinate& c : set.family[static_cast<std::size_t>(f)]) {
            StructureRecord rec;
            rec.family = static_cast<Family>(f);
            // Coordinates are numbered 1-based across all families in family order; k ends as
            // their total.
            rec.coordinate = ++k;
            rec.atomCount = static_cast<int>(c.atoms.size());
            for (std::size_t i = 0; i < c.atoms.size(); ++i) rec.atoms[i] = c.atoms[i] + 1;
            const std::vector<Vec3d> s = sVectors(c, r);
            for (std::size_t i = 0; i < s.size(); ++i)
                rec.vectors[i] = {asWritten(s[i][0]), asWritten(s[i][1]), asWritten(s[i][2])};
            Gradient g;
            for (std::size_t i = 0; i < s.size(); ++i) {
                const Vec3& w = rec.vectors[i];
                const auto at = std::find_if(g.begin(), g.end(), [&](const auto& e) { return e.first == c.atoms[i]; });
                // An atom listed twice in a coordinate gets one entry holding the sum of its
                // s-vectors.
                if (at == g.end()) g.push_back({c.atoms[i], Vec3d{w[0], w[1], w[2]}});
                else at->second = at->second + Vec3d{w[0], w[1], w[2]};
            }
            gradients.push_back(std::move(g));
            table.emplace_back();
            // One zero reference vector marks the whole verdict, but the rows are still filled and
            // the search still runs.
            if (!FillCoordinateRow(rec, table.back(), directions)) v.zeroVector = true;
        }
    std::int32_t coordCount = k;
    PointGroupOutput out;
    ErrorChannel errors;
    v.status = FindPointGroup(NAt, coordCount, coords, table, mass, directions, k, out, errors);
    for (char ch : Char4(out.GroupLabel[0]))
        if (ch != ' ') v.group += ch;
    if (v.group.empty()) v.group = "C1";
    // The analyzer's 1-based coordinate becomes 0-based here.
    if (v.status == kPointGroupImageNotInTable) {
        v.missingCoordinate = out.missingImage.coordinate - 1;
        v.missingImage = out.missingImage.image;
    }
    // Only an accepted result with generators is checked; this overwrites missingCoordinate with
    // -1 or the first wrong coordinate.
    if (v.accepted() && !out.generatorMatrices.empty()) v.missingCoordinate = wrongImage(out, gradients);
    return v;
}

}  // namespace qv::mm
