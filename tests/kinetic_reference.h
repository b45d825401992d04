// Literal procedures for the kinetic tests: the kinetic matrix from a dense B
// over all atoms, and the symmetrization over every pair of symmetry
// coordinates with RowOff lookups, each step rounded to single precision.
// Slow, and written without the shortcuts of the program, so that the program
// can be compared with them bit for bit.
#pragma once
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "common/cmatrix.h"
#include "common/structfiles.h"
#include "common/textrec.h"

namespace kt {

// TU from BMat N x NAt x 3, filled record by record (assignment in q, a, g
// and r, accumulation in h), then every pair i <= j summed over all atoms,
// components inner; magnitudes up to 0.0005 stay zero.
inline std::vector<float> denseTU(int N, int NAt, const std::vector<qv::StructureRecord>& recs,
                                  const std::vector<float>& recip) {
    std::vector<float> B(static_cast<std::size_t>(N) * NAt * 3, 0.0f);
    auto at = [&](int i, int a, int x) -> float& { return B[(static_cast<std::size_t>(i) * NAt + a) * 3 + x]; };
    for (int i = 0; i < N; ++i) {
        const auto& r = recs[i];
        for (int t = 0; t < r.atomCount; ++t)
            for (int x = 0; x < 3; ++x) {
                float& e = at(i, r.atoms[t] - 1, x);
                e = r.family == qv::Family::h ? e + r.vectors[t][x] : r.vectors[t][x];
            }
    }
    std::vector<float> TU(static_cast<std::size_t>(N) * (N + 1) / 2, 0.0f);
    std::size_t pos = 0;
    for (int i = 0; i < N; ++i)
        for (int j = i; j < N; ++j, ++pos) {
            float s = 0.0f;
            for (int a = 0; a < NAt; ++a)
                for (int x = 0; x < 3; ++x)
                    s = static_cast<float>(static_cast<double>(at(i, a, x)) * static_cast<double>(at(j, a, x)) *
                                               static_cast<double>(recip[a]) +
                                           static_cast<double>(s));
            if (std::fabs(s) > 0.0005f) TU[pos] = s;
        }
    return TU;
}

// What the symmetrization does with TU and a C-matrix.
struct DenseTsus {
    std::string ts;                          // the free-form writes of the completed blocks
    std::vector<std::vector<float>> blocks;  // their values
    bool ok = true;                          // no coupling above 0.005
    bool overflow = false;                   // a step left the single-precision range
    int p = 0, q = 0;                        // the failing pair (1-based) ...
    float s = 0.0f;                          // ... and its sum
};

// 1-based RowOff: element (k, l), k <= l, of T is TU(RowOff(k) + l).
inline std::vector<std::int64_t> rowOffsets(int N) {
    std::vector<std::int64_t> rowOff(static_cast<std::size_t>(N) + 1, 0);
    std::int64_t start = 1;
    for (int i = 1; i <= N; ++i) {
        rowOff[i] = start - i;
        start += N - i + 1;
    }
    return rowOff;
}

// S(p, q) for the terms pStart .. pStart+TermCnt(p)-1 of p and qStart .. of q
// (1-based): terms of p outer, of q inner, zero elements skipped, each step
// s = cl * ck * t + s in double rounded to single.
inline float denseElement(const std::vector<float>& TU, const std::vector<std::int64_t>& rowOff, const qv::CMatrix& c,
                          int p, std::int64_t pStart, int q, std::int64_t qStart, bool& overflow) {
    float s = 0.0f;
    for (std::int64_t k = pStart; k <= pStart + c.TermCnt[p - 1] - 1; ++k)
        for (std::int64_t l = qStart; l <= qStart + c.TermCnt[q - 1] - 1; ++l) {
            const int r = std::min(c.TermIdx[k - 1], c.TermIdx[l - 1]);
            const int col = std::max(c.TermIdx[k - 1], c.TermIdx[l - 1]);
            const float t = TU[static_cast<std::size_t>(rowOff[r] + col - 1)];
            if (t == 0.0f) continue;
            const double d = static_cast<double>(c.TermCoef[l - 1]) * static_cast<double>(c.TermCoef[k - 1]) *
                                 static_cast<double>(t) +
                             static_cast<double>(s);
            if (!(std::fabs(d) <= static_cast<double>(FLT_MAX))) {
                overflow = true;
                return s;
            }
            s = static_cast<float>(d);
        }
    return s;
}

// Block after block: every row coordinate p with every q >= p over all
// symmetry coordinates; in-block values kept, a coupling to a later block
// above 0.005 ends the work before the block is written.
inline DenseTsus denseTsus(int N, const std::vector<float>& TU, const qv::CMatrix& c) {
    const std::vector<std::int64_t> rowOff = rowOffsets(N);
    DenseTsus out;
    int blockEnd = 0, first = 1;
    std::int64_t termStart = 1;
    for (int b = 1; b <= c.Nblk; ++b) {
        const int nb = c.BlkSize[b - 1];
        std::vector<float> SBlk;
        blockEnd += nb;
        const int last = first + nb - 1;
        for (int p = first; p <= last; ++p) {
            std::int64_t qStart = termStart;
            for (int q = p; q <= c.Nsc; ++q) {
                const float s = denseElement(TU, rowOff, c, p, termStart, q, qStart, out.overflow);
                if (out.overflow) return out;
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
        qv::FreeRecord record;
        record.addAll(std::span<const float>(SBlk));
        out.ts += record.finish();
        out.blocks.push_back(std::move(SBlk));
    }
    return out;
}

// The first term (1-based) of every symmetry coordinate, and one past the last.
inline std::vector<std::int64_t> termStarts(const qv::CMatrix& c) {
    std::vector<std::int64_t> start(static_cast<std::size_t>(c.Nsc) + 1, 1);
    for (int p = 0; p < c.Nsc; ++p) start[p + 1] = start[p] + c.TermCnt[p];
    return start;
}

}  // namespace kt
