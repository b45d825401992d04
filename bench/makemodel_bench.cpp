// MakeModel benchmark: hydrogen-terminated graphene flakes (D6h) of 252,
// 1,092 and 4,212 atoms (6, 13 and 26 rings from the centre). Times the whole
// model building (point group, symmetrization, bonds, internal coordinates
// with their s-vectors, file contents) and prints seconds, coordinates written
// and the growth of the time against the growth of the coordinate count
// between sizes. Up to the
// 1,092-atom flake the time grows as the coordinate count; beyond it the
// point-group determination, which tests each operation on all pairs of atoms
// (as Orvane does), starts to dominate.
//
// Usage: makemodel_bench [--repeat R]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench/graphene_flake.h"
#include "makemodel/model_builder.h"

namespace {

using namespace qv::mm;

ModelInput inputOf(const Geometry& g) {
    ModelInput in;
    for (const Atom& a : g.atoms) {
        in.mass.push_back(a.mass);
        in.r.push_back({a.r[0], a.r[1], a.r[2]});
        in.covalentRadii.push_back(findElement(a.Z)->covalentRadius);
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
    for (int rings : {6, 13, 26}) {
        const ModelInput in = inputOf(qv::bench::grapheneFlake(rings));
        double best = 1e300;
        BuiltModel model;
        for (int k = 0; k < repeat; ++k) {
            const auto start = std::chrono::steady_clock::now();
            model = buildModel(in, {});
            const std::chrono::duration<double> t = std::chrono::steady_clock::now() - start;
            best = std::min(best, t.count());
        }
        const double coords = model.coordinates.total();
        std::printf("n=%-6d %8zu %8s %12.0f %10.3f %14.2f\n", rings, in.r.size(), model.symmetry.group.c_str(),
                    coords, best, 1e6 * best / coords);
        if (model.symmetry.group != "D6h") status = 1;
        if (lastCoords > 0)
            std::printf("         growth: coordinates x%.2f, time x%.2f\n", coords / lastCoords, best / lastSeconds);
        lastSeconds = best, lastCoords = coords;
    }
    return status;
}
