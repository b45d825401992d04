// Internal coordinates of MakeModel: s-vectors against central finite
// differences of each coordinate's value, the rank of the B matrix, the set's
// make-up per family and its closure under the point group.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "makemodel/model_builder.h"

namespace {

using namespace qv::mm;

// The expected group and the per-family counts are checked against buildModel. linear decides
// whether 5 or 6 is taken from 3n in the rank check.
struct TestMolecule {
    std::string name;
    std::vector<double> mass, radius;
    std::vector<Vec3d> r;
    bool linear = false;
    std::array<int, 5> counts{};  // q a g r h
    std::string group;
};

struct Kind {
    double mass, radius;
};
const std::map<std::string, Kind>& kinds() {
    // Each element has a mass and a covalent radius. The map is built once, and at() throws on a
    // symbol that is not listed.
    static const std::map<std::string, Kind> k = {{"H", {1.007825, 0.31}}, {"C", {12.0, 0.76}},
                                                  {"N", {14.003074, 0.71}}, {"O", {15.994915, 0.66}},
                                                  {"F", {18.998403, 0.57}}, {"S", {31.972071, 1.05}}};
    return k;
}

// A TestMolecule is built through chained add and ring calls, and .m is taken at the end.
struct Builder {
    TestMolecule m;
    Builder(std::string name, std::string group, std::array<int, 5> counts, bool linear = false) {
        m.name = std::move(name), m.group = std::move(group), m.counts = counts, m.linear = linear;
    }
    Builder& add(const std::string& element, double x, double y, double z) {
        m.mass.push_back(kinds().at(element).mass);
        m.radius.push_back(kinds().at(element).radius);
        m.r.push_back({x, y, z});
        return *this;
    }
    // n atoms on a circle of radius rho at height z, the first at angle phase (degrees).
    Builder& ring(const std::string& element, int n, double rho, double z, double phase = 0.0) {
        for (int k = 0; k < n; ++k) {
            // The angle is in radians. For n = 3 and phase 0 the atoms sit at 0, 120 and 240
            // degrees, and ethane's second ring, at phase 60, is staggered against the first.
            const double a = (phase + 360.0 * k / n) * 3.14159265358979323846 / 180.0;
            add(element, rho * std::cos(a), rho * std::sin(a), z);
        }
        return *this;
    }
};

// The counts may exceed 3n - 6, and only the rank of B is required to equal it. Ammonia has 3 + 3
// + 3 = 9 coordinates but rank 6.
std::vector<TestMolecule> molecules() {
    std::vector<TestMolecule> list;
    list.push_back(Builder("water", "C2v", {2, 1, 0, 0, 0}).add("O", 0, 0, 0.1173).add("H", 0, 0.7572, -0.4692)
                       .add("H", 0, -0.7572, -0.4692).m);
    list.push_back(Builder("ammonia", "C3v", {3, 3, 0, 3, 0}).add("N", 0, 0, 0.1).ring("H", 3, 0.94, -0.27).m);
    list.push_back(Builder("formaldehyde", "C2v", {3, 3, 0, 1, 0}).add("C", 0, 0, 0).add("O", 0, 0, 1.205)
                       .add("H", 0, 0.94, -0.587).add("H", 0, -0.94, -0.587).m);
    list.push_back(Builder("ethane", "D3d", {7, 12, 0, 0, 9}).add("C", 0, 0, 0.765).add("C", 0, 0, -0.765)
                       .ring("H", 3, 1.02, 1.16).ring("H", 3, 1.02, -1.16, 60).m);
    list.push_back(Builder("ethylene", "D2h", {5, 6, 0, 2, 4}).add("C", 0, 0, 0.667).add("C", 0, 0, -0.667)
                       .add("H", 0, 0.923, 1.232).add("H", 0, -0.923, 1.232).add("H", 0, 0.923, -1.232)
                       .add("H", 0, -0.923, -1.232).m);
    // Allene: the torsion between the two CH2 planes is taken about the end carbons.
    list.push_back(Builder("allene", "D2d", {6, 6, 2, 2, 4}).add("C", 0, 0, 0).add("C", 0, 0, 1.308)
                       .add("C", 0, 0, -1.308).add("H", 0.929, 0, 1.866).add("H", -0.929, 0, 1.866)
                       .add("H", 0, 0.929, -1.866).add("H", 0, -0.929, -1.866).m);
    // Propyne: linear bends on the threefold axis in three directions 60 degrees apart.
    list.push_back(Builder("propyne", "C3v", {6, 6, 6, 0, 0}).add("H", 0, 0, -1.056).add("C", 0, 0, 0)
                       .add("C", 0, 0, 1.206).add("C", 0, 0, 2.665).ring("H", 3, 1.03, 3.05).m);
    list.push_back(Builder("2-butyne", "D3h", {9, 12, 6, 0, 9}).add("C", 0, 0, 0.604).add("C", 0, 0, -0.604)
                       .add("C", 0, 0, 2.07).add("C", 0, 0, -2.07).ring("H", 3, 1.03, 2.46)
                       .ring("H", 3, 1.03, -2.46).m);
    // For linear molecules the group strings are compared as they stand. For carbon dioxide, 2
    // stretches and 2 linear bends give the 3n - 5 = 4 internal motions.
    list.push_back(Builder("carbon dioxide", "D0h", {2, 0, 2, 0, 0}, true).add("C", 0, 0, 0).add("O", 0, 0, 1.16)
                       .add("O", 0, 0, -1.16).m);
    list.push_back(Builder("cyanoacetylene", "C0v", {4, 0, 6, 0, 0}, true).add("H", 0, 0, -1.06).add("C", 0, 0, 0)
                       .add("C", 0, 0, 1.2).add("C", 0, 0, 2.58).add("N", 0, 0, 3.74).m);
    list.push_back(Builder("sulfur hexafluoride", "Oh", {6, 12, 6, 0, 0}).add("S", 0, 0, 0).add("F", 1.56, 0, 0)
                       .add("F", -1.56, 0, 0).add("F", 0, 1.56, 0).add("F", 0, -1.56, 0).add("F", 0, 0, 1.56)
                       .add("F", 0, 0, -1.56).m);
    list.push_back(Builder("benzene", "D6h", {12, 18, 0, 6, 24}).ring("C", 6, 1.39, 0).ring("H", 6, 2.47, 0).m);
    list.push_back(Builder("methane", "Td", {4, 6, 0, 0, 0}).add("C", 0, 0, 0).add("H", 0.629, 0.629, 0.629)
                       .add("H", -0.629, -0.629, 0.629).add("H", 0.629, -0.629, -0.629)
                       .add("H", -0.629, 0.629, -0.629).m);
    return list;
}

BuiltModel build(const TestMolecule& m) {
    // Default options are used, so the geometry may be symmetrized and bonds come from the radii.
    ModelInput in{m.mass, m.r, m.radius};
    return buildModel(in, {});
}

// r is taken by value so each component can be moved by ±h and put back. The central difference
// has an error of order h², far below the 1e-6 used in the check.
std::vector<Vec3d> gradient(const InternalCoordinate& c, std::vector<Vec3d> r) {
    constexpr double h = 1e-5;
    std::vector<Vec3d> g(r.size());
    for (std::size_t i = 0; i < r.size(); ++i)
        for (std::size_t k = 0; k < 3; ++k) {
            const double x = r[i][k];
            r[i][k] = x + h;
            const double plus = coordinateValue(c, r);
            r[i][k] = x - h;
            const double minus = coordinateValue(c, r);
            r[i][k] = x;
            // A torsion near 180 degrees jumps by a full turn between the two points.
            const double change = c.family == Family::h ? std::remainder(plus - minus, 2 * 3.14159265358979323846)
                                                        : plus - minus;
            g[i][k] = change / (2 * h);
        }
    return g;
}

// Rows of B: one per coordinate, the s-vectors of equal atoms added.
std::vector<std::vector<double>> bMatrix(const BuiltModel& model) {
    std::vector<std::vector<double>> rows;
    for (const auto& family : model.coordinates.family)
        for (const InternalCoordinate& c : family) {
            // Component k of atom i sits in column 3i + k, so a row has 3n entries.
            std::vector<double> row(3 * model.r.size(), 0.0);
            const auto s = sVectors(c, model.r);
            for (std::size_t t = 0; t < c.atoms.size(); ++t)
                for (std::size_t k = 0; k < 3; ++k) row[3 * static_cast<std::size_t>(c.atoms[t]) + k] += s[t][k];
            rows.push_back(row);
        }
    return rows;
}

// The rank is found by Gauss–Jordan elimination with partial pivoting on a copy. A column whose
// largest remaining entry is below 1e-8 is taken as dependent and skipped. An empty matrix has
// rank 0.
int rank(std::vector<std::vector<double>> a) {
    int rank = 0;
    const std::size_t cols = a.empty() ? 0 : a[0].size();
    for (std::size_t col = 0; col < cols && static_cast<std::size_t>(rank) < a.size(); ++col) {
        std::size_t pivot = static_cast<std::size_t>(rank);
        for (std::size_t i = pivot; i < a.size(); ++i)
            if (std::fabs(a[i][col]) > std::fabs(a[pivot][col])) pivot = i;
        if (std::fabs(a[pivot][col]) < 1e-8) continue;
        std::swap(a[pivot], a[static_cast<std::size_t>(rank)]);
        const auto& p = a[static_cast<std::size_t>(rank)];
        // Every other row is cleared, above as well as below, so a later pivot search only sees
        // rows at or past rank.
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (i == static_cast<std::size_t>(rank)) continue;
            const double f = a[i][col] / p[col];
            for (std::size_t j = col; j < cols; ++j) a[i][j] -= f * p[j];
        }
        ++rank;
    }
    return rank;
}

