// Point-group determination of hand-built symmetric molecules given in a
// generic input frame: group name, generators, labels, standard orientation,
// the image table under the generators, and the records of the weighted retry
// and the fallbacks.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "analyzer/symgrp.h"
#include "common/textrec.h"
#include "tests/support/geometries.h"

namespace qv {
namespace {

using namespace testgeo;
constexpr double kPiD = std::numbers::pi;

// Slot matrices as the searches record them, in the standard frame.
DMat Cn(int n) { return rotationZ(-2 * kPiD / n); }           // rotation by -2pi/n about z
DMat S2n(int n) { return multiply(reflectionZ(), rotationZ(-kPiD / n)); }
const DMat kC2x = diagonal(1, -1, -1);
const DMat kC2z = diagonal(-1, -1, 1);
const DMat kSigY = diagonal(1, -1, 1);
const DMat kSigZ = diagonal(1, 1, -1);
const DMat kInv = diagonal(-1, -1, -1);
const DMat kC3Cube = rotationAbout(1, -1, 1, -2 * kPiD / 3);
const DMat kC2d = {{{0, 1, 0}, {1, 0, 0}, {0, 0, -1}}};
const DMat kSigD = {{{0, 1, 0}, {1, 0, 0}, {0, 0, 1}}};
const DMat kCyclic = {{{0, 0, 1}, {1, 0, 0}, {0, 1, 0}}};  // threefold about (1, 1, 1)

Molecule centred(float mass) { return Molecule{}.add(mass, {0, 0, 0}); }

Molecule orbits(Molecule m, const std::vector<DMat>& group, const std::vector<std::pair<Vec3, float>>& points) {
    for (const auto& [p, mass] : points) addOrbit(m, group, p, mass);
    return m;
}

struct GroupCase {
    const char* name;
    std::function<Molecule()> build;  // standard frame; atom 1 fixed by every operation
    int groupClass;
    std::array<const char*, 3> labels;
    std::vector<DMat> generators;
    int directionRows;  // 0: none; 1: a direction along z on atom 1; 3: along x, y and z
};

void PrintTo(const GroupCase& c, std::ostream* os) { *os << '"' << c.name << '"'; }

std::vector<GroupCase> groupCases() {
    const Vec3 generic{1.0f, 0.35f, 0.15f};
    return {
        {" C3 ", [] { return orbits(Molecule{}.add(12, {0, 0, 0.2f}), {Cn(3)}, {{{1.0f, 0.3f, 0}, 1}, {{0.5f, -0.8f, 0.9f}, 16}}); },
         2, {"  cn", "    ", "    "}, {Cn(3)}, 1},
        {" C3v", [] { return orbits(Molecule{}.add(14, {0, 0, 0.38f}), {Cn(3), kSigY}, {{{0.94f, 0, 0}, 1}}); },
         2, {"  cn", "sigy", "    "}, {Cn(3), kSigY}, 1},
        {" C3h", [] { return orbits(centred(12), {Cn(3), kSigZ}, {{{1.0f, 0.3f, 0}, 1}, {{1.6f, -0.5f, 0}, 16}}); },
         2, {"  cn", "sigz", "    "}, {Cn(3), kSigZ}, 1},
        {" D3 ", [] { return orbits(centred(12), {Cn(3), kC2x}, {{{1.0f, 0.4f, 0.7f}, 1}}); },
         2, {"  cn", " c2x", "    "}, {Cn(3), kC2x}, 1},
        // Planar trigonal: the first ring atom carries the twofold axis and a plane.
        {" D3h", [] { return orbits(centred(11), {Cn(3), kC2x, kSigZ}, {{{1.3f, 0, 0}, 19}}); },
         2, {"  cn", " c2x", "sigz"}, {Cn(3), kC2x, kSigZ}, 1},
        // Staggered: the loop meets a plane first; the axis lies 30 degrees on.
        {" D3d",
         [] {
             Molecule m = centred(30);
             m.add(12, {0, 0, 0.77f}).add(12, {0, 0, -0.77f});
             return orbits(m, {S2n(3), kSigY}, {{{1.02f, 0, 1.16f}, 1}});
         },
         2, {"  sn", " c2x", " inv"}, {S2n(3), kC2x, kInv}, 1},
        // Allene: principal rotation of order 2 with an improper fourfold axis.
        {" D2d",
         [] {
             Molecule m = centred(12);
             m.add(12, {0, 0, 1.31f}).add(12, {0, 0, -1.31f});
             return orbits(m, {S2n(2), kSigY}, {{{0.93f, 0, 1.87f}, 1}});
         },
         2, {"  sn", " c2x", "    "}, {S2n(2), kC2x}, 3},
        // One orbit of an improper axis alone has vertical planes through its
        // atoms; a second one at another phase removes them.
        {" S4 ", [] { return orbits(centred(30), {S2n(2)}, {{{1.0f, 0.4f, 0.6f}, 1}, {{1.2f, 0, -0.3f}, 16}}); },
         2, {"  sn", "    ", "    "}, {S2n(2)}, 1},
        {" S6 ", [] { return orbits(centred(30), {S2n(3)}, {{{1.0f, 0.4f, 0.6f}, 1}, {{1.2f, 0, -0.3f}, 16}}); },
         2, {"  sn", " inv", "    "}, {S2n(3), kInv}, 1},
        {" C4v",
         [] { return orbits(centred(80).add(19, {0, 0, 1.7f}), {Cn(4), kSigY}, {{{1.8f, 0, -0.2f}, 19}}); },
         2, {"  cn", "sigy", "    "}, {Cn(4), kSigY}, 3},
        {" D4h", [] { return orbits(centred(131), {Cn(4), kC2x, kSigZ}, {{{1.95f, 0, 0}, 19}}); },
         2, {"  cn", " c2x", " inv"}, {Cn(4), kC2x, kInv}, 3},
        {" D5h", [] { return orbits(centred(50), {Cn(5), kC2x, kSigZ}, {{{1.4f, 0, 0}, 12}}); },
         2, {"  cn", " c2x", "sigz"}, {Cn(5), kC2x, kSigZ}, 1},
        {" D5d", [] { return orbits(centred(56), {S2n(5), kSigY}, {{{1.2f, 0, 1.65f}, 12}}); },
         2, {"  sn", " c2x", " inv"}, {S2n(5), kC2x, kInv}, 1},
        {" D6h",
         [] { return orbits(centred(30), {Cn(6), kC2x, kSigZ}, {{{1.39f, 0, 0}, 12}, {{2.47f, 0, 0}, 1}}); },
         2, {"  cn", " c2x", " inv"}, {Cn(6), kC2x, kInv}, 1},
        {"   T", [=] { return orbits(centred(30), {kCyclic, kC2z}, {{generic, 1}}); },
         3, {"   t", "    ", "    "}, {kC3Cube, kC2z, kC2x}, 3},
        // Regular tetrahedron.
        {"  Td", [] { return orbits(centred(12), {kCyclic, kC2z}, {{{0.63f, 0.63f, 0.63f}, 1}}); },
         3, {"   t", "sigd", "    "}, {kC3Cube, kC2z, kC2x, kSigD}, 3},
        {"  Th", [] { return orbits(centred(30), {kCyclic, kC2z, kInv}, {{{0, 0.9f, 1.6f}, 1}}); },
         3, {"   t", " inv", "    "}, {kC3Cube, kC2z, kC2x, kInv}, 3},
        {"   O", [=] { return orbits(centred(30), {kCyclic, Cn(4)}, {{generic, 1}}); },
         3, {"   t", " c2d", "    "}, {kC3Cube, kC2z, kC2x, kC2d}, 3},
        // Octahedron: the atoms end on the axes.
        {"  Oh", [] { return orbits(centred(32), {kCyclic, Cn(4), kInv}, {{{1.56f, 0, 0}, 19}}); },
         3, {"   t", " c2d", " inv"}, {kC3Cube, kC2z, kC2x, kC2d, kInv}, 3},
    };
}

// Partner of every atom under D (1-based), 0 when none.
std::vector<std::int32_t> permutationOf(const DMat& D, const std::vector<Vec3>& c) {
    std::vector<std::int32_t> p(c.size(), 0);
    for (std::size_t i = 0; i < c.size(); ++i) {
        double q[3] = {0, 0, 0};
        for (int r = 0; r < 3; ++r)
            for (int k = 0; k < 3; ++k) q[r] += D[r][k] * c[i][k];
        for (std::size_t j = 0; j < c.size(); ++j) {
            if (std::fabs(q[0] - c[j][0]) < 2e-3 && std::fabs(q[1] - c[j][1]) < 2e-3 && std::fabs(q[2] - c[j][2]) < 2e-3) {
                p[i] = static_cast<std::int32_t>(j + 1);
            }
        }
    }
    return p;
}

std::string text(Label l) { return Char4(l); }

struct Problem {
    Molecule input;
    CoordTable table;
    DirectionTable directions;
};

Problem problemFor(const Molecule& standard, int directionRows) {
    Problem p{generic(standard), allStretches(standard.NAt()), {}};
    const Vec3 axes[3] = {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}};
    for (int d = 0; d < directionRows; ++d) {
        p.directions.push_back(genericVector(axes[d]));
        p.table.push_back(directedRow(1, 1, 1, d + 1));
    }
    return p;
}

// Expected image of every coordinate of `table` under D, from the atom
// permutation and the turned directions.
std::vector<std::int32_t> expectedImages(const DMat& D, const std::vector<Vec3>& coords, const CoordTable& table,
                                         const DirectionTable& dirs) {
    const std::vector<std::int32_t> P = permutationOf(D, coords);
    std::vector<std::int32_t> images;
    for (const CoordRow& row : table) {
        std::int32_t image = 0;
        if (row[5] == 0) {
            const std::int32_t a = std::min(P[row[0] - 1], P[row[2] - 1]), b = std::max(P[row[0] - 1], P[row[2] - 1]);
            for (std::size_t i = 0; i < table.size(); ++i)
                if (table[i] == stretchRow(a, b)) image = static_cast<std::int32_t>(i + 1);
        } else {
            const Vec3& v = dirs[row[5] - 1];
            double u[3] = {0, 0, 0};
            for (int r = 0; r < 3; ++r)
                for (int k = 0; k < 3; ++k) u[r] += D[r][k] * v[k];
            for (std::size_t i = 0; i < table.size(); ++i) {
                if (table[i][5] == 0) continue;
                const Vec3& w = dirs[table[i][5] - 1];
                const double dot = u[0] * w[0] + u[1] * w[1] + u[2] * w[2];
                if (std::fabs(dot - 1) < 1e-3) image = static_cast<std::int32_t>(i + 1);
                if (std::fabs(dot + 1) < 1e-3) image = -static_cast<std::int32_t>(i + 1);
            }
        }
        images.push_back(image);
    }
    return images;
}

// Coord = FrameMatrix^T (input - centre of mass), FrameMatrix a rotation.
void expectFrameDescribes(const PointGroupOutput& out, const Molecule& input, const std::vector<Vec3>& coords) {
    const Mat3& F = out.FrameMatrix;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            double dot = 0;
            for (int p = 0; p < 3; ++p) dot += static_cast<double>(F[p][i]) * F[p][j];
            EXPECT_NEAR(dot, i == j ? 1.0 : 0.0, 1e-4);
        }
    }
    const double det = F[0][0] * (F[1][1] * F[2][2] - F[1][2] * F[2][1]) -
                       F[0][1] * (F[1][0] * F[2][2] - F[1][2] * F[2][0]) +
                       F[0][2] * (F[1][0] * F[2][1] - F[1][1] * F[2][0]);
    EXPECT_NEAR(det, 1.0, 1e-4);
    double M = 0, centre[3] = {0, 0, 0};
    for (std::size_t i = 0; i < input.coords.size(); ++i) {
        M += input.masses[i];
        for (int r = 0; r < 3; ++r) centre[r] += input.masses[i] * input.coords[i][r];
    }
    for (double& c : centre) c /= M;
    for (std::size_t i = 0; i < coords.size(); ++i) {
        for (int k = 0; k < 3; ++k) {
            double v = 0;
            for (int p = 0; p < 3; ++p) v += F[p][k] * (input.coords[i][p] - centre[p]);
            EXPECT_NEAR(coords[i][k], v, 1e-3) << "atom " << i + 1;
        }
    }
}

