// Coordinate table and reference directions: every internal coordinate as
// atom numbers plus signed references to shared unit directions.
#include "analyzer/symcrd.h"

#include <cfloat>
#include <cmath>
#include <cstddef>
#include <string>

#include "analyzer/mat3.h"
#include "analyzer/tolerances.h"
#include "common/diagnostics.h"
#include "common/structfiles.h"
#include "common/textrec.h"

namespace qv {

namespace {


// a1 b1 + a2 b2 + a3 b3, rounded to single precision after each term while
// the sum stays within the single-precision range. The s-vectors are not
// bounded: a sum beyond that range goes on in double rather than overflow.
double ruleDot(const Vec3& a, const Vec3& b) {
    double sum = 0.0;
    bool single = true;
    for (int p = 0; p < 3; ++p) {
        const double next = sum + static_cast<double>(a[p]) * b[p];
        single = single && std::fabs(next) <= static_cast<double>(FLT_MAX);
        sum = single ? static_cast<double>(toSingle(next)) : next;
    }
    return sum;
}

// A vector can be normalised when its squared length is not 0 and 1/|v| is a
// finite single-precision value.
bool normalisable(const Vec3& v) {
    const double sq = ruleDot(v, v);
    return sq > 0.0 && 1.0 / std::sqrt(sq) <= static_cast<double>(FLT_MAX);
}

// 30000 + the integer part of 100 |d|, with the sign s; magnitudes beyond the
// 32-bit range are held at its limit.
std::int32_t encodedProjection(double d, std::int32_t s1) {
    const double s2 = d < 0.0 ? -1.0 : 1.0;
    const double value = (100.0 * std::fabs(d) + 30000.0) * s1 * s2;
    constexpr double kLimit = 2147483647.0;
    if (value > kLimit) return INT32_MAX;
    if (value < -kLimit) return -INT32_MAX;
    return static_cast<std::int32_t>(value);  // truncation toward zero
}

// One half of an h record: its first vector a, its third vector b, filling
// the columns of the two projections and of the direction row. The reference
// is a when it is long enough, otherwise b, however short. Returns false when
// that reference has no direction.
bool fillHalf(const Vec3& a, const Vec3& b, CoordRow& row, int projA, int projB, int dirCol,
              DirectionTable& directions) {
    const Vec3* candidate = ruleDot(a, a) > static_cast<double>(kShortVector) ? &a : &b;
    if (!normalisable(*candidate)) return false;
    Vec3 u = *candidate;
    const std::int32_t index = FindDirection(u, directions);
    const std::int32_t s1 = index < 0 ? -1 : 1;
    row[dirCol] = index < 0 ? -index : index;
    row[projA] = encodedProjection(ruleDot(a, u), s1);
    row[projB] = encodedProjection(ruleDot(b, u), s1);
    return true;
}

}  // namespace

std::int32_t FindDirection(Vec3& v, DirectionTable& directions) {
    if (!normalisable(v)) return 0;  // no direction; callers check beforehand
    const float f = toSingle(1.0 / std::sqrt(ruleDot(v, v)));
    for (float& c : v) c = toSingle(static_cast<double>(c) * f);
    for (int s : {1, -1}) {
        for (std::size_t i = 0; i < directions.size(); ++i) {
            const float cosine = static_cast<float>(s) * dot(directions[i], v);
            if (std::fabs(cosine - 1.0f) <= kUnitTolerance) {
                return s * static_cast<std::int32_t>(i + 1);
            }
        }
    }
    directions.push_back(v);
    return static_cast<std::int32_t>(directions.size());
}

bool FillCoordinateRow(const StructureRecord& rec, CoordRow& row, DirectionTable& directions) {
    bool ok = true;
    const auto& I = rec.atoms;
    switch (rec.family) {
        case Family::q:
            row[0] = I[0];
            row[2] = I[1];
            break;
        case Family::a:
            row[0] = I[0];
            row[1] = I[1];
            row[2] = I[2];
            break;
        case Family::g:
        case Family::r: {
            const bool r = rec.family == Family::r;
            row[0] = I[0];
            row[1] = I[1];
            row[2] = I[2];
            if (r) row[3] = I[3];
            Vec3 u = rec.vectors[r ? 3 : 1];
            if (!normalisable(u)) {
                ok = false;
            } else {
                row[5] = FindDirection(u, directions);
            }
            break;
        }
        case Family::h: {
            row[0] = I[0];
            row[1] = I[1];
            row[2] = I[2];
            row[6] = I[3];
            row[7] = I[4];
            row[8] = I[5];
            if (!fillHalf(rec.vectors[0], rec.vectors[2], row, 3, 4, 5, directions)) ok = false;
            if (!fillHalf(rec.vectors[3], rec.vectors[5], row, 9, 10, 11, directions)) ok = false;
            break;
        }
    }
    return ok;
}

CoordinateTableResult BuildCoordinateTable(const ModelInfo& info, DirectionTable& directions, CoordTable& table,
                                           ErrorChannel& errors) {
    CoordinateTableResult result;
    // Rows grow with the records handed on. A record missing at the end of a
    // short file is logged and keeps its number as a zero row; only a count
    // beyond what the file can hold by more than kMissingRecordSlack is
    // refused by the reader, before the table is sized by it.
    table.clear();
    directions.clear();
    auto zeroVector = [&](std::int32_t k) {
        if (result.zeroVectorCoordinate == 0) result.zeroVectorCoordinate = k;
    };

    // Where each failed record stopped, for people; a short file can fail many
    // records, so the first few are named and the rest counted.
    constexpr int kNamedRecords = 20;
    int failedRecords = 0;
    StructureCallbacks callbacks;
    callbacks.onExplanation = [&](const std::string& lines) {
        if (++failedRecords <= kNamedRecords) errors.explain(lines);
    };
    callbacks.onReadError = [&](const std::string& message) {
        FreeRecord record;
        record.add(std::string_view(message));
        errors.write(record.finish());
        result.recordFailed = true;
    };
    callbacks.onRecord = [&](const StructureRecord& rec) {
        const std::int32_t k = rec.coordinate;
        if (k < 1) return;
        if (static_cast<std::size_t>(k) > table.size()) table.resize(static_cast<std::size_t>(k), CoordRow{});
        if (!rec.readOk) {
            result.recordFailed = true;
            return;  // the row keeps its zeros
        }
        if (!FillCoordinateRow(rec, table[static_cast<std::size_t>(k - 1)], directions)) zeroVector(k);
    };
    readStructureFiles(info, kStageFieldLength, callbacks);
    if (failedRecords > kNamedRecords)
        errors.explain(explanationLine("... and " + std::to_string(failedRecords - kNamedRecords) +
                                              " more records that could not be read"));
    if (failedRecords > 0)
        errors.explain(explanationLine(
            "A record that cannot be read keeps its coordinate number but describes no coordinate; the analysis "
            "goes on without it."));
    if (info.N > 0 && table.size() < static_cast<std::size_t>(info.N)) table.resize(static_cast<std::size_t>(info.N), CoordRow{});
    return result;
}

}  // namespace qv
