/*
 * Reads the model's count table, atom masses and atom coordinates through the free-form reader,
 * and derives array capacities from the counts. Records are numbered from 1, one per atom for
 * masses and coordinates. A short or malformed file becomes a Failure whose explanation names the
 * record and the value expected. Values that read but cannot be right get an "Error in file"
 * Failure. readRecipMasses goes through readMasses, so both apply the same checks.
 */
#include "common/model.h"

#include <cfloat>
#include <cmath>
#include <string>

#include "common/diagnostics.h"
#include "common/runframe.h"
#include "common/textrec.h"

namespace qv {

Capacities capacitiesFor(const ModelInfo& info) {
    Capacities c;
    c.MaxAtoms = info.NAt;
    c.MaxCoords = info.N;
    // Neither the number of blocks nor a block's size can exceed the number of internal
    // coordinates.
    c.MaxBlocks = info.N;
    c.MaxBlockSize = info.N;
    // The product is 64-bit because N = 50000 already gives 2.5e9 terms.
    c.MaxTerms = static_cast<std::int64_t>(info.N) * info.N;
    return c;
}

namespace {

// Bounds no model comes near; they keep every sum of masses and coordinates
// (centre of mass, inertia, distances) far inside the float range.
constexpr float kMaxMass = 1.0e6f;
constexpr float kMaxCoordinate = 1.0e6f;

void checkCounts(const ModelInfo& m, bool withBlockCount) {
    const std::string prefix = "Error in file InfTable.txt: ";
    // Nblk is checked only when the eighth value was read. Otherwise it keeps its zero default and
    // must not be refused.
    if (m.NAt < 0 || m.Nq < 0 || m.Na < 0 || m.Ng < 0 || m.Nr < 0 || m.Nh < 0 || m.N < 0 ||
        (withBlockCount && m.Nblk < 0))
        throw Failure(prefix + "negative count");
    if (m.NAt == 0) throw Failure(prefix + "no atoms");
    if (m.N == 0) throw Failure(prefix + "no internal coordinates");
    // Summed in 64 bits so that large family counts cannot wrap into a false match with N.
    const std::int64_t sum = static_cast<std::int64_t>(m.Nq) + m.Na + m.Ng + m.Nr + m.Nh;
    if (sum != m.N) throw Failure(prefix + "family counts do not add up to N");
    if (withBlockCount && m.Nblk == 0) throw Failure(prefix + "no symmetry blocks");
}

}  // namespace

ModelInfo readInfTable(bool withBlockCount, std::size_t fieldLength) {
    FreeReader reader = openForReading("InfTable.txt", fieldLength);
    ModelInfo m;
    // All eight items are built, but without the block count only seven are read, and Nblk stays
    // 0.
    const ReadItem items[8] = {ReadItem::of(m.NAt), ReadItem::of(m.Nq), ReadItem::of(m.Na),
                               ReadItem::of(m.Ng),  ReadItem::of(m.Nr), ReadItem::of(m.Nh),
                               ReadItem::of(m.N),   ReadItem::of(m.Nblk)};
    if (reader.read(std::span<const ReadItem>(items, withBlockCount ? 8 : 7)) != ReadStatus::Ok) {
        const ReadFailure& failure = reader.lastFailure();
        // failure.item is the position, from 0 as in items, of the value where the read stopped,
        // and infTableValueName names it.
        std::string explanation =
            readFailureLine("InfTable.txt", 1, failure, infTableValueName(failure.item));
        // Seven values and the end of the file: the table Orvane has not rewritten yet.
        if (withBlockCount && failure.status == ReadStatus::EndOfFile && failure.item == 7)
            explanation += explanationLine(
                "InfTable.txt holds the seven counts of the model but not the number of symmetry blocks, which "
                "Orvane adds as the eighth value: run Orvane on this model first.");
        // The third argument, a short hint, is filled only in the same eighth-value case and is
        // empty otherwise.
        throw Failure("Error reading file InfTable.txt", explanation,
                      withBlockCount && failure.status == ReadStatus::EndOfFile && failure.item == 7
                          ? "run Orvane on this model first"
                          : "");
    }
    checkCounts(m, withBlockCount);
    return m;
}

std::vector<float> readMasses(std::int32_t NAt, std::size_t fieldLength) {
    FreeReader reader = openForReading("AtomMasses.txt", fieldLength);
    std::vector<float> masses;  // grows with the masses actually read
    for (std::int32_t i = 1; i <= NAt; ++i) {
        float m = 0.0f;
        if (reader.read({ReadItem::of(m)}) != ReadStatus::Ok)
            throw Failure("Error reading file AtomMasses.txt",
                          readFailureLine("AtomMasses.txt", i, reader.lastFailure(),
                                          "the mass of atom " + std::to_string(i) + " (a real number)"));
        // A mass must be positive and finite, and 1.088 / m must fit a float.
        if (!std::isfinite(m) || !(m > 0.0f) || m > kMaxMass ||
            static_cast<double>(kMassFactor) / static_cast<double>(m) > static_cast<double>(FLT_MAX))
            throw Failure("Error in file AtomMasses.txt: bad mass of atom " + std::to_string(i));
        // A mass reaching here lies in (0, 1e6] and gives a reciprocal that fits a float. A mass
        // of 1e-39 is refused, since 1.088 / 1e-39 is about 1.1e39, above FLT_MAX.
        masses.push_back(m);
    }
    return masses;
}

std::vector<float> readRecipMasses(std::int32_t NAt, std::size_t fieldLength) {
    std::vector<float> recip;
    for (float m : readMasses(NAt, fieldLength))
        recip.push_back(static_cast<float>(static_cast<double>(kMassFactor) / static_cast<double>(m)));
    return recip;
}

std::vector<Vec3> readCoords(std::int32_t NAt, std::size_t fieldLength) {
    FreeReader reader = openForReading("AtomCoords.txt", fieldLength);
    std::vector<Vec3> coords;  // grows with the triples actually read
    for (std::int32_t i = 1; i <= NAt; ++i) {
        Vec3 c{};
        if (reader.read({ReadItem::of(c[0]), ReadItem::of(c[1]), ReadItem::of(c[2])}) != ReadStatus::Ok) {
            const ReadFailure& failure = reader.lastFailure();
            // Items 0, 1 and 2 are x, y and z of the same record, and any other item is named z.
            const char* axis = failure.item == 0 ? "x" : failure.item == 1 ? "y" : "z";
            throw Failure("Error reading file AtomCoords.txt",
                          readFailureLine("AtomCoords.txt", i, failure,
                                          std::string("the ") + axis + " coordinate of atom " + std::to_string(i) +
                                              " (a real number)"));
        }
        // The !(|c| <= limit) form refuses NaN, for which every comparison is false, as well as
        // infinities and values such as 2e6.
        if (!(std::fabs(c[0]) <= kMaxCoordinate) || !(std::fabs(c[1]) <= kMaxCoordinate) ||
            !(std::fabs(c[2]) <= kMaxCoordinate))
            throw Failure("Error in file AtomCoords.txt: coordinate out of range for atom " + std::to_string(i));
        coords.push_back(c);
    }
    return coords;
}

}  // namespace qv
