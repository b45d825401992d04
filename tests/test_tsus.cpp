#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/cmatrix.h"
#include "common/textrec.h"
#include "kinetic/kinetic_matrix.h"
#include "kinetic/tsus.h"
#include "kinetic_reference.h"
#include "kinetic_test_util.h"
#include "packed_kinetic.h"

namespace {

using kt::ScratchDir;

// What a run of Tsus left: the blocks handed to the sink, the result and the
// failure report it returned (the text Telmark writes to Errors.txt).
struct Outcome {
    std::string ts;
    bool ok = true;
    std::string report;
};

Outcome runTsus(int N, const std::vector<float>& TU, const qv::CMatrix& c) {
    Outcome o;
    const qv::TsusOutcome r = kt::tsusPacked(1, N, TU, c, [&o](std::string_view s) { o.ts += s; });
    o.ok = r.ok;
    o.report = r.report;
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

// Tsus on TU formed from `b` (sparse, as Telmark holds it) must leave what
// the dense procedure leaves on the same elements, the packed triangle `TU`:
// the result, every block written and the failure report, which it returns
// to the main flow instead of writing a file.
void expectAsDense(const ScratchDir& dir, const qv::SparseBMat& b, const std::vector<float>& recip, int N,
                   const std::vector<float>& TU, const qv::CMatrix& c, const kt::DenseTsus& want) {
    const qv::SparseTU sparse = qv::formSparseTU(b, qv::atomIncidence(b), recip);
    Outcome got;
    const qv::TsusOutcome r = qv::Tsus(1, sparse, c, [&got](std::string_view s) { got.ts += s; });
    ASSERT_EQ(r.ok, want.ok);
    ASSERT_EQ(got.ts, want.ts);
    EXPECT_FALSE(dir.exists("Errors.txt"));
    if (want.ok)
        EXPECT_EQ(r.report, "");
    else
        EXPECT_EQ(r.report, kt::tsusFailurePacked(1, N, TU, c, want.p, want.q, want.s));
}

TEST(Tsus, SameResultAsTheDenseProcedure) {
    std::mt19937 rng(777);
    int failures = 0, successes = 0;
    for (int trial = 0; trial < 60; ++trial) {
        SCOPED_TRACE(trial);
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
        const std::vector<float> recip(NAt, 0.05f);
        const std::vector<float> TU = kt::packedTU(b, qv::atomIncidence(b), recip);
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
        const kt::DenseTsus want = kt::denseTsus(N, TU, c);
        ASSERT_FALSE(want.overflow);
        expectAsDense(dir, b, recip, N, TU, c, want);
        (want.ok ? successes : failures)++;
    }
    EXPECT_GT(successes, 5);
    EXPECT_GT(failures, 5);
}

// ------------------------------------------------ couplings near the limit

// A model whose coordinates share many atoms, so that T is nearly full.
struct Model {
    int NAt = 0, N = 0;
    std::vector<qv::StructureRecord> recs;
    std::vector<float> recip;
    qv::SparseBMat b;
    std::vector<float> TU;  // from the dense procedure
};

Model denseModel(std::mt19937& rng) {
    Model m;
    m.NAt = 5 + static_cast<int>(rng() % 6);
    m.N = 14 + static_cast<int>(rng() % 14);
    std::uniform_real_distribution<float> val(-1.0f, 1.0f), mass(1.0f, 40.0f);
    for (int a = 0; a < m.NAt; ++a) m.recip.push_back(static_cast<float>(1.088 / static_cast<double>(mass(rng))));
    m.b.NAt = m.NAt;
    for (int i = 0; i < m.N; ++i) {
        qv::StructureRecord r;
        r.family = static_cast<qv::Family>(rng() % 5);
        r.atomCount = qv::kFamilyAtoms[static_cast<int>(r.family)];
        const int base = static_cast<int>(rng() % m.NAt);
        for (int t = 0; t < r.atomCount; ++t) {
            r.atoms[t] = 1 + (base + static_cast<int>(rng() % 4)) % m.NAt;
            for (int x = 0; x < 3; ++x) r.vectors[t][x] = rng() % 8 == 0 ? 0.0f : val(rng);
        }
        m.recs.push_back(r);
        qv::addStructureRecord(m.b, r);
    }
    m.TU = kt::denseTU(m.N, m.NAt, m.recs, m.recip);
    return m;
}

// Three blocks of one to three symmetry coordinates of `terms` terms each;
// with `cancel` > 0, a pair of terms with opposite coefficients up to `cancel`
// times the others follows every third term; with `zeros`, every fourth
// coefficient is +0 or -0.
qv::CMatrix nearLimitC(std::mt19937& rng, int N, int terms, float cancel, bool zeros) {
    std::uniform_real_distribution<float> val(-1.0f, 1.0f);
    qv::CMatrix c;
    for (int blk = 0; blk < 3; ++blk) c.BlkSize.push_back(1 + static_cast<int>(rng() % 3));
    c.Nblk = 3;
    c.Nsc = c.BlkSize[0] + c.BlkSize[1] + c.BlkSize[2];
    for (int p = 0; p < c.Nsc; ++p) {
        const std::size_t before = c.TermIdx.size();
        for (int t = 0; t < terms; ++t) {
            float v = val(rng);
            if (zeros && t % 4 == 3) v = t % 8 == 3 ? 0.0f : -0.0f;
            c.TermIdx.push_back(1 + static_cast<int>(rng() % N));
            c.TermCoef.push_back(v);
            if (cancel > 0.0f && t % 3 == 1) {
                const float w = cancel * val(rng);
                const int at = 1 + static_cast<int>(rng() % N);
                c.TermIdx.insert(c.TermIdx.end(), {at, at});
                c.TermCoef.insert(c.TermCoef.end(), {w, -w});
            }
        }
        c.TermCnt.push_back(static_cast<std::int32_t>(c.TermIdx.size() - before));
    }
    c.Nterm = static_cast<std::int32_t>(c.TermIdx.size());
    return c;
}

// S(p, q) (1-based) in double precision, to build the cases.
double exactElement(const Model& m, const qv::CMatrix& c, int p, int q) {
    const std::vector<std::int64_t> start = kt::termStarts(c);
    double s = 0.0;
    for (std::int64_t k = start[p - 1]; k < start[p]; ++k)
        for (std::int64_t l = start[q - 1]; l < start[q]; ++l) {
            const int r = std::min(c.TermIdx[k - 1], c.TermIdx[l - 1]) - 1;
            const int col = std::max(c.TermIdx[k - 1], c.TermIdx[l - 1]) - 1;
            s += static_cast<double>(c.TermCoef[k - 1]) * static_cast<double>(c.TermCoef[l - 1]) *
                 static_cast<double>(m.TU[static_cast<std::size_t>(qv::packedIndex(m.N, r, col))]);
        }
    return s;
}

// S(p, q) as the procedure sums it.
float roundedElement(const Model& m, const qv::CMatrix& c, int p, int q) {
    const std::vector<std::int64_t> start = kt::termStarts(c);
    bool overflow = false;
    return kt::denseElement(m.TU, kt::rowOffsets(m.N), c, p, start[p - 1], q, start[q - 1], overflow);
}

void scaleTerms(qv::CMatrix& c, int p, double f) {
    const std::vector<std::int64_t> start = kt::termStarts(c);
    for (std::int64_t k = start[p - 1]; k < start[p]; ++k)
        c.TermCoef[k - 1] = static_cast<float>(static_cast<double>(c.TermCoef[k - 1]) * f);
}

// Scales the coefficients so that the largest coupling between blocks, (p, q),
// becomes `target` (signed), up to the rounding of the coefficients. Returns
// false when no two blocks couple.
bool scaleLargestCoupling(const Model& m, qv::CMatrix& c, double target, int& p, int& q) {
    std::vector<int> blockOf;
    for (int blk = 0; blk < c.Nblk; ++blk) blockOf.insert(blockOf.end(), c.BlkSize[blk], blk);
    double largest = 0.0;
    for (int i = 1; i <= c.Nsc; ++i)
        for (int j = i + 1; j <= c.Nsc; ++j) {
            const double s = std::fabs(exactElement(m, c, i, j));
            if (blockOf[i - 1] != blockOf[j - 1] && s > largest) {
                largest = s;
                p = i;
                q = j;
            }
        }
    if (largest < 1e-6) return false;
    const double f = std::sqrt(std::fabs(target) / largest);
    for (float& v : c.TermCoef) v = static_cast<float>(static_cast<double>(v) * f);
    scaleTerms(c, q, target / exactElement(m, c, p, q));
    return true;
}

// Appends to q a last term on the coordinate of the last term of p, its
// coefficient chosen so that S(p, q) summed as the procedure sums it is
// exactly `goal`; the new term carries what S(p, q) lacks of it.
bool tuneCoupling(const Model& m, qv::CMatrix& c, int p, int q, float goal) {
    std::vector<std::int64_t> start = kt::termStarts(c);
    const int w = c.TermIdx[start[p] - 2];
    const auto at = c.TermIdx.begin() + (start[q] - 1);
    c.TermIdx.insert(at, w);
    c.TermCoef.insert(c.TermCoef.begin() + (start[q] - 1), 0.0f);
    ++c.TermCnt[q - 1];
    ++c.Nterm;
    start = kt::termStarts(c);
    const std::int64_t last = start[q] - 2;  // 0-based position of the new term
    // dS / d(coefficient) = sum over the terms k of p of C(k) T(k, w).
    double slope = 0.0;
    for (std::int64_t k = start[p - 1]; k < start[p]; ++k) {
        const int r = std::min(c.TermIdx[k - 1], w) - 1, col = std::max(c.TermIdx[k - 1], w) - 1;
        slope += static_cast<double>(c.TermCoef[k - 1]) *
                 static_cast<double>(m.TU[static_cast<std::size_t>(qv::packedIndex(m.N, r, col))]);
    }
    if (std::fabs(slope) < 1e-3) return false;
    float g = static_cast<float>((static_cast<double>(goal) - exactElement(m, c, p, q)) / slope);
    for (int step = 0; step < 5000; ++step) {
        c.TermCoef[last] = g;
        const float s = roundedElement(m, c, p, q);
        if (s == goal) return true;
        const bool up = (s < goal) == (slope > 0.0);
        g = std::nextafter(g, up ? FLT_MAX : -FLT_MAX);
    }
    return false;
}

// The coupling check decides the largest coupling, scaled to the limit in
// exact arithmetic or tuned so that its rounded sum is a given float, as the
// dense procedure decides it: pass or fail, the failing pair and report, and
// the blocks written before. With many terms, cancelling pairs and signed
// zero coefficients, the rounding of the sum matters at the limit, and a
// coupling slightly inside it may be cleared by the rounding bound instead
// of being summed.
TEST(Tsus, CouplingsNearTheLimitAreDecidedAsByTheDenseProcedure) {
    const float limit = qv::kCouplingLimit;
    struct Case {
        const char* name;
        int terms;
        float cancel;
        bool zeros;
        double factor;  // largest coupling 0.005 * factor, sign alternating; 0: 0.004, then tuned to `goal`
        float goal;
    };
    const Case cases[] = {
        {"one term, 1 + 1e-8", 1, 0, false, 1 + 1e-8, 0},
        {"one term, 1 - 1e-8", 1, 0, false, 1 - 1e-8, 0},
        {"one term, 1 + 1e-6", 1, 0, false, 1 + 1e-6, 0},
        {"one term, 1 - 1e-6", 1, 0, false, 1 - 1e-6, 0},
        {"many terms, 1 + 1e-7", 10, 0, false, 1 + 1e-7, 0},
        {"many terms, 1 - 1e-7", 10, 0, false, 1 - 1e-7, 0},
        {"cancelling pairs and zeros, 1 + 1e-8", 10, 4, true, 1 + 1e-8, 0},
        {"cancelling pairs and zeros, 1 - 1e-8", 10, 4, true, 1 - 1e-8, 0},
        {"cancelling pairs and zeros, 1 + 1e-7", 10, 4, true, 1 + 1e-7, 0},
        {"cancelling pairs and zeros, 1 - 1e-7", 10, 4, true, 1 - 1e-7, 0},
        {"cancelling pairs and zeros, 1 + 1e-6", 10, 4, true, 1 + 1e-6, 0},
        {"cancelling pairs and zeros, 1 - 1e-6", 10, 4, true, 1 - 1e-6, 0},
        {"cancelling pairs and zeros, 1 + 1e-5", 10, 4, true, 1 + 1e-5, 0},
        {"cancelling pairs and zeros, 1 - 1e-5", 10, 4, true, 1 - 1e-5, 0},
        {"cancelling pairs and zeros, 1 - 1e-3", 10, 4, true, 1 - 1e-3, 0},
        {"cancelling pairs and zeros, 1 - 1e-2", 10, 4, true, 1 - 1e-2, 0},
        {"large cancelling pairs, 1 + 1e-6", 10, 1000, true, 1 + 1e-6, 0},
        {"large cancelling pairs, 1 - 1e-6", 10, 1000, true, 1 - 1e-6, 0},
        {"large cancelling pairs, 1 - 1e-4", 10, 1000, true, 1 - 1e-4, 0},
        {"large cancelling pairs, 1 - 1e-3", 10, 1000, true, 1 - 1e-3, 0},
        {"one term, exactly the limit", 1, 0, false, 0, limit},
        {"cancelling pairs and zeros, exactly the limit", 10, 4, true, 0, limit},
        {"cancelling pairs and zeros, exactly minus the limit", 10, 4, true, 0, -limit},
        {"cancelling pairs and zeros, one float below the limit", 10, 4, true, 0,
         std::nextafter(limit, 0.0f)},
        {"cancelling pairs and zeros, one float above the limit", 10, 4, true, 0,
         std::nextafter(limit, 1.0f)},
        {"cancelling pairs and zeros, one float above minus the limit", 10, 4, true, 0,
         -std::nextafter(limit, 1.0f)},
    };
    int passes = 0, failures = 0;
    for (const Case& cs : cases) {
        SCOPED_TRACE(cs.name);
        std::mt19937 rng(4242);
        int done = 0;
        for (int attempt = 0; attempt < 60 && done < 6; ++attempt) {
            ScratchDir dir;
            const Model m = denseModel(rng);
            qv::CMatrix c = nearLimitC(rng, m.N, cs.terms, cs.cancel, cs.zeros);
            const double sign = cs.factor == 0 ? (cs.goal < 0 ? -1.0 : 1.0) : (done % 2 ? -1.0 : 1.0);
            const double target = sign * 0.005 * (cs.factor == 0 ? 0.8 : cs.factor);
            int p = 0, q = 0;
            if (!scaleLargestCoupling(m, c, target, p, q)) continue;
            if (cs.factor == 0 && !tuneCoupling(m, c, p, q, cs.goal)) continue;
            const kt::DenseTsus want = kt::denseTsus(m.N, m.TU, c);
            ASSERT_FALSE(want.overflow);
            if (cs.factor == 0) {
                // Only cases where no other coupling decides.
                const bool shouldPass = std::fabs(cs.goal) <= limit;
                if (want.ok != shouldPass) continue;
                if (!shouldPass) {
                    if (want.p != p || want.q != q) continue;
                    EXPECT_EQ(want.s, cs.goal);
                }
            } else if (std::fabs(cs.factor - 1) <= 1e-5 && cs.cancel <= 4.0f) {
                // The construction is at the limit to within the rounding.
                EXPECT_NEAR(roundedElement(m, c, p, q), target, 1e-4 * 0.005) << attempt;
            }
            expectAsDense(dir, m.b, m.recip, m.N, m.TU, c, want);
            if (::testing::Test::HasFatalFailure()) return;
            ++(want.ok ? passes : failures);
            ++done;
        }
        EXPECT_EQ(done, 6);
    }
    EXPECT_GT(passes, 30);
    EXPECT_GT(failures, 30);
}

// Sums whose rounding carries them across the limit: an exact value inside
// it whose rounded sum is above it fails, an exact value above it whose
// rounded sum is within it passes. S(1, 2) = 1 + c0 + m small terms - 1, with
// T(1, 2) = 1: each small term of 0.6 units in the last place of 1 rounds the
// sum up, one of 0.4 rounds it down, moving the result by about
// 0.4 * m * 2^-23, far more than any one step. The terms belong to the column
// coordinate or, in the same order of the sum, to the row coordinate.
TEST(Tsus, CouplingsCarriedAcrossTheLimitByRoundingAreDecidedByTheRoundedSum) {
    struct Case {
        const char* name;
        float small;   // in units of 2^-23
        double exact;  // the exact coupling, 1 + c0 + m * small - 1
        bool fails;
        bool rowTerms;  // the terms on coordinate 1 instead of 2
    };
    const Case cases[] = {
        {"rounded up over the limit", 0.6f, 0.004995, true, false},
        {"rounded up, minus", 0.6f, -0.004995, true, false},
        {"rounded down under the limit", 0.4f, 0.005003, false, false},
        {"rounded down, minus", 0.4f, -0.005003, false, false},
        {"rounded up, still inside", 0.6f, 0.004990, false, false},
        {"row terms rounded up over the limit", 0.6f, 0.004995, true, true},
        {"row terms rounded down under the limit", 0.4f, -0.005003, false, true},
    };
    for (const Case& cs : cases) {
        SCOPED_TRACE(cs.name);
        ScratchDir dir;
        const float sign = cs.exact < 0 ? -1.0f : 1.0f;
        const int m = 120;
        const float small = sign * cs.small * std::ldexp(1.0f, -23);
        const float c0 = static_cast<float>(cs.exact - m * static_cast<double>(small));
        std::vector<float> terms = {sign, c0};
        terms.insert(terms.end(), m, small);
        terms.push_back(-sign);
        std::vector<std::int32_t> idx(terms.size(), cs.rowTerms ? 1 : 2);
        const std::int32_t n = static_cast<std::int32_t>(terms.size());
        if (cs.rowTerms) {
            idx.push_back(2);
            terms.push_back(1.0f);
        } else {
            idx.insert(idx.begin(), 1);
            terms.insert(terms.begin(), 1.0f);
        }
        const qv::CMatrix c =
            cmatrix({1, 1}, cs.rowTerms ? std::vector<std::int32_t>{n, 1} : std::vector<std::int32_t>{1, n}, idx, terms);
        // Coordinates 1 and 2 share atom 1 with unit s-vectors: T(1, 2) = 1.
        Model model;
        model.NAt = 3;
        model.N = 2;
        model.recip = {1.0f, 1.0f, 1.0f};
        model.b.NAt = 3;
        for (int other : {2, 3}) {
            qv::StructureRecord r;
            r.family = qv::Family::q;
            r.atomCount = 2;
            r.atoms = {1, other};
            r.vectors[0] = {1.0f, 0.0f, 0.0f};
            model.recs.push_back(r);
            qv::addStructureRecord(model.b, r);
        }
        model.TU = kt::denseTU(2, 3, model.recs, model.recip);
        ASSERT_EQ(model.TU, (std::vector<float>{1.0f, 1.0f, 1.0f}));
        EXPECT_NEAR(exactElement(model, c, 1, 2), cs.exact, 1e-9);
        const kt::DenseTsus want = kt::denseTsus(2, model.TU, c);
        ASSERT_EQ(want.ok, !cs.fails);
        EXPECT_GT(std::fabs(roundedElement(model, c, 1, 2) - cs.exact), 4e-6);
        expectAsDense(dir, model.b, model.recip, 2, model.TU, c, want);
    }
}

// A step whose sum leaves the single-precision range ends Tsus with the
// failure, wherever it happens; the blocks completed before it have been
// written. A coupling whose terms cancel exactly still overflows when a
// partial sum does.
TEST(Tsus, SumsBeyondSinglePrecisionFailCleanly) {
    const float big = 2.0e38f;
    struct Case {
        const char* name;
        std::vector<float> TU;  // 3 x 3
        qv::CMatrix c;
    };
    const Case cases[] = {
        {"in-block element of block 2", {1.0f, 0.0f, 0.0f, 2.0f, 0.0f, 1.0f},
         cmatrix({1, 1, 1}, {1, 1, 1}, {1, 2, 3}, {1.0f, 1.0e20f, 1.0f})},
        {"coupling", {1.0f, 0.0f, 0.0f, 1.0f, 4.0f, 1.0f},
         cmatrix({1, 1, 1}, {1, 1, 1}, {1, 2, 3}, {1.0f, 1.0e19f, 1.0e19f})},
        {"coupling whose terms cancel", {1.0f, 0.0f, 0.0f, 1.0f, big, 1.0f},
         cmatrix({1, 1, 1}, {1, 1, 4}, {1, 2, 3, 3, 3, 3}, {1.0f, 1.0f, 1.0f, 1.0f, -1.0f, -1.0f})},
    };
    for (const Case& cs : cases) {
        SCOPED_TRACE(cs.name);
        ScratchDir dir;
        const kt::DenseTsus want = kt::denseTsus(3, cs.TU, cs.c);
        ASSERT_TRUE(want.overflow);
        std::string ts;
        kt::expectFailure([&] { kt::tsusPacked(1, 3, cs.TU, cs.c, [&ts](std::string_view s) { ts += s; }); },
                          "Error in symmetrized kinetic matrix: value out of range");
        EXPECT_EQ(ts, want.ts);
        EXPECT_EQ(ts, "        1.000000\r\n");
        EXPECT_FALSE(dir.exists("Errors.txt"));
    }
}

TEST(Tsus, BlocksAreWrittenOneWriteEach) {
    ScratchDir dir;
    // T = diag(1, 2, 3); block 1: q1 and .5 q2 + .5 q2, block 2: -q3.
    const std::vector<float> TU = {1.0f, 0.0f, 0.0f, 2.0f, 0.0f, 3.0f};
    const qv::CMatrix c = cmatrix({2, 1}, {1, 2, 1}, {1, 2, 2, 3}, {1.0f, 0.5f, 0.5f, -1.0f});
    const Outcome got = runTsus(3, TU, c);
    ASSERT_TRUE(got.ok);
    EXPECT_EQ(got.ts, "        1.000000    0.000000E+00        2.000000\r\n"
                      "        3.000000\r\n");
}

TEST(Tsus, RepeatedInternalCoordinateCountsTwiceAndLowerIndexIsReadAsUpper) {
    ScratchDir dir;
    const std::vector<float> TU = {1.0f, 0.5f, 4.0f};
    // Coordinate 1 = q2 + q2 + q1, each term on its own.
    const qv::CMatrix c = cmatrix({1}, {3}, {2, 2, 1}, {1.0f, 1.0f, 1.0f});
    const Outcome got = runTsus(2, TU, c);
    ASSERT_TRUE(got.ok);
    EXPECT_EQ(got.ts, "       19.000000\r\n");  // 4+4+.5 +4+4+.5 +.5+.5+1
}

TEST(Tsus, CouplingOfExactlyTheLimitPassesALargerOneFailsKeepingEarlierBlocks) {
    const float limit = qv::kCouplingLimit;
    const float above = std::nextafter(limit, 1.0f);
    for (const float coupling : {limit, -limit, above}) {
        ScratchDir dir;
        dir.write("Errors.txt", "stale content that is longer than the report will be ........................"
                                "...........................................................................\n");
        // Three blocks q1, q2, q3; q2 and q3 coupled by `coupling`, written as (3, 2).
        const std::vector<float> TU = {1.0f, 0.0f, 0.0f, 2.0f, coupling, 3.0f};
        const qv::CMatrix c = cmatrix({1, 1, 1}, {1, 1, 1}, {1, 3, 2}, {1.0f, 1.0f, 1.0f});
        const Outcome got = runTsus(3, TU, c);
        if (coupling != above) {
            EXPECT_TRUE(got.ok);
            EXPECT_EQ(got.ts, "        1.000000\r\n        3.000000\r\n        2.000000\r\n");
            continue;
        }
        EXPECT_FALSE(got.ok);
        EXPECT_EQ(got.ts, "        1.000000\r\n");  // block 1 only
        EXPECT_EQ(got.report,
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
    const std::string report = kt::tsusFailurePacked(7, 3, TU, c, 1, 2, -0.25f);
    EXPECT_NE(report.find("   ** Error: the  7-th symmetrization is failed,\r\n"), std::string::npos);
    EXPECT_NE(report.find("   **          S =    -.2500,\r\n"), std::string::npos);
    EXPECT_NE(report.find("     -1.0000*       .2500   (TU(k,l) =        .2500   k =    1   l =    3)"),
              std::string::npos);
    EXPECT_NE(report.find("       .5000*       .0000   (TU(k,l) =        .0000   k =    1   l =    2)"),
              std::string::npos);
}

}  // namespace
