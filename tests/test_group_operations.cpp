// The whole point group of every test model against the operations listed in
// its expected.json (made from the geometry by an independent analyzer): the
// same matrices in the input frame with the same atom permutations, and every
// element's kind, axis and angle consistent with its matrix.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "analyzer/group_operations.h"
#include "tests/support/real_model_check.h"

namespace {

namespace fs = std::filesystem;

// Floats, the types moleculeGroup takes.
struct ModelAtoms {
    std::vector<float> masses;
    std::vector<qv::Vec3> coords;
};

ModelAtoms readAtoms(const fs::path& dir) {
    ModelAtoms atoms;
    for (double m : rmc::readReals(dir / "AtomMasses.txt")) atoms.masses.push_back(static_cast<float>(m));
    const std::vector<double> xyz = rmc::readReals(dir / "AtomCoords.txt");
    // Coordinates are read in whole triples, so one or two trailing values are dropped.
    for (std::size_t i = 0; i + 2 < xyz.size(); i += 3)
        atoms.coords.push_back({static_cast<float>(xyz[i]), static_cast<float>(xyz[i + 1]), static_cast<float>(xyz[i + 2])});
    return atoms;
}

// The largest absolute entry difference, compared against the 2e-3 matching tolerance.
double maxDiff(const qv::Mat3d& a, const std::vector<std::vector<double>>& b) {
    double d = 0.0;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) d = std::max(d, std::fabs(a[i][j] - b[i][j]));
    return d;
}

qv::Mat3d rebuilt(const qv::GroupOperation& op) {
    // From kind, axis, n and k alone.
    const double pi = std::acos(-1.0);
    const qv::Vec3d u = op.axis;
    // The rotation angle is 2π·power/order. For example, order 4 and power 1 give π/2; order 0
    // gives angle 0, so R becomes the identity.
    const double angle = op.order > 0 ? 2.0 * pi * op.power / op.order : 0.0;
    const double c = std::cos(angle), s = std::sin(angle), t = 1.0 - c;
    qv::Mat3d R = {{{t * u[0] * u[0] + c, t * u[0] * u[1] - s * u[2], t * u[0] * u[2] + s * u[1]},
                    {t * u[0] * u[1] + s * u[2], t * u[1] * u[1] + c, t * u[1] * u[2] - s * u[0]},
                    {t * u[0] * u[2] - s * u[1], t * u[1] * u[2] + s * u[0], t * u[2] * u[2] + c}}};
    // S is the reflection I − 2uuᵀ through the plane normal to u, which is a reflection only if
    // the axis has unit length.
    qv::Mat3d S = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) S[i][j] -= 2.0 * u[i] * u[j];
    switch (op.kind) {
        case qv::OperationKind::Identity: return {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
        case qv::OperationKind::Inversion: return {{{-1, 0, 0}, {0, -1, 0}, {0, 0, -1}}};
        case qv::OperationKind::Rotation: return R;
        case qv::OperationKind::Reflection: return S;
        // An improper rotation is the rotation followed by the reflection through its
        // perpendicular plane.
        case qv::OperationKind::ImproperRotation: return qv::multiply(S, R);
    }
    return {};
}

