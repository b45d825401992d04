// Point-group determination: principal axes, symmetry operations and generator
// slots, the group catalogue, the low-, middle- and high-type searches, the
// image table and the determination flow.
// Single-precision storage; products inside one expression in double, every
// stored value and accumulated sum rounded to float.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "analyzer/symcrd.h"
#include "common/label.h"
#include "common/model.h"
#include "common/runframe.h"

namespace qv {

// 3x3 single-precision matrix; m[i][j] is element (i+1, j+1).
using Mat3 = std::array<std::array<float, 3>, 3>;
Mat3 identityMatrix();

inline constexpr float kPi = 3.141593f;  // the searches' pi

// Statuses of the point-group determination (FindPointGroup's result); the
// analysis driver turns 1 to 6 into an analysis code.
inline constexpr int kPointGroupFound = 0;
inline constexpr int kPointGroupNoGenerators = 1;     // C1, or no group determined (code 60)
inline constexpr int kPointGroupLinearDirections = 2;  // linear molecule, direction count not 0 or 2 (code 61)
inline constexpr int kPointGroupDirectionsFull = 3;    // a new reference direction beyond MaxCoords (code 62)
inline constexpr int kPointGroupImageNotInTable = 4;   // an image that is no coordinate of the table (code 63)
inline constexpr int kPointGroupNoDetermination = 5;   // no atoms, no mass or no inertia (code 64)
inline constexpr int kPointGroupIcosahedral = 6;       // a group the catalogue does not hold (code 71)

// Statuses the searches hand to the determination flow. kSearchToLowType is
// also a point-group status: a group found through the fallback to the
// low-type search, which counts as success.
inline constexpr int kSearchDone = 0;
inline constexpr int kSearchToLowType = 111;            // no axis of order above 2: the low-type search decides
inline constexpr int kSearchLinearBadDirections = 1000;  // linear, but not exactly two reference directions
inline constexpr int kSearchNoAxis = 1010;               // the principal axis expected was not found

// Linear-molecule flag of the middle-type search (0 otherwise).
inline constexpr int kLinearFlag = 1000;

// Working copies of the atoms owned by FindPointGroup (atom i at index i-1).
struct WorkAtoms {
    std::vector<float> x, y, z, mass;
    std::int32_t NAt() const { return static_cast<std::int32_t>(x.size()); }
};

// Shell of atoms: 1-based atom numbers, the reference atom first; size() is
// the shell count.
using Shell = std::vector<std::int32_t>;

// Generator slots: 15 matrices and atom permutations (1-based partners).
struct Slots {
    static constexpr int kSlots = 15;
    std::array<Mat3, kSlots> matrix{};
    std::vector<std::int32_t> perm;  // kSlots * NAt; slot k (1-based) uses [(k-1)*NAt, k*NAt)
    int count = 0;
    explicit Slots(std::int32_t NAt = 0) : perm(static_cast<std::size_t>(kSlots) * NAt, 0) {}
};

// ---- principal axes

// Normalised inertia tensor (Ixx, Ixy, Iyy, Ixz, Iyz, Izz) after centring the
// atoms. Returns false when the tensor cannot be normalised (trace 0).
bool InertiaTensor(std::array<float, 6>& tensor, WorkAtoms& atoms);
void MakeRightHanded(Mat3& frame);
// Returns the search type 1, 2 or 3; 0 when the atoms give no inertia (all at
// the centre of mass).
int PrincipalAxes(bool retry, const Shell& shell, WorkAtoms& atoms, Mat3& frame);

// ---- operations and slots

Mat3 EROT(float c, float s, int type, int mode);
// Operation of `type` and `order` about the axis (a, b, c); type 10 gives the
// rotation that carries the axis onto +z. Returns false for a zero axis.
bool AxisOperation(float a, float b, float c, int type, int order, Mat3& R);
// Tries D on the atom set; a present operation fills the next slot.
bool TestOperation(const Mat3& D, const WorkAtoms& atoms, Slots& slots);
// M_k := E^T M_k E for slots 1..n.
void ConvertSlots(int n, Slots& slots, const Mat3& E);
Shell FindShell(std::int32_t referenceAtom, const WorkAtoms& atoms);
// Smallest shell of at least two atoms; empty when there is none.
Shell SmallestShell(const WorkAtoms& atoms);

// ---- catalogue

struct CatalogueRow {
    Label name;
    std::int32_t generatorCount = 0;
    std::array<Label, 3> labels;
};
// Rows 1..20 at index 0..19, adjusted by the searches during one determination.
using Catalogue = std::array<CatalogueRow, 20>;
Catalogue initialCatalogue();
// Catalogue name with its third character replaced by the "(I1)" text of n.
Label axialName(Label catalogueName, int n);

// ---- searches

// The seven diagonal operations of the low-type search (sigz, sigy, sigx, c2x,
// c2y, inv, c2z), three values each.
extern const std::array<float, 21> kOperationTable;

// Returns the 1-based group index (1..8).
int LowTypeSearch(WorkAtoms& atoms, Slots& slots, Mat3& frame, Catalogue& catalogue);

struct MiddleTypeResult {
    int groupIndex = 0;
    int n = 1;
    int linearFlag = 0;    // 0 or kLinearFlag
    int status = kSearchDone;  // or kSearchToLowType, kSearchLinearBadDirections, kSearchNoAxis
    int convertedSlots = -1;  // slots converted at the end (linear: those recorded before the alignment)
};
MiddleTypeResult MiddleTypeSearch(const DirectionTable& directions, WorkAtoms& atoms, Slots& slots, Mat3& frame,
                                  Shell& shell, Catalogue& catalogue);

struct HighTypeResult {
    int groupIndex = 0;
    int status = kSearchDone;  // or kSearchNoAxis
};
HighTypeResult HighTypeSearch(WorkAtoms& atoms, Slots& slots, Mat3& frame, Shell& shell);

// ---- image table and the determination flow

// Group record handed to the symmetry coordinates.
struct GroupRecord {
    std::int32_t groupClass = 0;      // 1 low, 2 middle, 3 high
    std::int32_t generatorCount = 0;
    std::int32_t coordCount = 0;
};

// Image of coordinate j (1-based) under generator k (1-based) at
// (k-1)*NC + (j-1): +i, -i, or kNoImage for none. The marker lies outside
// every coordinate number, so a model with 10000 or more coordinates keeps
// coordinate 10000 as an ordinary image.
inline constexpr std::int32_t kNoImage = 2147483647;

// The coordinate whose image was not found: coordinate number and generator
// (1-based) and the row that was looked for (atoms mapped by the generator).
struct MissingImage {
    std::int32_t coordinate = 0;
    int generator = 0;
    CoordRow image{};
};

// Returns the point-group status unchanged on success,
// kPointGroupDirectionsFull or kPointGroupImageNotInTable on failure; for the
// latter `missing` (when given) says which image was looked for.
int BuildImageTable(int G, std::int32_t& NC, int linearFlag, const Slots& slots, const CoordTable& table,
                    DirectionTable& directions, std::int32_t MaxCoords, std::vector<std::int32_t>& imageTable,
                    int status, MissingImage* missing = nullptr);

// Point-group status: kPointGroupFound or kSearchToLowType on success, else one
// of kPointGroupNoGenerators .. kPointGroupIcosahedral. Coord, FrameMatrix and
// the image table are left as they were for kPointGroupNoDetermination and
// kPointGroupIcosahedral.
struct PointGroupOutput {
    GroupRecord record;
    std::vector<std::int32_t> imageTable;
    Mat3 FrameMatrix = identityMatrix();
    std::array<Label, 4> GroupLabel{};
    bool degenerateMoments = false;  // two or three principal moments were found equal
    MissingImage missingImage;       // for kPointGroupImageNotInTable
    // The generators (slots 1..generator count) in the standard frame, and
    // their atom permutations (1-based partners); filled when a group with
    // generators was determined.
    std::vector<Mat3> generatorMatrices;
    std::vector<std::vector<std::int32_t>> generatorPerms;
};
int FindPointGroup(std::int32_t NAt, std::int32_t& coordCount, std::vector<Vec3>& Coord, const CoordTable& table,
                   const std::vector<float>& Mass, DirectionTable& directions, std::int32_t MaxCoords,
                   PointGroupOutput& out, ErrorChannel& errors);

}  // namespace qv