class GroupTable : public ::testing::TestWithParam<GroupCase> {};

TEST_P(GroupTable, ClassifiesOrientsAndMapsCoordinates) {
    const GroupCase& c = GetParam();
    const Molecule standard = c.build();
    Problem p = problemFor(standard, c.directionRows);
    std::vector<Vec3> coords = p.input.coords;
    std::int32_t NC = static_cast<std::int32_t>(p.table.size());
    PointGroupOutput out;
    ErrorChannel errors;
    const int status = FindPointGroup(p.input.NAt(), NC, coords, p.table, p.input.masses, p.directions,
                                      static_cast<std::int32_t>(p.table.size()), out, errors);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(text(out.GroupLabel[0]), c.name);
    for (int l = 0; l < 3; ++l) EXPECT_EQ(text(out.GroupLabel[l + 1]), c.labels[l]) << "label " << l + 1;
    const int G = static_cast<int>(c.generators.size());
    EXPECT_EQ(out.record.groupClass, c.groupClass);
    EXPECT_EQ(out.record.generatorCount, G);
    EXPECT_EQ(out.record.coordCount, static_cast<std::int32_t>(p.table.size()));
    EXPECT_TRUE(errors.empty());
    expectFrameDescribes(out, p.input, coords);

    // Standard orientation: the expected generators carry the molecule onto
    // itself, and the image table maps the coordinates as they do.
    ASSERT_EQ(out.imageTable.size(), static_cast<std::size_t>(G) * p.table.size());
    EXPECT_EQ(p.directions.size(), static_cast<std::size_t>(c.directionRows));
    for (int k = 0; k < G; ++k) {
        const std::vector<std::int32_t> P = permutationOf(c.generators[k], coords);
        for (std::int32_t partner : P) ASSERT_NE(partner, 0) << "generator " << k + 1 << " is not a symmetry";
        const std::vector<std::int32_t> expected = expectedImages(c.generators[k], coords, p.table, p.directions);
        const std::vector<std::int32_t> got(out.imageTable.begin() + k * p.table.size(),
                                            out.imageTable.begin() + (k + 1) * p.table.size());
        EXPECT_EQ(got, expected) << "generator " << k + 1;
    }
}

