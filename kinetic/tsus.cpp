#include "kinetic/tsus.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "common/platform.h"
#include "common/runframe.h"
#include "common/textrec.h"

namespace qv {

namespace {

struct Layout {
    std::int32_t N;
    std::span<const float> TU;
    const CMatrix& c;
    std::vector<std::int64_t> rowOff;     // RowOff, 0-based: TU index of (k, l), k <= l, is rowOff[k] + l
    std::vector<std::int64_t> termStart;  // first term of each symmetry coordinate, Nsc + 1 entries

    Layout(std::int32_t n, std::span<const float> tu, const CMatrix& cm) : N(n), TU(tu), c(cm) {
        rowOff.resize(static_cast<std::size_t>(N));
        for (std::int32_t k = 0; k < N; ++k) rowOff[k] = packedIndex(N, k, k) - k;
        termStart.assign(static_cast<std::size_t>(c.Nsc) + 1, 0);
        for (std::int32_t p = 0; p < c.Nsc; ++p) termStart[p + 1] = termStart[p] + c.TermCnt[p];
    }

    // T(r, c) for internal coordinates given 1-based; returns r, c as ordered.
    float element(std::int32_t a, std::int32_t b, std::int32_t& r, std::int32_t& col) const {
        r = std::min(a, b);
        col = std::max(a, b);
        return TU[static_cast<std::size_t>(rowOff[r - 1] + (col - 1))];
    }

