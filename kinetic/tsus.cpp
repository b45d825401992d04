#include "kinetic/tsus.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>

#include "common/diagnostics.h"
#include "common/runframe.h"
#include "common/textrec.h"

namespace qv {

namespace {

template <class Lookup>
std::string failureReport(std::int32_t SymNo, const CMatrix& c, std::int32_t p, std::int32_t q, float s,
                          const Lookup& element) {
    std::vector<std::int64_t> termStart(static_cast<std::size_t>(c.Nsc) + 1, 0);
    for (std::int32_t k = 0; k < c.Nsc; ++k) termStart[k + 1] = termStart[k] + c.TermCnt[k];
    static const Template head(
        "(/,3X,'** Error: the ',I2,'-th symmetrization is failed,',/,3X,'**',10X,'I = ',I3,',',/,3X,'**',10X,"
        "'J = ',I3,',',/,3X,'**',10X,'S = ',F9.4,',')");
    static const Template details("(/,3X,'** Details:',/,3X,'** S = 0.0 + Sum(CikCjl*TU(k,l))')");
    static const Template term(
        "(/,3X,F9.4,'*',F12.4,3X,'(TU(k,l) = ',F12.4,3X,'k = ',I4,3X,'l = ',I4,')')");
    std::string text = head.write({SymNo, p, q, s});
    text += details.write(std::span<const TemplateValue>());
    for (std::int64_t k = termStart[p - 1]; k < termStart[p]; ++k) {
        for (std::int64_t l = termStart[q - 1]; l < termStart[q]; ++l) {
            const std::int32_t r = std::min(c.TermIdx[k], c.TermIdx[l]);
            const std::int32_t col = std::max(c.TermIdx[k], c.TermIdx[l]);
            const float t = element(r, col);
            // The product is only shown; one beyond single precision shows as asterisks.
            const double prod = static_cast<double>(c.TermCoef[l]) * static_cast<double>(c.TermCoef[k]);
            const float shown = static_cast<float>(std::clamp(prod, -static_cast<double>(FLT_MAX),
                                                              static_cast<double>(FLT_MAX)));
            text += term.write({shown, t, t, r, col});
        }
    }
    return text;
}

// One term of a sum: s := cl * ck * t + s in double, rounded to single.
inline float addTerm(float s, float cl, float ck, float t) {
    const double d = static_cast<double>(cl) * static_cast<double>(ck) * static_cast<double>(t) + static_cast<double>(s);
    if (!(std::fabs(d) <= static_cast<double>(FLT_MAX)))
        throw Failure("Error in symmetrized kinetic matrix: value out of range");
    return static_cast<float>(d);
}

}  // namespace

std::string formatTsusFailure(std::int32_t SymNo, const SparseTU& TU, const CMatrix& c, std::int32_t p, std::int32_t q,
                              float s) {
    return failureReport(SymNo, c, p, q, s,
                         [&](std::int32_t r, std::int32_t col) { return TU.element(r - 1, col - 1); });
}

std::string explainTsusFailure(const CMatrix& c, std::int32_t p, std::int32_t q, float s) {
    // Block b (1-based) holds symmetry coordinates first[b] .. first[b] + size - 1.
    auto blockOf = [&](std::int32_t sc) {
        std::int32_t first = 1;
        for (std::int32_t b = 0; b < c.Nblk; ++b) {
            if (sc < first + c.BlkSize[b]) return std::pair<std::int32_t, std::int32_t>{b + 1, first};
            first += c.BlkSize[b];
        }
        return std::pair<std::int32_t, std::int32_t>{c.Nblk, first};
    };
    auto describe = [&](std::int32_t b, std::int32_t first) {
        const std::int32_t size = c.BlkSize[static_cast<std::size_t>(b - 1)];
        return "block " + std::to_string(b) + " (symmetry coordinates " + std::to_string(first) + " to " +
               std::to_string(first + size - 1) + ")";
    };
    const auto [bp, fp] = blockOf(p);
    const auto [bq, fq] = blockOf(q);
    char value[32];
    std::snprintf(value, sizeof value, "%.6g", static_cast<double>(s));
    std::string text = explanationLine("Symmetry coordinate I = " + std::to_string(p) + " of " + describe(bp, fp) +
                                       " and J = " + std::to_string(q) + " of " + describe(bq, fq) +
                                       " are coupled by S = " + value +
                                       ", more than 0.005: these two blocks are not separated by symmetry.");
    text += explanationLine((bp == 1 ? std::string("Ts.txt holds no block")
                                     : "Ts.txt holds blocks 1 to " + std::to_string(bp - 1)) +
                            ". The blocks of Cmatrix.txt:");
    // The whole list for a model of usual size; the start of it for a large one.
    constexpr std::int32_t kListed = 40;
    std::int32_t first = 1;
    for (std::int32_t b = 1; b <= c.Nblk && b <= kListed; ++b) {
        text += explanationLine("  " + describe(b, first));
        first += c.BlkSize[static_cast<std::size_t>(b - 1)];
    }
    if (c.Nblk > kListed)
        text += explanationLine("  ... and " + std::to_string(c.Nblk - kListed) + " more blocks");
    text += explanationLine(
        "The blocks come from Orvane's analysis of AtomCoords.txt; masses in AtomMasses.txt or s-vectors in the "
        "structure files that do not share that symmetry couple them: check that equivalent atoms have equal masses "
        "and that the structure files belong to this geometry, then run Orvane and Telmark again.");
    return text;
}

TsusOutcome Tsus(std::int32_t SymNo, const SparseTU& TU, const CMatrix& c, const std::function<void(std::string_view)>& sink) {
    const std::int32_t N = TU.N;
    const std::int32_t Nsc = c.Nsc;
    std::vector<std::int64_t> termStart(static_cast<std::size_t>(Nsc) + 1, 0);
    for (std::int32_t p = 0; p < Nsc; ++p) termStart[p + 1] = termStart[p] + c.TermCnt[p];
    // For each internal coordinate, its terms (global term numbers, ascending,
    // so by symmetry coordinate and then by term order).
    std::vector<std::int64_t> useStart(static_cast<std::size_t>(N) + 1, 0);
    for (std::int64_t m = 0; m < termStart[Nsc]; ++m) ++useStart[static_cast<std::size_t>(c.TermIdx[m])];
    for (std::size_t i = 1; i < useStart.size(); ++i) useStart[i] += useStart[i - 1];
    std::vector<std::int64_t> useTerm(static_cast<std::size_t>(useStart.back()));
    std::vector<std::int32_t> useSc(useTerm.size());
    {
        std::vector<std::int64_t> fill(useStart.begin(), useStart.end() - 1);
        for (std::int32_t q = 0; q < Nsc; ++q)
            for (std::int64_t m = termStart[q]; m < termStart[q + 1]; ++m) {
                const std::int64_t at = fill[c.TermIdx[m] - 1]++;
                useTerm[at] = m;
                useSc[at] = q;
            }
    }
    // Exact sum of one pair: terms of p outer, of q inner, zero elements skipped.
    auto pairSum = [&](std::int32_t p, std::int32_t q) {
        float s = 0.0f;
        for (std::int64_t k = termStart[p]; k < termStart[p + 1]; ++k)
            for (std::int64_t l = termStart[q]; l < termStart[q + 1]; ++l) {
                const float t = TU.element(c.TermIdx[k] - 1, c.TermIdx[l] - 1);
                if (t != 0.0f) s = addTerm(s, c.TermCoef[l], c.TermCoef[k], t);
            }
        return s;
    };

    // In-block contributions of row p: (term of p, term of q, element), per q.
    struct Contribution {
        std::int64_t k, l;
        float t;
    };
    std::vector<std::vector<Contribution>> inBlock;
    std::vector<std::int32_t> inTouched;
    // Couplings to later blocks: T C(p) in double, with its magnitude bound.
    std::vector<double> v(static_cast<std::size_t>(N), 0.0), vAbs(static_cast<std::size_t>(N), 0.0);
    std::vector<char> vSet(static_cast<std::size_t>(N), 0);
    std::vector<std::int32_t> vTouched;
    std::vector<double> acc(static_cast<std::size_t>(Nsc), 0.0), accAbs(static_cast<std::size_t>(Nsc), 0.0);
    std::vector<char> accSet(static_cast<std::size_t>(Nsc), 0);
    std::vector<std::int32_t> accTouched, suspects;
    // Per internal coordinate, the first use not yet passed by the row
    // coordinate (in-block sums) and by the end of the block (couplings).
    std::vector<std::int64_t> inCursor(useStart.begin(), useStart.end() - 1);
    std::vector<std::int64_t> laterCursor(useStart.begin(), useStart.end() - 1);
    constexpr double kUnit = 1.0 / 16777216.0;  // single-precision unit roundoff bound, 2^-24
    // A coupling whose bounded sum stays below this is within the limit
    // whatever its roundings; the margin of 2e-4 of the limit keeps the
    // test clear of the double roundings of the bound itself.
    constexpr double kSurelyWithinLimit = static_cast<double>(kCouplingLimit) * (1.0 - 2e-4);

    std::int32_t first = 0;
    for (std::int32_t blk = 0; blk < c.Nblk; ++blk) {
        const std::int32_t nb = c.BlkSize[blk];
        const std::int32_t blockEnd = first + nb;  // one past the last coordinate of the block
        std::vector<float> SBlk;
        SBlk.reserve(static_cast<std::size_t>(static_cast<std::int64_t>(nb) * (nb + 1) / 2));
        inBlock.assign(static_cast<std::size_t>(nb), {});
        for (std::int32_t p = first; p < blockEnd; ++p) {
            // Every non-zero term pair with q in p .. blockEnd-1, generated with
            // the terms of p in order; sorted per q into the order of the sum.
            inTouched.clear();
            vTouched.clear();
            for (std::int64_t k = termStart[p]; k < termStart[p + 1]; ++k) {
                const std::int32_t i = c.TermIdx[k] - 1;
                const double ck = static_cast<double>(c.TermCoef[k]);
                for (std::int64_t e = TU.start[i]; e < TU.start[i + 1]; ++e) {
                    const std::int32_t j = TU.col[e];
                    const float t = TU.val[e];
                    // The uses of j with q >= p: q only grows from row to row.
                    std::int64_t& from = inCursor[j];
                    while (from < useStart[j + 1] && useSc[from] < p) ++from;
                    for (std::int64_t u = from; u < useStart[j + 1]; ++u) {
                        const std::int32_t q = useSc[u];
                        if (q >= blockEnd) break;
                        auto& list = inBlock[static_cast<std::size_t>(q - first)];
                        if (list.empty()) inTouched.push_back(q);
                        list.push_back({k, useTerm[u], t});
                    }
                    if (!vSet[j]) {
                        vSet[j] = 1;
                        vTouched.push_back(j);
                    }
                    v[j] += ck * static_cast<double>(t);
                    vAbs[j] += std::fabs(ck * static_cast<double>(t));
                }
            }
            const std::size_t rowStart = SBlk.size();
            SBlk.resize(rowStart + static_cast<std::size_t>(blockEnd - p), 0.0f);
            std::sort(inTouched.begin(), inTouched.end());
            for (std::int32_t q : inTouched) {
                auto& list = inBlock[static_cast<std::size_t>(q - first)];
                std::sort(list.begin(), list.end(), [](const Contribution& a, const Contribution& b) {
                    return a.k != b.k ? a.k < b.k : a.l < b.l;
                });
                float s = 0.0f;
                for (const Contribution& x : list) s = addTerm(s, c.TermCoef[x.l], c.TermCoef[x.k], x.t);
                SBlk[rowStart + static_cast<std::size_t>(q - p)] = s;
                list.clear();
            }
            // Couplings to later blocks, in ascending q.
            accTouched.clear();
            for (std::int32_t j : vTouched) {
                std::int64_t& from = laterCursor[j];
                while (from < useStart[j + 1] && useSc[from] < blockEnd) ++from;
                for (std::int64_t u = from; u < useStart[j + 1]; ++u) {
                    const std::int32_t q = useSc[u];
                    if (!accSet[q]) {
                        accSet[q] = 1;
                        accTouched.push_back(q);
                    }
                    const double cl = static_cast<double>(c.TermCoef[useTerm[u]]);
                    acc[q] += cl * v[j];
                    accAbs[q] += std::fabs(cl) * vAbs[j];
                }
                v[j] = vAbs[j] = 0.0;
                vSet[j] = 0;
            }
            suspects.clear();
            for (std::int32_t q : accTouched) {
                const double pairs = static_cast<double>(c.TermCnt[p]) * static_cast<double>(c.TermCnt[q]);
                // Each step of the single-precision sum errs by at most 2^-24 of
                // the partial sum (the double roundings add 2^-52) and by at most
                // the term itself. Over n <= pairs steps that is at most
                // n u / (1 - n u) <= 2 n u of the sum of magnitudes while n u <= 1/2,
                // and at most the sum of magnitudes beyond; the bound covers both,
                // the roundings of acc and accAbs, and subnormal partial sums.
                const double bound = 2.0 * (pairs + 2.0) * kUnit * accAbs[q] * (1.0 + 1e-6) + 1e-30;
                const bool surelySmall = std::fabs(acc[q]) + bound < kSurelyWithinLimit;
                acc[q] = accAbs[q] = 0.0;
                accSet[q] = 0;
                if (!surelySmall) suspects.push_back(q);
            }
            // The others are summed exactly, in ascending q, up to the first failure.
            std::sort(suspects.begin(), suspects.end());
            bool failed = false;
            std::int32_t failQ = 0;
            float failS = 0.0f;
            for (std::int32_t q : suspects) {
                const float s = pairSum(p, q);
                if (std::fabs(s) > kCouplingLimit) {
                    failed = true;
                    failQ = q;
                    failS = s;
                    break;
                }
            }
            if (failed) {
                TsusOutcome outcome;
                outcome.ok = false;
                outcome.report = formatTsusFailure(SymNo, TU, c, p + 1, failQ + 1, failS);
                outcome.explanation = explainTsusFailure(c, p + 1, failQ + 1, failS);
                return outcome;
            }
        }
        writeFreeValues(SBlk, sink);
        first = blockEnd;
    }
    return {};
}

}  // namespace qv
