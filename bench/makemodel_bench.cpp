// MakeModel benchmark: hydrogen-terminated graphene flakes (D6h) of about 250,
// 1,000 and 4,000 atoms. Times the whole model building (point group,
// symmetrization, bonds, internal coordinates with their s-vectors, file
// contents) and prints seconds, coordinates written and the growth of the
// time against the growth of the coordinate count between sizes.
//
// Usage: makemodel_bench [--repeat R]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "makemodel/model_builder.h"

namespace {

using namespace qv::mm;

constexpr double kCC = 1.42, kCH = 1.09;

// Carbon atoms of the honeycomb within `radius` of a ring centre, without
// atoms that would keep a single carbon neighbour, and a hydrogen on each
// carbon with two.
ModelInput flake(double radius) {
    std::vector<Vec3d> carbons;
    const double a = kCC * std::sqrt(3.0);
    const Vec3d a1 = {a, 0, 0}, a2 = {a / 2, a * std::sqrt(3.0) / 2, 0};
    const int n = static_cast<int>(radius / a) + 3;
    for (int i = -2 * n; i <= 2 * n; ++i)
        for (int j = -2 * n; j <= 2 * n; ++j)
            for (int s : {0, 1}) {
                // The two atoms of the cell sit at the ring's corners (angles 30 and 90 degrees).
                const double angle = (s == 0 ? 30.0 : 90.0) * 3.14159265358979323846 / 180.0;
                const Vec3d p = (double(i) * a1) + (double(j) * a2) + Vec3d{kCC * std::cos(angle), kCC * std::sin(angle), 0};
                if (norm(p) <= radius) carbons.push_back(p);
            }
    auto neighbours = [&](std::size_t i) {
        int k = 0;
        for (std::size_t j = 0; j < carbons.size(); ++j)
            if (j != i && distance(carbons[i], carbons[j]) < 1.1 * kCC) ++k;
        return k;
    };
    for (bool removed = true; removed;) {
        removed = false;
        std::vector<Vec3d> kept;
        for (std::size_t i = 0; i < carbons.size(); ++i)
            if (neighbours(i) >= 2) kept.push_back(carbons[i]);
            else removed = true;
        carbons = kept;
    }
    ModelInput in;
    for (const Vec3d& c : carbons) in.mass.push_back(12.0), in.r.push_back(c), in.covalentRadii.push_back(0.76);
    for (std::size_t i = 0; i < carbons.size(); ++i) {
        if (neighbours(i) != 2) continue;
        Vec3d out{};
        for (std::size_t j = 0; j < carbons.size(); ++j)
            if (j != i && distance(carbons[i], carbons[j]) < 1.1 * kCC) out = out + (carbons[i] - carbons[j]);
        in.mass.push_back(1.007825), in.r.push_back(carbons[i] + kCH * unit(out)), in.covalentRadii.push_back(0.31);
    }
    return in;
}

}  // namespace

int main(int argc, char** argv) {
    int repeat = 1;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--repeat") == 0 && i + 1 < argc) repeat = std::max(1, std::atoi(argv[++i]));
    std::printf("%-8s %8s %8s %12s %10s %14s\n", "flake", "atoms", "group", "coordinates", "seconds", "us/coordinate");
    double lastSeconds = 0.0, lastCoords = 0.0;
    int status = 0;
    for (double radius : {8.0, 16.0, 32.0, 64.0}) {
        const ModelInput in = flake(radius);
        double best = 1e300;
        BuiltModel model;
        for (int k = 0; k < repeat; ++k) {
            const auto start = std::chrono::steady_clock::now();
            model = buildModel(in, {});
            const std::chrono::duration<double> t = std::chrono::steady_clock::now() - start;
            best = std::min(best, t.count());
        }
        const double coords = model.coordinates.total();
        std::printf("r=%-6.0f %8zu %8s %12.0f %10.3f %14.2f\n", radius, in.r.size(), model.symmetry.group.c_str(),
                    coords, best, 1e6 * best / coords);
        if (model.symmetry.group != "D6h") status = 1;
        if (lastCoords > 0)
            std::printf("         growth: coordinates x%.2f, time x%.2f\n", coords / lastCoords, best / lastSeconds);
        lastSeconds = best, lastCoords = coords;
    }
    return status;
}