// GoogleTest finds PrintTo and prints a parameter by its name.
void PrintTo(const TestMolecule& m, std::ostream* os) { *os << m.name; }

class Molecule : public ::testing::TestWithParam<TestMolecule> {};

TEST_P(Molecule, SVectorsAreTheGradientOfEveryCoordinate) {
    const BuiltModel model = build(GetParam());
    for (const auto& family : model.coordinates.family)
        for (const InternalCoordinate& c : family) {
            const auto s = sVectors(c, model.r);
            // An atom can appear more than once in c.atoms, so its s-vectors are added before
            // being compared with the numeric gradient.
            std::vector<Vec3d> summed(model.r.size(), Vec3d{});
            for (std::size_t t = 0; t < c.atoms.size(); ++t)
                summed[static_cast<std::size_t>(c.atoms[t])] = summed[static_cast<std::size_t>(c.atoms[t])] + s[t];
            const auto g = gradient(c, model.r);
            for (std::size_t i = 0; i < g.size(); ++i)
                for (std::size_t k = 0; k < 3; ++k)
                    ASSERT_NEAR(summed[i][k], g[i][k], 1e-6)
                        << "family " << static_cast<int>(c.family) << " atoms " << c.atoms[0] + 1 << " "
                        << c.atoms[1] + 1 << ", atom " << i + 1 << " component " << k;
        }
}

