#include "makemodel/analyzer_check.h"

#include <cstdint>

#include "analyzer/symgrp.h"
#include "common/runframe.h"
#include "makemodel/model_writer.h"

namespace qv::mm {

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
    CoordTable table;
    DirectionTable directions;
    std::int32_t k = 0;
    for (int f = 0; f < kFamilies; ++f)
        for (const InternalCoordinate& c : set.family[static_cast<std::size_t>(f)]) {
            StructureRecord rec;
            rec.family = static_cast<Family>(f);
            rec.coordinate = ++k;
            rec.atomCount = static_cast<int>(c.atoms.size());
            for (std::size_t i = 0; i < c.atoms.size(); ++i) rec.atoms[i] = c.atoms[i] + 1;
            const std::vector<Vec3d> s = sVectors(c, r);
            for (std::size_t i = 0; i < s.size(); ++i)
                rec.vectors[i] = {asWritten(s[i][0]), asWritten(s[i][1]), asWritten(s[i][2])};
            table.emplace_back();
            if (!FillCoordinateRow(rec, table.back(), directions)) v.zeroVector = true;
        }
    std::int32_t coordCount = k;
    PointGroupOutput out;
    ErrorChannel errors;
    v.status = FindPointGroup(NAt, coordCount, coords, table, mass, directions, k, out, errors);
    for (char ch : Char4(out.GroupLabel[0]))
        if (ch != ' ') v.group += ch;
    if (v.group.empty()) v.group = "C1";
    if (v.status == kPointGroupImageNotInTable) {
        v.missingCoordinate = out.missingImage.coordinate - 1;
        v.missingImage = out.missingImage.image;
    }
    return v;
}

}  // namespace qv::mm