TEST(GroupOperations, EveryModelGivesTheIndependentGroup) {
    const fs::path models = fs::path(QV_TEST_DATA_DIR) / "models";
    int checked = 0;
    for (const auto& entry : fs::directory_iterator(models)) {
        if (!entry.is_directory()) continue;
        const fs::path dir = entry.path();
        const std::string name = dir.filename().string();
        std::ifstream in(dir / "expected.json");
        const nlohmann::json expected = nlohmann::json::parse(in);
        const ModelAtoms atoms = readAtoms(dir);
        const qv::GroupResult result = qv::moleculeGroup(atoms.masses, atoms.coords);
        // ASSERT ends the whole test at the first model without a group, and the dereference below
        // relies on it.
        ASSERT_EQ(result.status, qv::GroupStatus::Found) << name;
        const qv::MoleculeGroup& group = *result.group;
        EXPECT_EQ(group.name, expected["group"].get<std::string>()) << name;
        // Only the two infinite groups count as linear.
        EXPECT_EQ(group.linear, group.name == "C*v" || group.name == "D*h") << name;
        ++checked;

        // Every element: orthogonal, rebuilt from kind, axis and angle, a
        // permutation that carries each atom onto an atom of its mass.
        for (const qv::GroupOperation& op : group.operations) {
            const qv::Mat3d m = rebuilt(op);
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j) EXPECT_NEAR(op.matrix[i][j], m[i][j], 1e-6) << name;
            ASSERT_EQ(op.image.size(), atoms.masses.size()) << name;
            for (std::size_t a = 0; a < op.image.size(); ++a) {
                // Positions are taken relative to the centre of mass. The operated atom must land
                // within 2e-3 of its image atom.
                const qv::Vec3d r = {atoms.coords[a][0] - group.centreOfMass[0], atoms.coords[a][1] - group.centreOfMass[1],
                                     atoms.coords[a][2] - group.centreOfMass[2]};
                const qv::Vec3d p = qv::applyTo(op.matrix, r);
                const auto& q = atoms.coords[static_cast<std::size_t>(op.image[a])];
                for (int k = 0; k < 3; ++k) EXPECT_NEAR(p[k], q[k] - group.centreOfMass[k], 2e-3) << name;
                // Masses are compared exactly, so an operation may only exchange atoms of
                // identical mass.
                EXPECT_EQ(atoms.masses[a], atoms.masses[static_cast<std::size_t>(op.image[a])]) << name;
            }
        }
        EXPECT_EQ(group.operations.front().kind, qv::OperationKind::Identity) << name;

        if (group.linear) {
            // Linear groups are checked only by the size of their finite list, 16 for D*h and 8
            // for C*v, not against the expected operations.
            EXPECT_EQ(group.operations.size(), group.name == "D*h" ? 16u : 8u) << name;
            continue;
        }
        // The same elements as the independent list, with the same permutations.
        const auto& ops = expected["ops"];
        // Equal counts together with every expected matrix being found make the two lists match
        // one for one, as long as no two operations match the same matrix.
        ASSERT_EQ(group.operations.size(), ops.size()) << name;
        for (const auto& e : ops) {
            const auto matrix = e["matrix"].get<std::vector<std::vector<double>>>();
            const auto perm = e["atom_perm"].get<std::vector<int>>();
            bool found = false;
            for (const qv::GroupOperation& op : group.operations) {
                if (maxDiff(op.matrix, matrix) > 2e-3) continue;
                found = true;
                // atom_perm is 1-based and image is 0-based. Every operation within tolerance of
                // the matrix is checked, not just the first.
                for (std::size_t a = 0; a < perm.size(); ++a) EXPECT_EQ(op.image[a] + 1, perm[a]) << name;
            }
            EXPECT_TRUE(found) << name << " " << e["name"].get<std::string>();
        }
    }
    // At least 40 models must be checked, so an empty or misplaced data directory cannot pass.
    EXPECT_GE(checked, 40);
}

TEST(GroupOperations, RefusesInputThatDescribesNoAtoms) {
    // The cases are no atoms, masses without coordinates, a negative mass and a single zero mass.
    // Each must give NoAtoms rather than a group.
    const std::vector<std::pair<std::vector<float>, std::vector<qv::Vec3>>> cases = {
        {{}, {}},
        {{1.0f}, {}},
        {{1.0f, -2.0f}, {{0, 0, 0}, {1, 0, 0}}},
        {{0.0f}, {{0, 0, 0}}},
    };
    for (const auto& [masses, coords] : cases)
        EXPECT_EQ(qv::moleculeGroup(masses, coords).status, qv::GroupStatus::NoAtoms);
}

}  // namespace
