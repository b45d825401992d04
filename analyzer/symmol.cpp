#include "analyzer/symmol.h"

#include <algorithm>
#include <limits>

namespace qv {

namespace {

bool isLabel(Label label, const char* text) { return label == makeLabel(text); }

// Point-group status to its analysis code; 0 for the statuses that go on.
int pointGroupCode(int status) {
    switch (status) {
        case kPointGroupNoGenerators: return kCodeNoGroup;
        case kPointGroupLinearDirections: return kCodeLinearDirections;
        case kPointGroupDirectionsFull: return kCodeDirectionTable;
        case kPointGroupImageNotInTable: return kCodeImageNotInTable;
        case kPointGroupNoDetermination: return kCodeDetermination;
        case kPointGroupIcosahedral: return kCodeOutsideCatalogue;
        default: return 0;  // kPointGroupFound, kSearchToLowType and any other value: success
    }
}

}  // namespace

std::int32_t FindFullBlock(const std::vector<SymmetryType>& SpeciesLabel, std::int32_t Nblk) {
    std::int32_t full = 0;
    for (std::int32_t i = 1; i <= Nblk && static_cast<std::size_t>(i) <= SpeciesLabel.size(); ++i) {
        const SymmetryType& t = SpeciesLabel[static_cast<std::size_t>(i - 1)];
        const bool first = isLabel(t[0], "   a") || isLabel(t[0], "    ") || isLabel(t[0], " sim");
        const bool second = isLabel(t[1], " sim") || isLabel(t[1], "    ");
        const bool third = t[2] == t[1] || isLabel(t[2], "    ");
        if (first && second && third) full = i;
    }
    return full;
}

std::string formatSymmetryReport(const std::array<Label, 4>& GroupLabel, const std::vector<SymmetryType>& SpeciesLabel,
                                 const std::vector<std::int32_t>& BlkSize, std::int32_t Nblk,
                                 const std::vector<Vec3>& Coord, std::int32_t FullBlock) {
    std::string text;
    text += Template("(/5X,A, A4)").write({std::string("==> Symmetry group "), GroupLabel[0]});
    text += Template("(/5X,A,3A5)")
                .write({std::string("==> Group generators"), GroupLabel[1], GroupLabel[2], GroupLabel[3]});
    text += Template("(/5X,A)").write({std::string("==> Symmetry types")});

    const Template numbers("(/,5X,'==> Block number  :',2X,3(7X,I3,7X))");
    const Template types("(5X,'==> Symmetry type :',2X,3(2X,3A5))");
    const Template sizes("(5X,'==> Block size    :',2X,3(7X,I3,7X))");
    for (std::int32_t f = 1; f <= Nblk; f += 3) {
        const std::int32_t l = std::min(f + 2, Nblk);
        std::vector<TemplateValue> nv, tv, sv;
        for (std::int32_t j = f; j <= l; ++j) {
            const std::size_t b = static_cast<std::size_t>(j - 1);
            nv.emplace_back(j);
            for (int k = 0; k < 3; ++k) tv.emplace_back(SpeciesLabel[b][static_cast<std::size_t>(k)]);
            sv.emplace_back(BlkSize[b]);
        }
        text += numbers.write(nv);
        text += types.write(tv);
        text += sizes.write(sv);
    }

    text += Template("(/5X,A/5X,I10)").write({std::string("==> Full symmetry block: "), FullBlock});

    std::vector<TemplateValue> atoms;
    for (std::size_t i = 0; i < Coord.size(); ++i) {
        atoms.emplace_back(static_cast<std::int32_t>(i + 1));
        for (int k = 0; k < 3; ++k) atoms.emplace_back(Coord[i][static_cast<std::size_t>(k)]);
    }
    text += Template(
                "(/,5X,'==> New atomic coordinates',/,/,(5X,'#',I4,2X,'|  x -> ',F6.2,2X,'|  y -> ',F6.2,2X,"
                "'|  z -> ',F6.2,2X,'|'))")
                .write(atoms);
    return text;
}

std::int32_t WriteSymmetryReport(const std::array<Label, 4>& GroupLabel,
                                 const std::vector<SymmetryType>& SpeciesLabel,
                                 const std::vector<std::int32_t>& BlkSize, std::int32_t Nblk,
                                 const std::vector<Vec3>& Coord) {
    const std::int32_t full = FindFullBlock(SpeciesLabel, Nblk);
    OutputFile file("Symmetry.txt", kStageFieldLength, OpenStatus::Unknown);
    file.write(formatSymmetryReport(GroupLabel, SpeciesLabel, BlkSize, Nblk, Coord, full));
    file.close();
    return full;
}

int AnalyseModel(ModelInfo& info, const Capacities& capacities, std::vector<Vec3>& Coord,
                 const std::vector<float>& RecipMass, DirectionTable& directions, AnalysisOutput& out,
                 ErrorChannel& errors) {
    const std::int32_t NAt = info.NAt;
    std::int32_t coordCount = info.N;
    std::vector<float> Mass(static_cast<std::size_t>(NAt));
    for (std::size_t i = 0; i < Mass.size(); ++i) Mass[i] = kMassFactor / RecipMass[i];

    auto fail = [&](int code, std::int64_t value) {
        errors.write(analysisMessage(code, value));
        return code;
    };

    CoordTable table;
    const CoordinateTableResult read = BuildCoordinateTable(info, directions, table, errors);
    out.recordFailed = read.recordFailed;
    if (read.zeroVectorCoordinate != 0) return fail(kCodeZeroVector, read.zeroVectorCoordinate);

    PointGroupOutput group;
    const int pointStatus =
        FindPointGroup(NAt, coordCount, Coord, table, Mass, directions, capacities.MaxCoords, group, errors);
    out.FrameMatrix = group.FrameMatrix;
    out.GroupLabel = group.GroupLabel;
    if (const int code = pointGroupCode(pointStatus); code != 0) return fail(code, capacities.MaxCoords);

    CMatrix cmatrix;
    std::vector<SymmetryType> species;
    switch (BuildSymmetryCoordinates(group.record, group.imageTable, info.N, capacities, cmatrix, species)) {
        case kSymOk: break;
        case kSymNoGenerators: return fail(kCodeNoGroup, 0);
        case kSymBlockSize: return fail(kCodeBlockSize, capacities.MaxBlockSize);
        case kSymBlockCount: return fail(kCodeBlockCount, capacities.MaxBlocks);
        case kSymTermCount: return fail(kCodeTermCount, capacities.MaxTerms);
        case kSymCountMismatch: return fail(kCodeCountMismatch, info.N);
        default: return fail(kCodeNotBuilt, 0);
    }

    const std::int32_t full = WriteSymmetryReport(group.GroupLabel, species, cmatrix.BlkSize, cmatrix.Nblk, Coord);
    info.Nblk = cmatrix.Nblk;
    info.Nsc = cmatrix.Nsc;
    info.FullBlock = full;
    out.cmatrix = std::move(cmatrix);
    out.SpeciesLabel = std::move(species);
    return 0;
}

}  // namespace qv