TEST_P(Molecule, HalvesOfATorsionEachMoveAlongTheirPlaneNormalAndSumToZero) {
    const BuiltModel model = build(GetParam());
    // A torsion has six atoms: atoms 0–2 form one half and 3–5 the other. Each s-vector must be
    // parallel to its half's plane normal, and each half's three s-vectors must sum to zero.
    for (const InternalCoordinate& c : model.coordinates.family[4]) {
        const auto s = sVectors(c, model.r);
        for (std::size_t half = 0; half < 2; ++half) {
            const Vec3d& p1 = model.r[static_cast<std::size_t>(c.atoms[3 * half])];
            const Vec3d& p2 = model.r[static_cast<std::size_t>(c.atoms[3 * half + 1])];
            const Vec3d& p3 = model.r[static_cast<std::size_t>(c.atoms[3 * half + 2])];
            const Vec3d normal = unit(cross(p2 - p1, p3 - p2));
            Vec3d sum{};
            for (std::size_t t = 0; t < 3; ++t) {
                sum = sum + s[3 * half + t];
                EXPECT_NEAR(norm(cross(s[3 * half + t], normal)), 0.0, 1e-9);
            }
            EXPECT_NEAR(norm(sum), 0.0, 1e-9);
        }
    }
}

TEST_P(Molecule, CoordinatesSpanEveryInternalMotion) {
    const TestMolecule& m = GetParam();
    const BuiltModel model = build(m);
    const int n = static_cast<int>(m.r.size());
    // Water has 3 atoms and so rank 3. Carbon dioxide, being linear, has rank 4.
    EXPECT_EQ(rank(bMatrix(model)), 3 * n - (m.linear ? 5 : 6));
}