INSTANTIATE_TEST_SUITE_P(Groups, GroupTable, ::testing::ValuesIn(groupCases()), [](const auto& info) {
    std::string n;
    for (char ch : std::string(info.param.name))
        if (ch != ' ') n += ch;
    return n;
});

TEST(FindPointGroup, OctahedronAtomsEndOnTheAxes) {
    const Molecule standard = orbits(centred(32), {kCyclic, Cn(4), kInv}, {{{1.56f, 0, 0}, 19}});
    Problem p = problemFor(standard, 0);
    std::vector<Vec3> coords = p.input.coords;
    std::int32_t NC = static_cast<std::int32_t>(p.table.size());
    PointGroupOutput out;
    ErrorChannel errors;
    ASSERT_EQ(FindPointGroup(p.input.NAt(), NC, coords, p.table, p.input.masses, p.directions, NC, out, errors), 0);
    for (std::size_t i = 1; i < coords.size(); ++i) {
        int onAxis = 0;
        for (int k = 0; k < 3; ++k) onAxis += std::fabs(std::fabs(coords[i][k]) - 1.56f) < 1e-3 ? 1 : 0;
        EXPECT_EQ(onAxis, 1) << "atom " << i + 1;
    }
}

// Linear molecules: name from n = 0, the image table entries of generator 1
// for coordinates with a direction, and the direction-count rule.
struct LinearCase {
    const char* name;
    bool centrosymmetric;
    int directions;
    int status;
};
void PrintTo(const LinearCase& c, std::ostream* os) { *os << '"' << c.name << "\" with " << c.directions << " directions"; }

