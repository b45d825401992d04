// Writes the benchmark's graphene flake as an XYZ file, for the browser test
// of ModelReport on a large model: report_flake_xyz RINGS FILE.
#include <cstdio>
#include <cstdlib>

#include "bench/graphene_flake.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: report_flake_xyz RINGS FILE\n", stderr);
        return 2;
    }
    const qv::mm::Geometry g = qv::bench::grapheneFlake(std::atoi(argv[1]));
    std::FILE* f = std::fopen(argv[2], "w");
    if (f == nullptr) return 1;
    std::fprintf(f, "%zu\n%s\n", g.atoms.size(), g.comment.c_str());
    for (const auto& a : g.atoms)
        std::fprintf(f, "%s %.6f %.6f %.6f\n", a.Z == 1 ? "H" : "C", a.r[0], a.r[1], a.r[2]);
    return std::fclose(f) == 0 ? 0 : 1;
}
