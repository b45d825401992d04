#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/cmatrix.h"
#include "common/textrec.h"
#include "kinetic/kinetic_matrix.h"
#include "kinetic/tsus.h"
#include "kinetic_test_util.h"

namespace {

using kt::ScratchDir;

struct Outcome {
    std::string ts;        // what was written
    bool ok = true;
    std::int32_t p = 0, q = 0;
    float s = 0.0f;
};

// The procedure as stated: every pair (p, q >= p) over all symmetry
// coordinates, terms of p outer, RowOff lookups, zeros skipped.
Outcome denseTsus(int N, const std::vector<float>& TU, const qv::CMatrix& c) {
    std::vector<std::int64_t> rowOff(N + 1);
    std::int64_t start = 1;
    for (int i = 1; i <= N; ++i) {
        rowOff[i] = start - i;
        start += N - i + 1;
    }
    Outcome out;
    int blockEnd = 0, first = 1;
    std::int64_t termStart = 1;
    for (int b = 0; b < c.Nblk; ++b) {
        const int nb = c.BlkSize[b];
        blockEnd += nb;
        const int last = first + nb - 1;
        std::vector<float> SBlk;
        for (int p = first; p <= last; ++p) {
            std::int64_t qStart = termStart;
            for (int q = p; q <= c.Nsc; ++q) {
                float s = 0.0f;
                for (std::int64_t k = termStart; k < termStart + c.TermCnt[p - 1]; ++k)
                    for (std::int64_t l = qStart; l < qStart + c.TermCnt[q - 1]; ++l) {
                        const int r = std::min(c.TermIdx[k - 1], c.TermIdx[l - 1]);
                        const int cc = std::max(c.TermIdx[k - 1], c.TermIdx[l - 1]);
                        const float t = TU[rowOff[r] + cc - 1];
                        if (t != 0.0f)
                            s = static_cast<float>(static_cast<double>(c.TermCoef[l - 1]) *
                                                       static_cast<double>(c.TermCoef[k - 1]) * static_cast<double>(t) +
                                                   static_cast<double>(s));
                    }
                if (q <= blockEnd) {
                    SBlk.push_back(s);
                } else if (std::fabs(s) > 0.005f) {
                    out.ok = false;
                    out.p = p;
                    out.q = q;
                    out.s = s;
                    return out;
                }
                qStart += c.TermCnt[q - 1];
            }
            termStart += c.TermCnt[p - 1];
        }
        first += nb;
        qv::FreeRecord rec;
        rec.addAll(std::span<const float>(SBlk));
        out.ts += rec.finish();
    }
    return out;
}

Outcome runTsus(int N, const std::vector<float>& TU, const qv::CMatrix& c, const qv::TuPattern* pattern) {
    Outcome o;
    o.ok = qv::Tsus(1, N, TU, c, [&o](std::string_view s) { o.ts += s; }, pattern);
    return o;
}

qv::CMatrix cmatrix(std::vector<std::int32_t> blk, std::vector<std::int32_t> cnt, std::vector<std::int32_t> idx,
                    std::vector<float> coef) {
    qv::CMatrix c;
    c.Nblk = static_cast<std::int32_t>(blk.size());
    c.Nsc = static_cast<std::int32_t>(cnt.size());
    c.Nterm = static_cast<std::int32_t>(idx.size());
    c.BlkSize = std::move(blk);
    c.TermCnt = std::move(cnt);
    c.TermIdx = std::move(idx);
    c.TermCoef = std::move(coef);
    return c;
}

TEST(Tsus, SameResultAsTheDenseProcedureWithAndWithoutPattern) {
    std::mt19937 rng(777);
    int failures = 0, successes = 0;
    for (int trial = 0; trial < 60; ++trial) {
        ScratchDir dir;  // a failure writes Errors.txt here
        const int NAt = 4 + static_cast<int>(rng() % 20);
        const int N = 1 + static_cast<int>(rng() % 40);
        std::uniform_real_distribution<float> val(-1.0f, 1.0f);
        qv::SparseBMat b;
        b.NAt = NAt;
        for (int i = 0; i < N; ++i) {
            qv::StructureRecord r;
            r.family = static_cast<qv::Family>(rng() % 5);
            r.atomCount = qv::kFamilyAtoms[static_cast<int>(r.family)];
            const int base = static_cast<int>(rng() % NAt);
            for (int t = 0; t < r.atomCount; ++t) {
                r.atoms[t] = 1 + (base + static_cast<int>(rng() % 3)) % NAt;
                for (int x = 0; x < 3; ++x) r.vectors[t][x] = val(rng);
            }
            qv::addStructureRecord(b, r);
        }
        const qv::AtomIncidence inc = qv::atomIncidence(b);
        const std::vector<float> TU = qv::formTU(b, inc, std::vector<float>(NAt, 0.05f));
        // Symmetry coordinates: few terms each, coefficients small in late trials so
        // that some runs pass the coupling check.
        const int Nsc = 1 + static_cast<int>(rng() % (N + 2));
        std::vector<std::int32_t> blk;
        for (int left = Nsc; left > 0;) {
            const int s = 1 + static_cast<int>(rng() % left);
            blk.push_back(s);
            left -= s;
        }
        std::vector<std::int32_t> cnt, idx;
        std::vector<float> coef;
        const float scale = trial % 2 ? 1.0f : 0.02f;
        for (int p = 0; p < Nsc; ++p) {
            const int k = static_cast<int>(rng() % 4);
            cnt.push_back(k);
            for (int t = 0; t < k; ++t) {
                idx.push_back(1 + static_cast<int>(rng() % N));
                coef.push_back(val(rng) * scale);
            }
        }
        const qv::CMatrix c = cmatrix(blk, cnt, idx, coef);
        const Outcome want = denseTsus(N, TU, c);
        const qv::TuPattern pattern{&b, &inc};
        for (const qv::TuPattern* pat : {static_cast<const qv::TuPattern*>(nullptr), &pattern}) {
            std::filesystem::remove(dir.path() / "Errors.txt");
            const Outcome got = runTsus(N, TU, c, pat);
            ASSERT_EQ(got.ok, want.ok) << trial;
            ASSERT_EQ(got.ts, want.ts) << trial;
            if (!want.ok)
                EXPECT_EQ(dir.read("Errors.txt"), qv::formatTsusFailure(1, N, TU, c, want.p, want.q, want.s));
            else
                EXPECT_FALSE(dir.exists("Errors.txt"));
        }
        (want.ok ? successes : failures)++;
    }
    EXPECT_GT(successes, 5);
    EXPECT_GT(failures, 5);
}

TEST(Tsus, BlocksAreWrittenOneWriteEach) {
    ScratchDir dir;
    // T = diag(1, 2, 3); block 1: q1 and .5 q2 + .5 q2, block 2: -q3.
    const std::vector<float> TU = {1.0f, 0.0f, 0.0f, 2.0f, 0.0f, 3.0f};
    const qv::CMatrix c = cmatrix({2, 1}, {1, 2, 1}, {1, 2, 2, 3}, {1.0f, 0.5f, 0.5f, -1.0f});
    const Outcome got = runTsus(3, TU, c, nullptr);
    ASSERT_TRUE(got.ok);
    EXPECT_EQ(got.ts, "        1.000000    0.000000E+00        2.000000\r\n"
                      "        3.000000\r\n");
}

TEST(Tsus, RepeatedInternalCoordinateCountsTwiceAndLowerIndexIsReadAsUpper) {
    ScratchDir dir;
    const std::vector<float> TU = {1.0f, 0.5f, 4.0f};
    // Coordinate 1 = q2 + q2 + q1, each term on its own.
    const qv::CMatrix c = cmatrix({1}, {3}, {2, 2, 1}, {1.0f, 1.0f, 1.0f});
    const Outcome got = runTsus(2, TU, c, nullptr);
    ASSERT_TRUE(got.ok);
    EXPECT_EQ(got.ts, "       19.000000\r\n");  // 4+4+.5 +4+4+.5 +.5+.5+1
}

TEST(Tsus, CouplingOfExactlyTheLimitPassesALargerOneFailsKeepingEarlierBlocks) {
    const float limit = 0.005f;
    const float above = std::nextafter(limit, 1.0f);
    for (const float coupling : {limit, -limit, above}) {
        ScratchDir dir;
        dir.write("Errors.txt", "stale content that is longer than the report will be ........................"
                                "...........................................................................\n");
        // Three blocks q1, q2, q3; q2 and q3 coupled by `coupling`, written as (3, 2).
        const std::vector<float> TU = {1.0f, 0.0f, 0.0f, 2.0f, coupling, 3.0f};
        const qv::CMatrix c = cmatrix({1, 1, 1}, {1, 1, 1}, {1, 3, 2}, {1.0f, 1.0f, 1.0f});
        const Outcome got = runTsus(3, TU, c, nullptr);
        if (coupling != above) {
            EXPECT_TRUE(got.ok);
            EXPECT_EQ(got.ts, "        1.000000\r\n        3.000000\r\n        2.000000\r\n");
            continue;
        }
        EXPECT_FALSE(got.ok);
        EXPECT_EQ(got.ts, "        1.000000\r\n");  // block 1 only
        EXPECT_EQ(dir.read("Errors.txt"),
                  "\r\n"
                  "   ** Error: the  1-th symmetrization is failed,\r\n"
                  "   **          I =   2,\r\n"
                  "   **          J =   3,\r\n"
                  "   **          S =     .0050,\r\n"
                  "\r\n"
                  "   ** Details:\r\n"
                  "   ** S = 0.0 + Sum(CikCjl*TU(k,l))\r\n"
                  "\r\n"
                  "      1.0000*       .0050   (TU(k,l) =        .0050   k =    2   l =    3)\r\n");
    }
}

TEST(Tsus, ReportListsEveryTermPairIncludingZeros) {
    const std::vector<float> TU = {1.0f, 0.0f, 0.25f, 1.0f, 0.0f, 1.0f};
    const qv::CMatrix c = cmatrix({1, 1}, {1, 2}, {1, 3, 2}, {0.5f, -2.0f, 1.0f});
    const std::string report = qv::formatTsusFailure(7, 3, TU, c, 1, 2, -0.25f);
    EXPECT_NE(report.find("   ** Error: the  7-th symmetrization is failed,\r\n"), std::string::npos);
    EXPECT_NE(report.find("   **          S =    -.2500,\r\n"), std::string::npos);
    EXPECT_NE(report.find("     -1.0000*       .2500   (TU(k,l) =        .2500   k =    1   l =    3)"),
              std::string::npos);
    EXPECT_NE(report.find("       .5000*       .0000   (TU(k,l) =        .0000   k =    1   l =    2)"),
              std::string::npos);
}

}  // namespace
