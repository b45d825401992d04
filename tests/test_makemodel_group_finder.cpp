// The noise-tolerant group finder on its own: every geometry of the XYZ
// fixtures keeps its group under noise and loses it to a real distortion, the
// symmetrized geometry is exact, and the displacement ignores a turn of the
// frame.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "makemodel/elements.h"
#include "makemodel/group_finder.h"
#include "makemodel/xyz_reader.h"

namespace {

namespace fs = std::filesystem;
using namespace qv::mm;

struct Input {
    std::string name;
    std::vector<Vec3d> r;
    std::vector<double> mass;
};

std::vector<Input> fixtures() {
    std::vector<Input> out;
    for (const auto& entry : fs::directory_iterator(fs::path(QV_TEST_DATA_DIR) / "xyz")) {
        if (entry.path().extension() != ".xyz" || entry.path().stem() == "C60") continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        const Geometry g = readXyz(text.str(), entry.path().filename().string());
        Input x{entry.path().stem().string(), {}, {}};
        for (const Atom& a : g.atoms) x.r.push_back({a.r[0], a.r[1], a.r[2]}), x.mass.push_back(a.mass);
        out.push_back(std::move(x));
    }
    return out;
}

// Largest distance of an atom's image from its partner over all operations.
double worstImage(const FoundGroup& f) {
    double worst = 0.0;
    for (const SymOp& op : f.ops)
        for (std::size_t i = 0; i < f.r.size(); ++i)
            worst = std::fmax(worst, distance(op.R * (f.r[i] - f.centre),
                                              f.r[static_cast<std::size_t>(op.perm[i])] - f.centre));
    return worst;
}

TEST(GroupFinder, NoiseKeepsTheGroupAndTheResultIsExact) {
    std::mt19937 gen(7);
    for (const Input& x : fixtures()) {
        const FoundGroup exact = findGroup(x.r, x.mass, kDefaultTolerance);
        for (double sigma : {1e-4, 1e-3, 3e-3, 1e-2}) {
            SCOPED_TRACE(x.name + " sigma " + std::to_string(sigma));
            std::normal_distribution<double> noise(0.0, sigma);
            std::vector<Vec3d> r = x.r;
            for (Vec3d& p : r)
                for (double& c : p) c += noise(gen);
            const FoundGroup f = findGroup(r, x.mass, kDefaultTolerance);
            EXPECT_EQ(f.ops.size(), exact.ops.size());
            EXPECT_EQ(f.linear, exact.linear);
            EXPECT_LT(worstImage(f), 1e-8);
            // The noise, and any distortion within the tolerance the geometry has itself.
            EXPECT_LT(alignedDisplacement(f.r, r), 6.0 * sigma + alignedDisplacement(exact.r, x.r) + 1e-9);
        }
    }
}

// One atom moved 0.6 A in a direction no operation keeps breaks every
// operation that moves it by 0.5 A or more: a lower group remains. (Two or
// three atoms always keep a line or a plane.)
TEST(GroupFinder, ADistortionOfHalfAnAngstromKeepsALowerGroup) {
    for (const Input& x : fixtures()) {
        if (x.r.size() <= 3) continue;
        SCOPED_TRACE(x.name);
        const FoundGroup exact = findGroup(x.r, x.mass, kDefaultTolerance);
        std::vector<Vec3d> r = x.r;
        // The atom farthest from the others' centre, where a move shifts the
        // centre of mass least.
        Vec3d centroid{};
        for (const Vec3d& p : r) centroid = centroid + (1.0 / static_cast<double>(r.size())) * p;
        std::size_t far = 0;
        for (std::size_t i = 1; i < r.size(); ++i)
            if (distance(r[i], centroid) > distance(r[far], centroid)) far = i;
        r[far] = r[far] + 0.6 * unit(Vec3d{0.48, -0.31, 0.82});
        const FoundGroup f = findGroup(r, x.mass, kDefaultTolerance);
        EXPECT_FALSE(f.linear);
        if (!exact.linear && exact.ops.size() > 1) {
            EXPECT_LT(f.ops.size(), exact.ops.size());
        }
        // Nor does twice the tolerance give more than the undistorted group.
        const FoundGroup looser = findGroup(r, x.mass, 2.0 * kDefaultTolerance);
        if (!exact.linear) {
            EXPECT_LE(looser.ops.size(), exact.ops.size());
        }
    }
}

TEST(GroupFinder, DisplacementAfterTheBestRigidAlignment) {
    const std::vector<Vec3d> a = {{0, 0, 0}, {1.2, 0, 0}, {0, 1.5, 0.3}, {0.4, -0.7, 1.1}};
    const double c = std::cos(0.7), s = std::sin(0.7);
    std::vector<Vec3d> turned;
    for (const Vec3d& p : a) turned.push_back(Vec3d{c * p[0] - s * p[1] + 3.0, s * p[0] + c * p[1] - 1.0, p[2] + 2.0});
    EXPECT_LT(alignedDisplacement(turned, a), 1e-12);
    std::vector<Vec3d> moved = turned;
    moved[3] = moved[3] + Vec3d{0, 0, 0.01};
    EXPECT_GT(alignedDisplacement(moved, a), 0.005);
    EXPECT_LT(alignedDisplacement(moved, a), 0.01);
}

}  // namespace
