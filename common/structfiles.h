// Internal-coordinate structure files BqStructures.txt .. BhStructures.txt.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "common/model.h"

namespace qv {

enum class Family { q = 0, a = 1, g = 2, r = 3, h = 4 };

inline constexpr std::array<int, 5> kFamilyAtoms = {2, 3, 3, 4, 6};

// Every record starts on a line of its own and takes at least one character
// and a line end, so a file of S bytes holds at most S/2 + 1 records (the last
// line may lack its end). A short file gets one read error per missing record.
// A count beyond that bound by more than this slack cannot come from a file
// that merely lost its tail: it is a broken InfTable.txt (say 2000000000), and
// reporting each record would log that many lines and grow the callers' tables
// to the count, so the reader refuses it. The slack keeps such a refusal far
// from any real model while bounding the lines a short file can produce.
inline constexpr std::int64_t kMissingRecordSlack = 100000;

// "BqStructures.txt" .. "BhStructures.txt".
const char* structureFileName(Family family);

// One structure record: k atom numbers (1-based, as read) and k s-vectors.
struct StructureRecord {
    Family family = Family::q;
    std::int32_t coordinate = 0;        // global number 1..N
    int atomCount = 0;                  // k
    std::array<std::int32_t, 6> atoms{};
    std::array<Vec3, 6> vectors{};
    bool readOk = true;                 // false: the read failed; fields not reached are 0
};

// Reads the five files in family order (q always opened, the others only when
// their count is at least 1), one free-form read per record, and hands each
// record to `onRecord`. A failed read calls `onReadError` with the message
// "Error reading file BxStructures.txt" and, when it returns, still hands the
// record (readOk = false) to `onRecord` and goes on; to stop instead,
// `onReadError` throws. Atom numbers outside 1..NAt in a record that was read
// are reported through `onBadAtom` (which may throw) before the record is handed on
// with readOk = false; without an `onBadAtom` they go to `onReadError`. Its
// message is "Error in file BxStructures.txt: atom number out of range in record R"
// (R counts the records of that file from 1). An s-vector component that is not
// a finite single-precision value counts as a failed read. Records missing
// because the file ends early are failed reads like any other, each reported
// on its own; only a count that exceeds what the file can hold by more than
// kMissingRecordSlack is refused at once with Failure("Error reading file
// BxStructures.txt"), before any record of that file is handed on.
// Before each failed read, `onExplanation` (optional) receives the lines for
// people that say where the record failed and what was expected there.
struct StructureCallbacks {
    std::function<void(const StructureRecord&)> onRecord;
    std::function<void(const std::string& lines)> onExplanation;  // optional
    std::function<void(const std::string& message)> onReadError;
    std::function<void(const std::string& message)> onBadAtom;  // optional
};
void readStructureFiles(const ModelInfo& info, std::size_t fieldLength, const StructureCallbacks& callbacks);

}  // namespace qv
