#include "kinetic/kinetic_matrix.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <new>
#include <stdexcept>
#include <string>

#include "common/runframe.h"
#include "common/textrec.h"

namespace qv {

void addStructureRecord(SparseBMat& b, const StructureRecord& record) {
    struct Entry {
        std::int32_t atom;
        Vec3 v;
    };
    std::array<Entry, 6> list{};
    int n = 0;
    const bool sums = record.family == Family::h;
    for (int t = 0; t < record.atomCount; ++t) {
        const std::int32_t a = record.atoms[t];
        int e = 0;
        while (e < n && list[e].atom != a) ++e;
        if (e == n) list[n++] = {a, Vec3{0.0f, 0.0f, 0.0f}};
        for (int x = 0; x < 3; ++x) {
            if (!sums) {
                list[e].v[x] = record.vectors[t][x];
                continue;
            }
            const double sum = static_cast<double>(list[e].v[x]) + static_cast<double>(record.vectors[t][x]);
            if (!(std::fabs(sum) <= static_cast<double>(FLT_MAX)))
                throw Failure(std::string("Error in file ") + structureFileName(record.family) +
                              ": s-vector out of range");
            list[e].v[x] = list[e].v[x] + record.vectors[t][x];
        }
    }
    // Ascending atom numbers (at most six entries).
    for (int e = 1; e < n; ++e)
        for (int f = e; f > 0 && list[f - 1].atom > list[f].atom; --f) std::swap(list[f - 1], list[f]);
    for (int e = 0; e < n; ++e) {
        b.atom.push_back(list[e].atom);
        b.vec.push_back(list[e].v);
    }
    b.start.push_back(static_cast<std::int64_t>(b.atom.size()));
}

SparseBMat readBMat(const ModelInfo& info, std::size_t fieldLength) {
    SparseBMat b;
    b.NAt = info.NAt;
    StructureCallbacks callbacks;
    callbacks.onRecord = [&b](const StructureRecord& r) { addStructureRecord(b, r); };
    std::string explanation;
    callbacks.onExplanation = [&explanation](const std::string& lines) { explanation = lines; };
    callbacks.onReadError = [&explanation](const std::string& message) { throw Failure(message, explanation); };
    callbacks.onBadAtom = [](const std::string& message) { throw Failure(message); };
    readStructureFiles(info, fieldLength, callbacks);
    return b;
}

AtomIncidence atomIncidence(const SparseBMat& b) {
    AtomIncidence inc;
    inc.start.assign(static_cast<std::size_t>(b.NAt) + 1, 0);
    // Counts at 1-based positions, then running sums: atom a (0-based) owns
    // coord[start[a] .. start[a+1]-1].
    for (std::int32_t a : b.atom) ++inc.start[a];
    for (std::size_t a = 1; a < inc.start.size(); ++a) inc.start[a] += inc.start[a - 1];
    inc.coord.assign(b.atom.size(), 0);
    std::vector<std::int64_t> fill(inc.start.begin(), inc.start.end() - 1);
    // Coordinates in ascending order, so each atom's list comes out sorted.
    const std::int32_t n = b.coordinates();
    for (std::int32_t i = 0; i < n; ++i)
        for (std::int64_t e = b.start[i]; e < b.start[i + 1]; ++e) inc.coord[fill[b.atom[e] - 1]++] = i;
    return inc;
}

namespace {

// One element of B diag(RecipMass) Bt over the atoms both coordinates name.
float pairSum(const SparseBMat& b, std::int32_t i, std::int32_t j, std::span<const float> recipMass) {
    float s = 0.0f;
    std::int64_t e = b.start[i];
    const std::int64_t eEnd = b.start[i + 1];
    std::int64_t f = b.start[j];
    const std::int64_t fEnd = b.start[j + 1];
    while (e < eEnd && f < fEnd) {
        if (b.atom[e] < b.atom[f]) {
            ++e;
        } else if (b.atom[f] < b.atom[e]) {
            ++f;
        } else {
            const double m = static_cast<double>(recipMass[b.atom[e] - 1]);
            for (int x = 0; x < 3; ++x) {
                const double d = static_cast<double>(b.vec[e][x]) * static_cast<double>(b.vec[f][x]) * m +
                                 static_cast<double>(s);
                if (!(std::fabs(d) <= static_cast<double>(FLT_MAX)))
                    throw Failure("Error in kinetic matrix: value out of range");
                s = static_cast<float>(d);
            }
            ++e;
            ++f;
        }
    }
    return s;
}

}  // namespace

SparseTU formSparseTU(const SparseBMat& b, const AtomIncidence& inc, std::span<const float> recipMass) {
    const std::int32_t n = b.coordinates();
    std::vector<std::int32_t> mark(static_cast<std::size_t>(n), -1);
    std::vector<std::int32_t> partners;
    // The coordinates j >= i that share an atom with i; all others give exact zeros.
    auto findPartners = [&](std::int32_t i) {
        partners.clear();
        for (std::int64_t e = b.start[i]; e < b.start[i + 1]; ++e) {
            const std::int32_t a = b.atom[e] - 1;
            for (std::int64_t k = inc.start[a]; k < inc.start[a + 1]; ++k) {
                const std::int32_t j = inc.coord[k];
                if (j < i || mark[j] == i) continue;
                mark[j] = i;
                partners.push_back(j);
            }
        }
    };
    auto kept = [](float s) { return std::fabs(s) > kStoredElementMinimum; };

    // First pass: only the length of every row. The elements are computed
    // again below, with the same bits, so that the rows are filled in place
    // and no second copy of the triangle is held beside them.
    SparseTU t;
    t.N = n;
    t.start.assign(static_cast<std::size_t>(n) + 1, 0);
    for (std::int32_t i = 0; i < n; ++i) {
        findPartners(i);
        for (std::int32_t j : partners) {
            if (!kept(pairSum(b, i, j, recipMass))) continue;
            ++t.start[static_cast<std::size_t>(i) + 1];
            if (j != i) ++t.start[static_cast<std::size_t>(j) + 1];
        }
    }
    for (std::size_t i = 1; i < t.start.size(); ++i) t.start[i] += t.start[i - 1];
    t.col.resize(static_cast<std::size_t>(t.start.back()));
    t.val.resize(t.col.size());

    // Second pass, rows in ascending order: when row i is reached, the rows
    // before it have written its lower part (columns < i, ascending), and its
    // own upper part follows; each element also goes to the lower part of
    // row j.
    std::fill(mark.begin(), mark.end(), -1);
    std::vector<std::int64_t> fill(t.start.begin(), t.start.end() - 1);
    for (std::int32_t i = 0; i < n; ++i) {
        findPartners(i);
        std::sort(partners.begin(), partners.end());
        for (std::int32_t j : partners) {
            const float s = pairSum(b, i, j, recipMass);
            if (!kept(s)) continue;
            if (j != i) {
                t.col[fill[j]] = i;
                t.val[fill[j]++] = s;
            }
            t.col[fill[i]] = j;
            t.val[fill[i]++] = s;
        }
    }
    return t;
}

float SparseTU::element(std::int32_t i, std::int32_t j) const {
    const auto first = col.begin() + start[i], last = col.begin() + start[i + 1];
    const auto it = std::lower_bound(first, last, j);
    return it != last && *it == j ? val[static_cast<std::size_t>(it - col.begin())] : 0.0f;
}

void writeFreeValues(std::span<const float> values, const std::function<void(std::string_view)>& sink) {
    // Four reals fill a line, so pieces of a multiple of four values give the
    // same lines as one write of all of them.
    constexpr std::size_t kPiece = 4096;
    std::string text;
    FreeRecord record;
    std::size_t done = 0;
    do {
        const std::size_t count = std::min(kPiece, values.size() - done);
        record.addAll(values.subspan(done, count));
        text.clear();
        record.finishInto(text);
        sink(text);
        done += count;
    } while (done < values.size());
}

void writeTp(const SparseTU& TU, std::size_t fieldLength) {
    OutputFile file("Tp.txt", fieldLength, OpenStatus::Unknown);
    // Rows streamed in pieces of whole lines (multiples of four values).
    constexpr std::size_t kPiece = 4096;
    std::vector<float> piece;
    piece.reserve(kPiece);
    std::string text;
    auto flush = [&] {
        FreeRecord record;
        record.addAll(piece);
        text.clear();
        record.finishInto(text);
        file.write(text);
        piece.clear();
    };
    for (std::int32_t i = 0; i < TU.N; ++i) {
        std::int64_t e = TU.start[i];
        while (e < TU.start[i + 1] && TU.col[e] < i) ++e;
        for (std::int32_t j = i; j < TU.N; ++j) {
            float v = 0.0f;
            if (e < TU.start[i + 1] && TU.col[e] == j) v = TU.val[e++];
            piece.push_back(v);
            if (piece.size() == kPiece) flush();
        }
    }
    if (!piece.empty() || TU.N == 0) flush();
    file.close();
}

}  // namespace qv