TEST_P(Molecule, GroupAndCountsPerFamily) {
    const TestMolecule& m = GetParam();
    const BuiltModel model = build(m);
    EXPECT_EQ(model.symmetry.group, m.group);
    std::array<int, 5> counts{};
    // Families are indexed in the order q a g r h, the same order as TestMolecule::counts.
    for (int f = 0; f < 5; ++f) counts[static_cast<std::size_t>(f)] = static_cast<int>(model.coordinates.family[static_cast<std::size_t>(f)].size());
    EXPECT_EQ(counts, m.counts);
}

// Every operation of the group carries every coordinate onto a coordinate of
// the set (same family and atoms, direction parallel or reversed), as the
// analyzer requires; a planar centre's wags count as one.
TEST_P(Molecule, SetIsClosedUnderTheGroup) {
    const BuiltModel model = build(GetParam());
    // Every listed molecule must have more than the identity, so the loop below tests real
    // operations.
    ASSERT_GT(model.symmetry.ops.size(), 1u);
    // Atom orders are brought to one form so that an image listed backwards still matches. Wags
    // are fully sorted, stretches, angles and linear bends have their ends ordered, and a torsion
    // is reversed whole when its first atom exceeds its last.
    const auto atomKey = [&](const InternalCoordinate& c) {
        std::vector<int> a = c.atoms;
        if (c.family == Family::r) std::sort(a.begin(), a.end());
        if (c.family == Family::q || c.family == Family::a || c.family == Family::g)
            if (a.front() > a.back()) std::swap(a.front(), a.back());
        if (c.family == Family::h && a[0] > a[5]) a = {a[5], a[4], a[3], a[2], a[1], a[0]};
        return a;
    };
    for (const auto& family : model.coordinates.family)
        for (const InternalCoordinate& c : family)
            for (const SymOp& op : model.symmetry.ops) {
                InternalCoordinate img = c;
                // op.perm maps each atom to the atom its image lands on.
                for (int& x : img.atoms) x = op.perm[static_cast<std::size_t>(x)];
                const Vec3d dir = op.R * c.direction;
                const bool found = std::any_of(family.begin(), family.end(), [&](const InternalCoordinate& d) {
                    return atomKey(d) == atomKey(img) &&
                           (c.family != Family::g || std::fabs(std::fabs(dot(d.direction, dir)) - 1.0) < 1e-6);
                });
                EXPECT_TRUE(found) << "family " << static_cast<int>(c.family) << " coordinate on atoms "
                                   << c.atoms[0] + 1 << " " << c.atoms[1] + 1;
            }
}

// Characters that are not letters or digits become '_', so "carbon dioxide" gives carbon_dioxide
// and "2-butyne" gives 2_butyne, as GoogleTest parameter names allow.
std::string nameOf(const ::testing::TestParamInfo<TestMolecule>& info) {
    std::string s;
    for (char c : info.param.name) s += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return s;
}

INSTANTIATE_TEST_SUITE_P(Molecules, Molecule, ::testing::ValuesIn(molecules()), nameOf);

}  // namespace
