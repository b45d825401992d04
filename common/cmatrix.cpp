/*
 * Converts the sparse C-matrix to and from the free-form records of Cmatrix.txt. The records are
 * one of the counts Nblk, Nsc and Nterm, one of the block sizes, then for each symmetry coordinate
 * a record with its term count followed by one record per term holding an internal-coordinate
 * number and a coefficient. formatCmatrix checks the arrays before writing them. readCmatrix
 * checks each count against N and against the other counts as it reads, and throws Failure on any
 * mismatch.
 */
#include "common/cmatrix.h"

#include <cmath>

#include "common/diagnostics.h"
#include "common/runframe.h"
#include "common/textrec.h"

namespace qv {

std::string formatCmatrix(const CMatrix& c) {
    // Data that does not hold together cannot be written without reading past
    // its arrays.
    const auto bad = [] { return Failure("Error writing file Cmatrix.txt"); };
    // Negative counts, or counts larger than the arrays they index, would make the span and the
    // loops below read past BlkSize or TermCnt.
    if (c.Nblk < 0 || c.Nsc < 0 || static_cast<std::size_t>(c.Nblk) > c.BlkSize.size() ||
        static_cast<std::size_t>(c.Nsc) > c.TermCnt.size())
        throw bad();
    // The header's term count is summed here from TermCnt rather than taken from c.Nterm. The sum
    // is 64-bit so that many large counts cannot wrap.
    std::int64_t nterm = 0;
    for (std::int32_t k = 0; k < c.Nsc; ++k) {
        if (c.TermCnt[k] < 0) throw bad();
        nterm += c.TermCnt[k];
    }
    if (static_cast<std::size_t>(nterm) > c.TermIdx.size() || static_cast<std::size_t>(nterm) > c.TermCoef.size() ||
        nterm > INT32_MAX)
        throw bad();

    std::string out;
    FreeRecord record;
    record.add(c.Nblk).add(c.Nsc).add(static_cast<std::int32_t>(nterm)).finishInto(out);
    record.addAll(std::span<const std::int32_t>(c.BlkSize.data(), static_cast<std::size_t>(c.Nblk)));
    record.finishInto(out);
    // m walks TermIdx and TermCoef across all coordinates. With TermCnt {2, 1}, terms 0 and 1 go
    // under coordinate 1 and term 2 under coordinate 2, which makes seven records in all.
    std::size_t m = 0;
    for (std::int32_t k = 0; k < c.Nsc; ++k) {
        record.add(c.TermCnt[k]).finishInto(out);
        for (std::int32_t t = 0; t < c.TermCnt[k]; ++t, ++m)
            record.add(c.TermIdx[m]).add(c.TermCoef[m]).finishInto(out);
    }
    return out;
}

CMatrix readCmatrix(std::int32_t N, std::int32_t Nblk, std::size_t fieldLength) {
    FreeReader reader = openForReading("Cmatrix.txt", fieldLength);
    // Records count from 1: the counts, the block sizes, then per symmetry
    // coordinate its term count and one record per term.
    std::int64_t record = 1;
    // With readFailed false the read succeeded and only the coefficient was not finite, so the
    // message names the record and the float range instead of the reader's failure.
    const auto readError = [&](const std::string& expected, bool readFailed = true) {
        const ReadFailure& failure = reader.lastFailure();
        return Failure("Error reading file Cmatrix.txt",
                       !readFailed
                           ? explanationLine("Cmatrix.txt, record " + std::to_string(record) +
                                             ": a coefficient beyond the single-precision range")
                           : readFailureLine("Cmatrix.txt", record, failure, expected) +
                                 explanationLine("Cmatrix.txt is written by Orvane: run Orvane on this model again."));
    };
    const auto invalid = [](const char* what) { return Failure(std::string("Error in file Cmatrix.txt: ") + what); };

    CMatrix c;
    c.Nblk = Nblk;
    if (reader.read({ReadItem::of(c.Nblk), ReadItem::of(c.Nsc), ReadItem::of(c.Nterm)}) != ReadStatus::Ok)
        throw readError("the counts Nblk, Nsc and Nterm (three integers)");
    if (c.Nblk < 0 || c.Nsc < 0 || c.Nterm < 0) throw invalid("negative count");
    if (c.Nblk == 0) throw invalid("no symmetry blocks");
    // The writer's arrays hold at most N blocks, N symmetry coordinates and N*N terms.
    if (c.Nblk > N || c.Nsc > N || static_cast<std::int64_t>(c.Nterm) > static_cast<std::int64_t>(N) * N)
        throw invalid("counts exceed the model");

    // The block sizes: one read of Nblk values (Nblk is at most N here).
    c.BlkSize.assign(static_cast<std::size_t>(c.Nblk), 0);
    {
        // Each item refers to an element of BlkSize, which is sized just above and not resized
        // while the items are in use. One read therefore fills every size in place, as record 2.
        std::vector<ReadItem> items;
        items.reserve(c.BlkSize.size());
        for (auto& v : c.BlkSize) items.push_back(ReadItem::of(v));
        ++record;
        if (reader.read(std::span<const ReadItem>(items)) != ReadStatus::Ok)
            throw readError("the " + std::to_string(c.Nblk) + " block sizes (integers)");
    }
    std::int64_t sizes = 0;
    for (std::int32_t v : c.BlkSize) {
        if (v < 0) throw invalid("negative block size");
        sizes += v;
    }
    if (sizes != c.Nsc) throw invalid("block sizes do not add up to Nsc");

    // Term counts and terms; the arrays grow with what was read.
    std::int64_t terms = 0;
    // Each count is added to the running total and checked against Nterm before its terms are
    // read. The vectors so never grow past Nterm, which is at most N*N. A file with too few terms
    // is caught after the loop.
    for (std::int32_t k = 0; k < c.Nsc; ++k) {
        std::int32_t count = 0;
        // record keeps step with the reader: coordinate 1's count is record 3, its two terms (say)
        // are records 4 and 5, and coordinate 2's count is then record 6.
        ++record;
        if (reader.read({ReadItem::of(count)}) != ReadStatus::Ok)
            throw readError("the term count of symmetry coordinate " + std::to_string(k + 1) + " (an integer)");
        if (count < 0) throw invalid("negative term count");
        terms += count;
        if (terms > c.Nterm) throw invalid("term counts do not add up to Nterm");
        c.TermCnt.push_back(count);
        for (std::int32_t t = 0; t < count; ++t) {
            std::int32_t idx = 0;
            float coef = 0.0f;
            ++record;
            const bool readFailed = reader.read({ReadItem::of(idx), ReadItem::of(coef)}) != ReadStatus::Ok;
            if (readFailed || !std::isfinite(coef))
                throw readError("term " + std::to_string(t + 1) + " of symmetry coordinate " + std::to_string(k + 1) +
                                ": an internal-coordinate number and a coefficient",
                                readFailed);
            if (idx < 1 || idx > N) throw invalid("term index out of range");
            c.TermIdx.push_back(idx);
            c.TermCoef.push_back(coef);
        }
    }
    if (terms != c.Nterm) throw invalid("term counts do not add up to Nterm");
    return c;
}

}  // namespace qv
