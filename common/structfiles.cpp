/*
 * Reads the five structure files in family order and hands each record to the caller's callbacks.
 * readStructureFiles gives each family a block of global coordinate numbers after the families
 * before it. It checks each file's record count against what the file's size can hold, then reads
 * one record per count through readRecord. readRecord flattens a record's k atom numbers and 3k
 * components into one FreeReader read. Failures are explained with expectedItem, which maps a flat
 * item index back to the atom number or component it stands for.
 */
#include "common/structfiles.h"

#include <cmath>

#include "common/diagnostics.h"
#include "common/runframe.h"
#include "common/textrec.h"

namespace qv {

const char* structureFileName(Family family) {
    switch (family) {
        case Family::q: return "BqStructures.txt";
        case Family::a: return "BaStructures.txt";
        case Family::g: return "BgStructures.txt";
        case Family::r: return "BrStructures.txt";
        case Family::h: return "BhStructures.txt";
    }
    // Reached only for a value outside the five enumerators.
    return "";
}

namespace {

// What the record's values are, for people: item `item` of a record of k atoms.
std::string expectedItem(int k, std::size_t item) {
    // Items 0..k-1 are atom numbers, and the rest run x, y, z per s-vector: with k = 3, item 1 is
    // "atom number 2 of 3" and item 5 is the z component of s-vector 1.
    const std::size_t atoms = static_cast<std::size_t>(k);
    if (item < atoms) return "atom number " + std::to_string(item + 1) + " of " + std::to_string(k) + " (an integer)";
    const std::size_t v = (item - atoms) / 3, x = (item - atoms) % 3;
    return std::string("the ") + "xyz"[x] + " component of s-vector " + std::to_string(v + 1) + " of " +
           std::to_string(k) + " (a real number)";
}

enum class RecordRead { Ok, Failed, NotFinite };

// One record: k atom numbers, then k triples, every component a finite value.
RecordRead readRecord(FreeReader& reader, StructureRecord& record) {
    const int k = record.atomCount;
    // 24 slots fit the largest family: 6 atom numbers plus 18 components.
    std::array<ReadItem, 24> items{};
    std::size_t n = 0;
    for (int t = 0; t < k; ++t) items[n++] = ReadItem::of(record.atoms[t]);
    for (int t = 0; t < k; ++t)
        for (int x = 0; x < 3; ++x) items[n++] = ReadItem::of(record.vectors[t][x]);
    if (reader.read(std::span<const ReadItem>(items.data(), n)) != ReadStatus::Ok) return RecordRead::Failed;
    for (int t = 0; t < k; ++t)
        for (int x = 0; x < 3; ++x)
            if (!std::isfinite(record.vectors[t][x])) return RecordRead::NotFinite;
    return RecordRead::Ok;
}

}  // namespace

void readStructureFiles(const ModelInfo& info, std::size_t fieldLength, const StructureCallbacks& callbacks) {
    // Offsets of each family's first coordinate: with Nq = 2 and Na = 1, record 1 of the a family
    // gets global number 3.
    const std::int32_t before[5] = {0, info.Nq, info.Nq + info.Na, info.Nq + info.Na + info.Ng,
                                    info.Nq + info.Na + info.Ng + info.Nr};
    // The h family runs up to N; with consistent counts that is Nh records.
    const std::int32_t counts[5] = {info.Nq, info.Na, info.Ng, info.Nr, info.N - before[4]};
    for (int f = 0; f < 5; ++f) {
        const Family family = static_cast<Family>(f);
        // The q file is opened even when Nq is 0; it then reads no records.
        if (f > 0 && counts[f] < 1) continue;
        const std::string name = structureFileName(family);
        FreeReader reader = openForReading(name, fieldLength);
        // A count the file cannot come near is a broken InfTable.txt, not a
        // short file: stop before any record is handed on or anything is
        // sized by it. Up to that point missing records fail one by one.
        const std::int64_t canHold = static_cast<std::int64_t>(reader.contentSize() / 2) + 1;
        if (static_cast<std::int64_t>(counts[f]) - canHold > kMissingRecordSlack)
            throw Failure("Error reading file " + name,
                          explanationLine(name + ": InfTable.txt counts " + std::to_string(counts[f]) +
                                          " records for it, far more than its " +
                                          std::to_string(reader.contentSize()) +
                                          " characters can hold; check the counts in InfTable.txt"));
        for (std::int32_t n = 1; n <= counts[f]; ++n) {
            StructureRecord record;
            record.family = family;
            record.coordinate = before[f] + n;
            record.atomCount = kFamilyAtoms[f];
            // A failed record does not stop the loop; n still advances, so later records keep
            // their numbers and coordinates.
            if (const RecordRead read = readRecord(reader, record); read != RecordRead::Ok) {
                record.readOk = false;
                if (callbacks.onExplanation) {
                    const ReadFailure& failure = reader.lastFailure();
                    // The explanation is built and sent before onReadError, which may throw and
                    // end the reading.
                    callbacks.onExplanation(
                        read == RecordRead::NotFinite
                            ? explanationLine(name + ", record " + std::to_string(n) +
                                              ": an s-vector component is beyond the single-precision range")
                            : readFailureLine(name, n, failure, expectedItem(record.atomCount, failure.item)));
                }
                callbacks.onReadError("Error reading file " + name);
            } else {
                for (int t = 0; t < record.atomCount; ++t) {
                    // Only the first out-of-range atom of a record is reported; the loop then
                    // stops.
                    if (record.atoms[t] >= 1 && record.atoms[t] <= info.NAt) continue;
                    record.readOk = false;
                    const std::string message =
                        "Error in file " + name + ": atom number out of range in record " + std::to_string(n);
                    if (callbacks.onBadAtom)
                        callbacks.onBadAtom(message);
                    else
                        callbacks.onReadError(message);
                    break;
                }
            }
            // Every record reaches onRecord, including ones marked readOk = false, once the error
            // callbacks have returned.
            if (callbacks.onRecord) callbacks.onRecord(record);
        }
    }
}

}  // namespace qv