    // S(p, q), 0-based symmetry coordinates: terms of p outer, of q inner, zero elements skipped.
    float pairSum(std::int32_t p, std::int32_t q) const {
        float s = 0.0f;
        for (std::int64_t k = termStart[p]; k < termStart[p + 1]; ++k) {
            for (std::int64_t l = termStart[q]; l < termStart[q + 1]; ++l) {
                std::int32_t r = 0, col = 0;
                const float t = element(c.TermIdx[k], c.TermIdx[l], r, col);
                if (t == 0.0f) continue;
                const double d = static_cast<double>(c.TermCoef[l]) * static_cast<double>(c.TermCoef[k]) *
                                     static_cast<double>(t) +
                                 static_cast<double>(s);
                if (!(std::fabs(d) <= static_cast<double>(FLT_MAX)))
                    throw Failure("Error in symmetrized kinetic matrix: value out of range");
                s = static_cast<float>(d);
            }
        }
        return s;
    }
};

// For each internal coordinate (0-based), the symmetry coordinates (0-based,
// ascending, each once) that have a term in it.
struct TermUse {
    std::vector<std::int64_t> start;
    std::vector<std::int32_t> sc;
};

TermUse termUse(std::int32_t N, const CMatrix& c, const std::vector<std::int64_t>& termStart) {
    TermUse u;
    u.start.assign(static_cast<std::size_t>(N) + 1, 0);
    std::vector<std::int32_t> last(static_cast<std::size_t>(N), -1);
    for (std::int32_t p = 0; p < c.Nsc; ++p)
        for (std::int64_t k = termStart[p]; k < termStart[p + 1]; ++k) {
            const std::int32_t i = c.TermIdx[k] - 1;
            if (last[i] == p) continue;
            last[i] = p;
            ++u.start[i + 1];
        }
    for (std::size_t i = 1; i < u.start.size(); ++i) u.start[i] += u.start[i - 1];
    u.sc.assign(static_cast<std::size_t>(u.start.back()), 0);
    std::vector<std::int64_t> fill(u.start.begin(), u.start.end() - 1);
    std::fill(last.begin(), last.end(), -1);
    for (std::int32_t p = 0; p < c.Nsc; ++p)
        for (std::int64_t k = termStart[p]; k < termStart[p + 1]; ++k) {
            const std::int32_t i = c.TermIdx[k] - 1;
            if (last[i] == p) continue;
            last[i] = p;
            u.sc[fill[i]++] = p;
        }
    return u;
}

}  // namespace

std::string formatTsusFailure(std::int32_t SymNo, std::int32_t N, std::span<const float> TU, const CMatrix& c,
                              std::int32_t p, std::int32_t q, float s) {
    const Layout layout(N, TU, c);
    static const Template head(
        "(/,3X,'** Error: the ',I2,'-th symmetrization is failed,',/,3X,'**',10X,'I = ',I3,',',/,3X,'**',10X,"
        "'J = ',I3,',',/,3X,'**',10X,'S = ',F9.4,',')");
    static const Template details("(/,3X,'** Details:',/,3X,'** S = 0.0 + Sum(CikCjl*TU(k,l))')");
    static const Template term(
        "(/,3X,F9.4,'*',F12.4,3X,'(TU(k,l) = ',F12.4,3X,'k = ',I4,3X,'l = ',I4,')')");
    std::string text = head.write({SymNo, p, q, s});
    text += details.write(std::span<const TemplateValue>());
    for (std::int64_t k = layout.termStart[p - 1]; k < layout.termStart[p]; ++k) {
        for (std::int64_t l = layout.termStart[q - 1]; l < layout.termStart[q]; ++l) {
            std::int32_t r = 0, col = 0;
            const float t = layout.element(c.TermIdx[k], c.TermIdx[l], r, col);
            // The product is only shown; one beyond single precision shows as asterisks.
            const double prod = static_cast<double>(c.TermCoef[l]) * static_cast<double>(c.TermCoef[k]);
            const float shown = static_cast<float>(std::clamp(prod, -static_cast<double>(FLT_MAX),
                                                              static_cast<double>(FLT_MAX)));
            text += term.write({shown, t, t, r, col});
        }
    }
    return text;
}

bool Tsus(std::int32_t SymNo, std::int32_t N, std::span<const float> TU, const CMatrix& c,
          const std::function<void(std::string_view)>& sink, const TuPattern* pattern) {
    const Layout layout(N, TU, c);
    TermUse use;
    std::vector<std::int32_t> mark;
    std::vector<std::int32_t> partners;
    if (pattern) {
        use = termUse(N, c, layout.termStart);
        mark.assign(static_cast<std::size_t>(c.Nsc), -1);
    }
    const SparseBMat* b = pattern ? pattern->bmat : nullptr;
    const AtomIncidence* inc = pattern ? pattern->incidence : nullptr;

    std::int32_t first = 0;
    for (std::int32_t blk = 0; blk < c.Nblk; ++blk) {
        const std::int32_t nb = c.BlkSize[blk];
        const std::int32_t blockEnd = first + nb;  // one past the last coordinate of the block
        std::vector<float> SBlk;
        SBlk.reserve(static_cast<std::size_t>(static_cast<std::int64_t>(nb) * (nb + 1) / 2));
        for (std::int32_t p = first; p < blockEnd; ++p) {
            for (std::int32_t q = p; q < blockEnd; ++q) SBlk.push_back(layout.pairSum(p, q));
            // Couplings to later blocks, in ascending q.
            partners.clear();
            if (pattern) {
                for (std::int64_t k = layout.termStart[p]; k < layout.termStart[p + 1]; ++k) {
                    const std::int32_t i = c.TermIdx[k] - 1;
                    for (std::int64_t e = b->start[i]; e < b->start[i + 1]; ++e) {
                        const std::int32_t a = b->atom[e] - 1;
                        for (std::int64_t m = inc->start[a]; m < inc->start[a + 1]; ++m) {
                            const std::int32_t l = inc->coord[m];
                            for (std::int64_t u = use.start[l]; u < use.start[l + 1]; ++u) {
                                const std::int32_t q = use.sc[u];
                                if (q < blockEnd || mark[q] == p) continue;
                                mark[q] = p;
                                partners.push_back(q);
                            }
                        }
                    }
                }
                std::sort(partners.begin(), partners.end());
            } else {
                for (std::int32_t q = blockEnd; q < c.Nsc; ++q) partners.push_back(q);
            }
            for (std::int32_t q : partners) {
                const float s = layout.pairSum(p, q);
                if (std::fabs(s) > 0.005f) {
                    ErrorChannel errors;
                    errors.write(formatTsusFailure(SymNo, N, TU, c, p + 1, q + 1, s));
                    errors.close();
                    platform::runViewer("Errors.txt");
                    return false;
                }
            }
        }
        writeFreeValues(SBlk, sink);
        first = blockEnd;
    }
    return true;
}

}  // namespace qv
