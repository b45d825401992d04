/*
 * Drives the analysis stage. AnalyseModel reads the structure files into the coordinate table,
 * determines the point group, builds the symmetry coordinates and writes Symmetry.txt. It stops at
 * the first failure with an analysis code, whose message lines go to the error channel and into
 * the output. When no group is found, or an image is missing from the table, a human explanation
 * built from the group output and the coordinate table is written ahead of the code's message. The
 * model info is updated only after every step has succeeded; the report helpers can also be called
 * on their own.
 */
#include "analyzer/symmol.h"

#include <algorithm>
#include <utility>

#include "common/diagnostics.h"
#include "common/structfiles.h"

namespace qv {

namespace {

bool isLabel(Label label, const char* text) { return label == makeLabel(text); }

// Strips leading and trailing spaces; a text that is empty or all spaces gives an empty string.
std::string trimmed(const std::string& text) {
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// Why no group was found (code 60), for people.
std::string explainNoGroup(bool degenerateMoments) {
    // The wording depends only on whether equal principal moments were seen, which separates a
    // molecule with no symmetry from one whose expected axis was not found.
    if (!degenerateMoments)
        return explanationLine(
                   "The principal moments of inertia are all different, and no symmetry element (mirror plane, "
                   "twofold axis, centre of inversion) maps the atoms onto atoms of the same mass within 0.01.") +
               explanationLine(
                   "The molecule has no symmetry (group C1), or its geometry is further than 0.01 from a symmetric "
                   "one: if it should be symmetric, symmetrize the coordinates in AtomCoords.txt.");
    return explanationLine(
               "Two or three principal moments of inertia are equal, but no symmetry axis was found that explains "
               "it, even after the retry with weighted masses, and the search for lower symmetry found no element "
               "within 0.01 either.") +
           explanationLine(
               "The equality of the moments is accidental, or the geometry is slightly distorted: if the molecule "
               "should be symmetric, symmetrize the coordinates in AtomCoords.txt.");
}

// Family and record number in its file of internal coordinate k (1-based).
std::pair<Family, std::int32_t> familyRecord(const ModelInfo& info, std::int32_t k) {
    // Coordinates are numbered family by family in this order, so k is located by subtracting each
    // family's count in turn. Example: with Nq = 3 and Na = 2, k = 4 falls in the second family as
    // record 1.
    const std::int32_t counts[5] = {info.Nq, info.Na, info.Ng, info.Nr, info.Nh};
    std::int32_t before = 0;
    for (int f = 0; f < 4; ++f) {
        if (k <= before + counts[f]) return {static_cast<Family>(f), k - before};
        before += counts[f];
    }
    // Anything past the first four families is taken as the last family, without a check against
    // Nh.
    return {Family::h, k - before};
}

// The atoms of a coordinate-table row of that family, as written in its record.
std::string rowAtoms(Family family, const CoordRow& row) {
    // For each family, the 1-based row columns that hold its atom numbers, in record order; only
    // the first kFamilyAtoms entries of a family's list are read.
    static constexpr int kColumns[5][6] = {
        {1, 3}, {1, 2, 3}, {1, 2, 3}, {1, 2, 3, 4}, {1, 2, 3, 7, 8, 9}};
    const int f = static_cast<int>(family);
    std::string atoms;
    for (int t = 0; t < kFamilyAtoms[static_cast<std::size_t>(f)]; ++t) {
        if (t > 0) atoms += ' ';
        atoms += std::to_string(row[static_cast<std::size_t>(kColumns[f][t] - 1)]);
    }
    return atoms;
}

// Which coordinate has no image under which generator (code 63), for people.
std::string explainMissingImage(const ModelInfo& info, const CoordTable& table, const PointGroupOutput& group) {
    const MissingImage& m = group.missingImage;
    // A coordinate number outside the table gives no explanation at all, rather than reading past
    // the table.
    if (m.coordinate < 1 || static_cast<std::size_t>(m.coordinate) > table.size()) return {};
    const auto [family, record] = familyRecord(info, m.coordinate);
    // GroupLabel[1..3] hold the generator labels and GroupLabel[0] the group name; any other
    // generator number is shown as '?'.
    const std::string label = m.generator >= 1 && m.generator <= 3
                                  ? Char4(group.GroupLabel[static_cast<std::size_t>(m.generator)])
                                  : std::string("?");
    return explanationLine("Coordinate " + std::to_string(m.coordinate) + ", family " +
                           familyDescription(static_cast<int>(family)) + ", record " + std::to_string(record) +
                           " of " + structureFileName(family) + ", atoms " +
                           rowAtoms(family, table[static_cast<std::size_t>(m.coordinate - 1)]) +
                           ": no image under generator " + std::to_string(m.generator) + " ('" + trimmed(label) + "') of group '" +
                           trimmed(Char4(group.GroupLabel[0])) + "'.") +
           explanationLine("The image looked for has the atoms " + rowAtoms(family, m.image) +
                           "; no coordinate of that family has them (with matching reference directions).") +
           explanationLine("Add that coordinate to " + std::string(structureFileName(family)) +
                           " and count it in InfTable.txt, so that the coordinates form complete sets of "
                           "symmetry-equivalent coordinates.");
}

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

// The loop keeps overwriting `full`, so the result is the last qualifying block. Blocks past
// SpeciesLabel's size are not examined even when Nblk is larger.
std::int32_t FindFullBlock(const std::vector<SymmetryType>& SpeciesLabel, std::int32_t Nblk) {
    std::int32_t full = 0;
    for (std::int32_t i = 1; i <= Nblk && static_cast<std::size_t>(i) <= SpeciesLabel.size(); ++i) {
        const SymmetryType& t = SpeciesLabel[static_cast<std::size_t>(i - 1)];
        // A block qualifies when its first label is '   a', ' sim' or blank, its second is ' sim'
        // or blank, and its third repeats the second or is blank.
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

    // Blocks are printed three to a group of lines. Example: with Nblk = 5 the loop runs for f = 1
    // (blocks 1..3) and f = 4 (blocks 4..5).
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

    // Each atom contributes its 1-based number followed by x, y, z; the repeated group of the
    // template consumes four values per output line.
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
    // FullBlock is computed before the file is opened, so the same value is both printed in the
    // report and returned.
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
    // Masses are recovered from the reciprocal masses through kMassFactor; RecipMass must hold at
    // least NAt entries.
    for (std::size_t i = 0; i < Mass.size(); ++i) Mass[i] = kMassFactor / RecipMass[i];

    // Every failure goes through this lambda. It keeps the message lines in `out` for the main
    // flow, writes them to the error channel, and returns the code as the stage status.
    auto fail = [&](int code, std::int64_t value) {
        out.failureLines = analysisMessage(code, value);
        errors.write(out.failureLines);
        return code;
    };

    CoordTable table;
    const CoordinateTableResult read = BuildCoordinateTable(info, directions, table, errors);
    // The record-failure flag is passed on even when analysis continues; unreadable records were
    // already logged, and their rows hold zeros.
    out.recordFailed = read.recordFailed;
    if (read.zeroVectorCoordinate != 0) return fail(kCodeZeroVector, read.zeroVectorCoordinate);

    PointGroupOutput group;
    const int pointStatus =
        FindPointGroup(NAt, coordCount, Coord, table, Mass, directions, capacities.MaxCoords, group, errors);
    // The group labels are copied before the status is checked, so a failing run still carries
    // whatever labels the determination set.
    out.GroupLabel = group.GroupLabel;
    // The explanation lines are written before the code's own message, which `fail` writes below.
    if (pointStatus == kPointGroupNoGenerators) errors.explain(explainNoGroup(group.degenerateMoments));
    if (pointStatus == kPointGroupImageNotInTable) errors.explain(explainMissingImage(info, table, group));
    // Every failing point-group status reports MaxCoords as its value, whatever the status.
    if (const int code = pointGroupCode(pointStatus); code != 0) return fail(code, capacities.MaxCoords);

    CMatrix cmatrix;
    std::vector<SymmetryType> species;
    // The symmetry coordinates are counted against info.N. Each builder status maps to one
    // analysis code, whose value is the capacity that was exceeded, the coordinate count, or 0.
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
    // `info` is written only here, after Symmetry.txt exists, so every failing return above leaves
    // it unchanged.
    info.Nblk = cmatrix.Nblk;
    info.Nsc = cmatrix.Nsc;
    info.FullBlock = full;
    out.cmatrix = std::move(cmatrix);
    out.SpeciesLabel = std::move(species);
    out.imageTable = std::move(group.imageTable);
    out.generatorCount = group.record.generatorCount;
    return 0;
}

}  // namespace qv