class LinearTable : public ::testing::TestWithParam<LinearCase> {};

TEST_P(LinearTable, NamesAndImages) {
    const LinearCase& c = GetParam();
    Molecule standard;
    if (c.centrosymmetric) standard.add(16, {0, 0, -1.16f}).add(12, {0, 0, 0}).add(16, {0, 0, 1.16f});
    else standard.add(1, {0, 0, -1.06f}).add(12, {0, 0, 0}).add(14, {0, 0, 1.15f});
    Problem p{generic(standard), allStretches(3), {}};
    const Vec3 axes[2] = {{1, 0, 0}, {0, 1, 0}};
    for (int d = 0; d < c.directions; ++d) {
        p.directions.push_back(genericVector(axes[d]));
        p.table.push_back(directedRow(1, 2, 3, d + 1));
    }
    std::vector<Vec3> coords = p.input.coords;
    std::int32_t NC = static_cast<std::int32_t>(p.table.size());
    PointGroupOutput out;
    ErrorChannel errors;
    const int status = FindPointGroup(3, NC, coords, p.table, p.input.masses, p.directions, 10, out, errors);
    ASSERT_EQ(status, c.status);
    EXPECT_EQ(text(out.GroupLabel[0]), c.name);
    expectFrameDescribes(out, p.input, coords);
    if (status != 0) {
        EXPECT_TRUE(out.imageTable.empty());
        return;
    }
    const std::size_t nc = p.table.size();
    const int G = out.record.generatorCount;
    ASSERT_EQ(out.imageTable.size(), G * nc);
    // Direction 1 now lies along x.
    if (c.directions > 0) {
        EXPECT_NEAR(p.directions[0][0], 1.0f, 1e-4);
    }
    for (std::size_t j = 3; j < nc; ++j) EXPECT_EQ(out.imageTable[j], kNoImage);
    if (c.directions == 2) {
        // The plane y -> -y (C0v) or the twofold axis along x (D0h) keeps
        // direction 1 and reverses direction 2.
        EXPECT_EQ(out.imageTable[nc + 3], 4);
        EXPECT_EQ(out.imageTable[nc + 4], -5);
        if (c.centrosymmetric) {
            EXPECT_EQ(out.imageTable[2 * nc + 3], -4);  // inversion
            EXPECT_EQ(out.imageTable[2 * nc + 4], -5);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Linear, LinearTable,
                         ::testing::Values(LinearCase{" C0v", false, 2, 0}, LinearCase{" D0h", true, 2, 0},
                                           LinearCase{" D0h", true, 0, 0}, LinearCase{" C0v", false, 1, 2}),
                         [](const auto& info) {
                             return std::string(info.param.centrosymmetric ? "D0h" : "C0v") + "_" +
                                    std::to_string(info.param.directions) + "directions";
                         });

std::string degeneracyRecord() {
    return Template("(2x,A)").write({std::string(" ACCIDENTAL DEGENERATION OF THE MOMENTA INERTIA TENSOR")});
}
std::string middleRecord() {
    return Template("(2x,A/2x,A)")
        .write({std::string(" FAILS DETERMINE MIDDLE-TYPE SYMMETRY GROUP,"), std::string(" WILL TRY TO FIND LOW SYMMETRY SUBGROUP")});
}
std::string highRecord() {
    return Template("(2x,A/2x,A)")
        .write({std::string(" FAILS DETERMINE HIGH-TYPE SYMMETRY GROUP,"), std::string(" WILL TRY TO FIND MIDDLE SYMMETRY SUBGROUP")});
}

struct Outcome {
    int status;
    PointGroupOutput out;
    std::vector<Vec3> coords;
    std::string errors;
};

Outcome run(const Molecule& input) {
    Outcome r;
    r.coords = input.coords;
    CoordTable table = allStretches(input.NAt());
    DirectionTable dirs;
    std::int32_t NC = static_cast<std::int32_t>(table.size());
    ErrorChannel errors;
    r.status = FindPointGroup(input.NAt(), NC, r.coords, table, input.masses, dirs, NC, r.out, errors);
    r.errors = errors.text();
    return r;
}

TEST(FindPointGroup, SymmetricTopWithoutAxisFallsBackToLowType) {
    // A triangle (its own threefold axis) and a square (its own fourfold
    // axis) in one plane: equal moments about the in-plane axes, yet no
    // common rotation about the normal. Both shells keep the moments equal
    // when weighted double. In-plane axes of a degenerate pair are arbitrary,
    // so the low-type search finds the plane only.
    Molecule m;
    addOrbit(m, {Cn(3)}, {1.0f, 0, 0}, 1);
    addOrbit(m, {Cn(4)}, {1.5f, 0, 0}, 2);
    const Outcome r = run(generic(m));
    EXPECT_EQ(r.status, 111);
    EXPECT_EQ(r.errors, degeneracyRecord() + middleRecord());
    EXPECT_EQ(text(r.out.GroupLabel[0]), "  Cs");
    EXPECT_EQ(text(r.out.GroupLabel[1]), "sigz");
    EXPECT_EQ(r.out.record.groupClass, 1);
    expectFrameDescribes(r.out, generic(m), r.coords);
    for (std::int32_t partner : permutationOf(kSigZ, r.coords)) EXPECT_NE(partner, 0);
}

TEST(FindPointGroup, NonCubicSphericalTopFallsBackToMiddleType) {
    // A regular tetrahedron and an octahedron sharing only a threefold axis,
    // which lies along z of the input: isotropic inertia, group C3.
    Molecule m = centred(30);
    const double t = std::sqrt(8.0 / 9.0);
    addOrbit(m, {Cn(3)}, {0, 0, 1.0f}, 1);
    addOrbit(m, {Cn(3)}, {static_cast<float>(t), 0, -1.0f / 3}, 1);
    // Octahedron vertices (+-1.7 on the cube axes) turned so that (1,1,1)
    // becomes z, then by 17 degrees about z.
    const DMat toZ = rotationAbout(1, -1, 0, std::acos(1 / std::sqrt(3.0)));
    const DMat turn = multiply(rotationZ(0.3), toZ);
    for (int axis = 0; axis < 3; ++axis) {
        for (double sign : {1.0, -1.0}) {
            Vec3 v{0, 0, 0};
            for (int r = 0; r < 3; ++r) v[r] = static_cast<float>(turn[r][axis] * 1.7 * sign);
            m.add(19, v);
        }
    }
    const Outcome r = run(moved(m, diagonal(1, 1, 1), {0.5f, 0.25f, -1.0f}));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.errors, degeneracyRecord() + highRecord());
    EXPECT_EQ(text(r.out.GroupLabel[0]), " C3 ");
    EXPECT_EQ(r.out.record.groupClass, 2);
    expectFrameDescribes(r.out, moved(m, diagonal(1, 1, 1), {0.5f, 0.25f, -1.0f}), r.coords);
}

TEST(FindPointGroup, SphericalTopWithoutSymmetryEndsAfterBoundedRetries) {
    // Tetrahedron and octahedron turned generically against each other: no
    // symmetry at all. Every search type gets one weighted retry, then the
    // next lower one decides.
    Molecule m = centred(30);
    addOrbit(m, {kCyclic, kC2z}, {0.63f, 0.63f, 0.63f}, 1);
    const DMat turn = rotationAbout(0.2, 0.7, -0.4, 0.5);
    for (int axis = 0; axis < 3; ++axis) {
        for (double sign : {1.0, -1.0}) {
            Vec3 v{0, 0, 0};
            for (int r = 0; r < 3; ++r) v[r] = static_cast<float>(turn[r][axis] * 1.7 * sign);
            m.add(19, v);
        }
    }
    const Molecule input = moved(m, diagonal(1, 1, 1), {0.5f, 0.25f, -1.0f});
    const Outcome r = run(input);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(text(r.out.GroupLabel[0]), "  C1");
    EXPECT_EQ(r.errors, degeneracyRecord() + highRecord() + degeneracyRecord() + highRecord() + degeneracyRecord() +
                            middleRecord());
    EXPECT_EQ(r.coords, input.coords);  // C1 leaves Coord as given
}

TEST(FindPointGroup, MoleculeWithoutSymmetryIsC1AndUntouched) {
    Molecule m;
    m.add(12, {0.1f, 0.2f, 0.3f}).add(1, {1.2f, -0.1f, 0.4f}).add(16, {-0.5f, 1.1f, -0.2f}).add(14, {0.3f, -0.9f, 1.3f});
    const Outcome r = run(m);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(text(r.out.GroupLabel[0]), "  C1");
    EXPECT_EQ(r.out.record.generatorCount, 0);
    EXPECT_EQ(r.coords, m.coords);
    EXPECT_TRUE(r.errors.empty());
}

TEST(FindPointGroup, NoInertiaGivesStatus5) {
    Molecule single;
    single.add(12, {1, 2, 3});
    EXPECT_EQ(run(single).status, 5);
    Molecule stacked;
    stacked.add(12, {1, 2, 3}).add(12, {1, 2, 3});
    EXPECT_EQ(run(stacked).status, 5);
}

// Icosahedral molecules lie outside the catalogue. The cubic search finds
// their tetrahedral subgroup (Th for the icosahedron and the truncated
// icosahedron); the fivefold axes then end the determination with status 6,
// leaving the coordinates as they were, instead of naming the subgroup.
TEST(FindPointGroup, IcosahedralMoleculesAreNotNamedByASubgroup) {
    const double phi = std::numbers::phi;
    auto cyclicWithSigns = [](Molecule& m, double a, double b, double c, float mass) {
        const std::array<std::array<double, 3>, 3> cyclic = {{{a, b, c}, {b, c, a}, {c, a, b}}};
        for (const auto& v : cyclic)
            for (int signs = 0; signs < 8; ++signs) {
                const double x = (signs & 1) ? -v[0] : v[0], y = (signs & 2) ? -v[1] : v[1],
                             z = (signs & 4) ? -v[2] : v[2];
                // A zero component gives each point twice; keep the first.
                if (((signs & 1) && v[0] == 0) || ((signs & 2) && v[1] == 0) || ((signs & 4) && v[2] == 0)) continue;
                m.add(mass, {static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)});
            }
    };
    Molecule icosahedron;  // B12: 12 vertices
    cyclicWithSigns(icosahedron, 0, 0.9, 0.9 * phi, 10.811f);
    Molecule fullerene;  // C60: the truncated icosahedron
    for (const auto& v : std::vector<std::array<double, 3>>{{0, 1, 3 * phi}, {1, 2 + phi, 2 * phi}, {phi, 2, phi * phi * phi}})
        cyclicWithSigns(fullerene, 0.7 * v[0], 0.7 * v[1], 0.7 * v[2], 12.011f);
    ASSERT_EQ(icosahedron.NAt(), 12);
    ASSERT_EQ(fullerene.NAt(), 60);
    for (const Molecule* m : {&icosahedron, &fullerene}) {
        for (const Molecule& input : {*m, generic(*m)}) {
            const Outcome r = run(input);
            EXPECT_EQ(r.status, 6) << input.NAt() << " atoms";
            EXPECT_EQ(r.coords, input.coords);
            EXPECT_TRUE(r.errors.empty());
        }
    }
}

