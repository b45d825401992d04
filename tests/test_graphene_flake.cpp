// The benchmark's graphene flake: the C(6 n^2) H(6 n) formula, every carbon
// with three neighbours at graphite and C-H distances, every hydrogen with one.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>

#include "bench/graphene_flake.h"

namespace {

// For each ring count n the flake must hold 6n² carbons and 6n hydrogens; any atom whose Z is not
// 6 is counted as hydrogen. For example, n = 2 gives 24 carbons and 12 hydrogens.
TEST(GrapheneFlake, FormulaAndBonds) {
    for (int rings : {1, 2, 3, 6}) {
        SCOPED_TRACE(rings);
        const qv::mm::Geometry g = qv::bench::grapheneFlake(rings);
        std::size_t carbons = 0, hydrogens = 0;
        for (const qv::mm::Atom& a : g.atoms) (a.Z == 6 ? carbons : hydrogens) += 1;
        EXPECT_EQ(carbons, static_cast<std::size_t>(6 * rings * rings));
        EXPECT_EQ(hydrogens, static_cast<std::size_t>(6 * rings));
        for (std::size_t n = 0; n < g.atoms.size(); ++n) {
            int cc = 0, ch = 0;
            for (std::size_t m = 0; m < g.atoms.size(); ++m) {
                if (m == n) continue;
                const auto& p = g.atoms[n].r;
                const auto& q = g.atoms[m].r;
                const double d = std::hypot(p[0] - q[0], p[1] - q[1], p[2] - q[2]);
                // No two atoms may be within 1.0 of each other, which rules out duplicated or
                // overlapping positions.
                ASSERT_GT(d, 1.0);
                const bool bothCarbon = g.atoms[n].Z == 6 && g.atoms[m].Z == 6;
                // Only carbon pairs closer than 1.7 count as bonds, and they must be 1.42 apart.
                // Any other pair closer than 1.3 must be 1.084 apart, including a hydrogen pair.
                if (bothCarbon && d < 1.7) {
                    EXPECT_NEAR(d, 1.42, 1e-9);
                    ++cc;
                } else if (!bothCarbon && d < 1.3) {
                    EXPECT_NEAR(d, 1.084, 1e-9);
                    ++ch;
                }
            }
            // A carbon's three neighbours may mix carbons and hydrogens.
            if (g.atoms[n].Z == 6) EXPECT_EQ(cc + ch, 3) << "carbon " << n + 1;
            else EXPECT_EQ(ch, 1) << "hydrogen " << n + 1;
        }
    }
}

TEST(GrapheneFlake, BenchmarkSize) {
    // With 13 rings: 6·169 = 1014 carbons plus 78 hydrogens gives 1092 atoms.
    EXPECT_EQ(qv::bench::grapheneFlake(13).atoms.size(), 1092u);
}

}  // namespace
