// Point-group determination: principal axes, one of the three searches with a
// weighted retry and the fallbacks to a lower search, the standard
// orientation, and the image table of the internal coordinates.
#include <array>
#include <cstddef>
#include <string>

#include "analyzer/mat3.h"
#include "analyzer/symgrp.h"
#include "common/textrec.h"

namespace qv {

namespace {

constexpr int kGroupT = 16;
constexpr int kGroupTh = 18;

void writeDegeneracy(ErrorChannel& errors, const char* second, const char* third) {
    errors.write(Template("(2x,A)").write({std::string(" ACCIDENTAL DEGENERATION OF THE MOMENTA INERTIA TENSOR")}));
    errors.write(Template("(2x,A/2x,A)").write({std::string(second), std::string(third)}));
}

// An icosahedral molecule shows the high-type search a tetrahedral subgroup (T
// or Th) with three of its twofold axes along x, y and z; its fivefold axes
// then pass through (0, 1, phi) and its images, or through (0, phi, 1) and
// its images. The group is not in the catalogue: it must not be reported as
// that subgroup.
bool hasFivefoldAxis(const WorkAtoms& atoms) {
    constexpr float kGolden = 1.618034f;
    const std::array<Vec3, 2> axes = {Vec3{0.0f, 1.0f, kGolden}, Vec3{0.0f, kGolden, 1.0f}};
    Slots scratch(atoms.NAt());
    for (const Vec3& axis : axes) {
        Mat3 R;
        if (AxisOperation(axis[0], axis[1], axis[2], 5, 5, R) && TestOperation(R, atoms, scratch)) return true;
    }
    return false;
}

}  // namespace

int FindPointGroup(std::int32_t NAt, std::int32_t& coordCount, std::vector<Vec3>& Coord, const CoordTable& table,
                   const std::vector<float>& Mass, DirectionTable& directions, std::int32_t MaxCoords,
                   PointGroupOutput& out, ErrorChannel& errors) {
    const std::int32_t coordCountOnEntry = coordCount;
    if (NAt < 1 || Coord.size() < static_cast<std::size_t>(NAt) || Mass.size() < static_cast<std::size_t>(NAt)) {
        return kPointGroupNoDetermination;
    }

    WorkAtoms atoms;
    for (std::size_t i = 0; i < static_cast<std::size_t>(NAt); ++i) {
        atoms.x.push_back(Coord[i][0]);
        atoms.y.push_back(Coord[i][1]);
        atoms.z.push_back(Coord[i][2]);
        atoms.mass.push_back(Mass[i]);
    }
    Catalogue catalogue = initialCatalogue();
    Slots slots(NAt);
    Shell shell;
    // turned: the rotation already applied to the working coordinates, as
    // axes in the input frame; frame: that rotation and the search's own.
    Mat3 turned = identityMatrix();
    Mat3 frame = identityMatrix();
    bool imageTable = true;
    bool retry = false;
    // One weighted retry per search type; after it the next lower search
    // decides, so the flow always ends.
    bool middleRetried = false, highRetried = false;
    int linearFlag = 0;
    int status = kPointGroupFound;
    int searchType = 0;
    int groupIndex = 0;
    int groupClass = 0;
    Label name;

    enum class Step { Axes, Low, Middle, High, Degeneracy, Finish };
    Step step = Step::Axes;
    while (step != Step::Finish) {
        switch (step) {
        case Step::Axes: {
            Mat3 axes;
            searchType = PrincipalAxes(retry, shell, atoms, axes);
            if (searchType == 0) return kPointGroupNoDetermination;
            if (searchType != 1) out.degenerateMoments = true;
            if (retry) {
                // The doubled masses moved the centre when the shell is not a
                // set of equivalent atoms: the operations are tested about
                // the true centre of mass.
                std::array<float, 6> unused{};
                InertiaTensor(unused, atoms);
            }
            // A spherical top is only centred; its eigenvectors are not applied.
            if (searchType != 3) turned = product(turned, axes);
            frame = turned;
            step = searchType == 2 ? Step::Middle : searchType == 3 ? Step::High : Step::Low;
            break;
        }
        case Step::Low:
            groupIndex = LowTypeSearch(atoms, slots, frame, catalogue);
            turned = frame;
            name = catalogue[static_cast<std::size_t>(groupIndex - 1)].name;
            groupClass = 1;
            step = Step::Finish;
            break;
        case Step::Middle: {
            const MiddleTypeResult r = MiddleTypeSearch(directions, atoms, slots, frame, shell, catalogue);
            turned = frame;
            if (r.status == kSearchToLowType) {
                status = kSearchToLowType;
                step = Step::Low;
            } else if (r.status == kSearchNoAxis) {
                step = Step::Degeneracy;
            } else {
                if (r.status == kSearchLinearBadDirections) imageTable = false;
                linearFlag = r.linearFlag;
                groupIndex = r.groupIndex;
                name = axialName(catalogue[static_cast<std::size_t>(groupIndex - 1)].name, r.n);
                groupClass = 2;
                step = Step::Finish;
            }
            break;
        }
        case Step::High: {
            Mat3 cube = identityMatrix();
            const HighTypeResult r = HighTypeSearch(atoms, slots, cube, shell);
            if (r.status == kSearchDone) {
                if ((r.groupIndex == kGroupT || r.groupIndex == kGroupTh) && hasFivefoldAxis(atoms))
                    return kPointGroupIcosahedral;
                frame = product(turned, cube);
                turned = frame;
                groupIndex = r.groupIndex;
                name = catalogue[static_cast<std::size_t>(groupIndex - 1)].name;
                groupClass = 3;
                step = Step::Finish;
            } else {
                step = Step::Degeneracy;
            }
            break;
        }
        case Step::Degeneracy: {
            bool& retried = searchType == 3 ? highRetried : middleRetried;
            if (!retry && !retried) {
                retried = true;
                retry = true;
                step = Step::Axes;
                break;
            }
            if (searchType == 3) {
                writeDegeneracy(errors, " FAILS DETERMINE HIGH-TYPE SYMMETRY GROUP,",
                                " WILL TRY TO FIND MIDDLE SYMMETRY SUBGROUP");
                searchType = 2;
                retry = false;
                // The spherical top was never turned: the frame describes the
                // coordinates as they are.
                frame = turned;
                step = Step::Middle;
            } else {
                writeDegeneracy(errors, " FAILS DETERMINE MIDDLE-TYPE SYMMETRY GROUP,",
                                " WILL TRY TO FIND LOW SYMMETRY SUBGROUP");
                searchType = 1;
                retry = false;
                status = kSearchToLowType;
                step = Step::Low;
            }
            break;
        }
        case Step::Finish:
            break;
        }
    }

    const CatalogueRow& row = catalogue[static_cast<std::size_t>(groupIndex - 1)];
    out.record = {groupClass, row.generatorCount, coordCountOnEntry};
    out.GroupLabel[0] = name;
    if (row.generatorCount == 0) return kPointGroupNoGenerators;

    for (int l = 0; l < 3; ++l) out.GroupLabel[static_cast<std::size_t>(l + 1)] = row.labels[static_cast<std::size_t>(l)];
    for (std::size_t i = 0; i < static_cast<std::size_t>(NAt); ++i) Coord[i] = {atoms.x[i], atoms.y[i], atoms.z[i]};
    out.FrameMatrix = frame;
    for (int k = 0; k < row.generatorCount; ++k) {
        out.generatorMatrices.push_back(slots.matrix[static_cast<std::size_t>(k)]);
        const auto first = slots.perm.begin() + static_cast<std::ptrdiff_t>(k) * NAt;
        out.generatorPerms.emplace_back(first, first + NAt);
    }
    for (Vec3& v : directions) v = applyTransposed(frame, v);

    if (!imageTable) return kPointGroupLinearDirections;
    return BuildImageTable(row.generatorCount, coordCount, linearFlag, slots, table, directions, MaxCoords,
                           out.imageTable, status, &out.missingImage);
}

}  // namespace qv