// A planar trigonal molecule (D3h, three generators) in the generic input
// frame with a single coordinate on its central atom whose reference
// direction is `direction` in the standard frame; the direction table has
// one row and no room for more.
struct SingleCoordinateRun {
    Molecule input = generic(orbits(centred(11), {Cn(3), kC2x, kSigZ}, {{{1.3f, 0, 0}, 19}}));
    std::vector<Vec3> coords = input.coords;
    DirectionTable dirs;
    std::int32_t NC = 1;
    PointGroupOutput out;
    ErrorChannel errors;
    int status = 0;

    explicit SingleCoordinateRun(Vec3 direction) : dirs{genericVector(direction)} {
        const CoordTable table{directedRow(1, 1, 1, 1)};
        status = FindPointGroup(input.NAt(), NC, coords, table, input.masses, dirs, 1, out, errors);
    }
};

TEST(FindPointGroup, FewerCoordinatesThanGenerators) {
    // The direction along the axis: three generators, the image table has
    // three entries.
    const SingleCoordinateRun r({0, 0, 1});
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.out.imageTable, (std::vector<std::int32_t>{1, -1, -1}));
}

TEST(FindPointGroup, WeightedRetryIsCentredOnTheTrueCentreOfMass) {
    // A planar molecule with only its plane as symmetry whose in-plane
    // moments are equal, with the masses as given and with the two light
    // atoms (the shell of the first atom) weighted double: both principal-axes
    // steps see a symmetric top without an axis. The doubled masses move the
    // centre by 0.12 towards the light atoms; the operations are tested, and
    // the coordinates reported, about the true centre of mass.
    const double c = std::sqrt(6.0 / 11), s = std::sqrt(5.0 / 11), a = -c / 4, b = std::sqrt(5.0 / 11 / 4.8);
    Molecule standard;
    standard.add(1, {static_cast<float>(c), static_cast<float>(s), 0})
        .add(1, {static_cast<float>(c), static_cast<float>(-s), 0})
        .add(3, {static_cast<float>(a), static_cast<float>(b), 0})
        .add(5, {static_cast<float>(a), static_cast<float>(-0.6 * b), 0});
    for (const Molecule& input : {moved(standard, diagonal(1, 1, 1), {0.5f, -0.25f, 1.0f}), generic(standard)}) {
        const Outcome r = run(input);
        EXPECT_EQ(r.status, 111);
        EXPECT_EQ(r.errors, degeneracyRecord() + middleRecord());
        EXPECT_EQ(text(r.out.GroupLabel[0]), "  Cs");
        EXPECT_EQ(text(r.out.GroupLabel[1]), "sigz");
        EXPECT_EQ(r.out.record.groupClass, 1);
        EXPECT_EQ(r.out.record.generatorCount, 1);
        double centre[3] = {0, 0, 0};
        for (std::size_t i = 0; i < r.coords.size(); ++i)
            for (int k = 0; k < 3; ++k) centre[k] += input.masses[i] * r.coords[i][k];
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(centre[k], 0.0, 1e-5);
        expectFrameDescribes(r.out, input, r.coords);
        for (std::int32_t partner : permutationOf(kSigZ, r.coords)) EXPECT_NE(partner, 0);
        // The standard orientation is the molecule as built, turned in its plane.
        for (std::size_t i = 0; i < r.coords.size(); ++i) {
            EXPECT_NEAR(r.coords[i][2], 0.0f, 1e-5);
            EXPECT_NEAR(std::hypot(r.coords[i][0], r.coords[i][1]),
                        std::hypot(standard.coords[i][0], standard.coords[i][1]), 1e-5);
        }
    }
}

TEST(FindPointGroup, ImageDirectionBeyondTheTableGivesStatus3) {
    // The reference direction lies in the plane: the threefold rotation turns
    // it into a direction that is not in the table, and the table (one row)
    // has no room for it.
    const SingleCoordinateRun r({1, 0, 0});
    ASSERT_EQ(r.status, 3);
    EXPECT_TRUE(r.errors.empty());
    // The group, the standard orientation and the turned direction table are
    // in place; the table did not grow.
    EXPECT_EQ(text(r.out.GroupLabel[0]), " D3h");
    EXPECT_EQ(r.out.record.generatorCount, 3);
    expectFrameDescribes(r.out, r.input, r.coords);
    ASSERT_EQ(r.dirs.size(), 1u);
    EXPECT_NEAR(std::fabs(r.dirs[0][0]), 1.0f, 1e-5);
    EXPECT_NEAR(r.dirs[0][2], 0.0f, 1e-5);
    EXPECT_EQ(r.NC, 1);
}

}  // namespace
}  // namespace qv
