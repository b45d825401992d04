/*
 * Exercises the readers of a model's input text files: InfTable.txt with the atom and coordinate
 * counts, AtomMasses.txt, AtomCoords.txt and the Bq, Ba, Bg, Br and Bh structure files. Each test
 * first writes its inputs into a fresh ScratchDir. It then calls a reader that takes only counts
 * and a field length, so the files are found by name alone. Malformed or out-of-range counts,
 * masses and coordinates must end in a qv::Failure whose text expectFailure compares. Structure
 * records instead go through StructureCallbacks, which hand each record on and report each problem
 * as it is met.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/model.h"
#include "common/runframe.h"
#include "common/structfiles.h"
#include "kinetic_test_util.h"
#include "tests/support/geometries.h"

namespace {

using kt::expectFailure;
using kt::ScratchDir;

TEST(InfTable, ValuesOnOneLineOrSeveralReadTheSame) {
    // The three texts hold the same seven counts: all on one line, one per line, and split by
    // commas with CRLF endings plus a surplus eighth value 99, which a read without a block count
    // ignores.
    for (const char* text : {"3 0 2 0 0 1 3\n", "3\n0\n2\n0\n0\n1\n3\n", "3, 0, 2\r\n0 0 1 3 99\r\n"}) {
        ScratchDir dir;
        dir.write("InfTable.txt", text);
        // The seven values map as NAt, Nq, Na, two further family counts, Nh and N; here the
        // families sum 0+2+0+0+1 = 3, which matches N.
        const qv::ModelInfo m = qv::readInfTable(false, qv::kMainFieldLength);
        EXPECT_EQ(m.NAt, 3);
        EXPECT_EQ(m.Nq, 0);
        EXPECT_EQ(m.Na, 2);
        EXPECT_EQ(m.Nh, 1);
        EXPECT_EQ(m.N, 3);
    }
}

TEST(InfTable, EighthValueIsNblkAndRequiredOnlyWithBlockCount) {
    ScratchDir dir;
    dir.write("InfTable.txt", "3 2 1 0 0 0 3 2\n");
    // Without the block-count flag the eighth value is left unread and Nblk stays 0; with the flag
    // the same file yields Nblk 2.
    EXPECT_EQ(qv::readInfTable(false, qv::kMainFieldLength).Nblk, 0);
    EXPECT_EQ(qv::readInfTable(true, qv::kStageFieldLength).Nblk, 2);
    dir.write("InfTable.txt", "3 2 1 0 0 0 3\n");
    // With the flag set, a file of seven values is short; at the next step a fractional count such
    // as 1.5 fails as a read error even without the flag.
    expectFailure([] { qv::readInfTable(true, qv::kStageFieldLength); }, "Error reading file InfTable.txt");
    dir.write("InfTable.txt", "3 2 1.5 0 0 0 3\n");
    expectFailure([] { qv::readInfTable(false, qv::kMainFieldLength); }, "Error reading file InfTable.txt");
}

TEST(InfTable, CountsThatCannotDescribeAModelAreRejected) {
    struct Case {
        const char* text;
        const char* message;
    };
    // Each text is otherwise a plausible model, so only the named check fires. The first case
    // shows the sign check precedes the sum, since 2-1+0+0+0 = 1 would match N = 1. The sum case
    // reads 2+1+0+0+0 = 3 against N = 4. The 2000000000 case sums to 4000000000, beyond a 32-bit
    // int, and is still reported as not adding up. All-zero families with N = 0 pass the sum yet
    // are refused as having no internal coordinates.
    const Case cases[] = {
        {"3 2 -1 0 0 0 1 1", "Error in file InfTable.txt: negative count"},
        {"3 2 1 0 0 0 3 -2", "Error in file InfTable.txt: negative count"},
        {"0 2 1 0 0 0 3 1", "Error in file InfTable.txt: no atoms"},
        {"3 0 0 0 0 0 0 1", "Error in file InfTable.txt: no internal coordinates"},
        {"3 2 1 0 0 0 4 1", "Error in file InfTable.txt: family counts do not add up to N"},
        {"3 2000000000 2000000000 0 0 0 1 1", "Error in file InfTable.txt: family counts do not add up to N"},
        {"3 2 1 0 0 0 3 0", "Error in file InfTable.txt: no symmetry blocks"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ScratchDir dir;
        dir.write("InfTable.txt", c.text);
        expectFailure([] { qv::readInfTable(true, qv::kStageFieldLength); }, c.message);
    }
}

TEST(InfTable, MissingFileNamesTheWholeField) {
    ScratchDir dir;
    // The open failure quotes the name as fileNameField lays it out for a field of 40, not the
    // bare file name.
    expectFailure([] { qv::readInfTable(true, qv::kStageFieldLength); },
                  "Error opening file " + qv::fileNameField("InfTable.txt", 40));
}

TEST(AtomMasses, FirstValueOfEachLineBecomesRecipMass) {
    ScratchDir dir;
    dir.write("AtomMasses.txt", "15.999 99\n\n1.00794 7\n");
    // Only the first number of each line counts and the blank line is skipped, so 99 and 7 are
    // ignored; each mass m gives 1.088/m, about 0.0680 for 15.999 and 1.0794 for 1.00794.
    const std::vector<float> r = qv::readRecipMasses(2, qv::kStageFieldLength);
    ASSERT_EQ(r.size(), 2u);
    // Exact equality holds only if the reader's result rounds like this expression: mass and 1.088
    // taken as floats, widened to double, divided, then narrowed back to float.
    EXPECT_EQ(r[0], static_cast<float>(static_cast<double>(1.088f) / static_cast<double>(15.999f)));
    EXPECT_EQ(r[1], static_cast<float>(static_cast<double>(1.088f) / static_cast<double>(1.00794f)));
}

TEST(AtomMasses, ShortFileAndBadMassesFail) {
    struct Case {
        const char* text;
        const char* message;
    };
    // With three atoms asked for, two lines are short and x is unreadable, both read errors; zero,
    // negative and over-1e6 masses are bad masses naming the 1-based atom, while 1e39 overflows
    // float while parsing and so is a read error.
    const Case cases[] = {
        {"1.0\n2.0\n", "Error reading file AtomMasses.txt"},
        {"1.0\n2.0\nx\n", "Error reading file AtomMasses.txt"},
        {"1.0\n0.0\n3.0\n", "Error in file AtomMasses.txt: bad mass of atom 2"},
        {"1.0\n2.0\n-3.0\n", "Error in file AtomMasses.txt: bad mass of atom 3"},
        // 1.088 / 1e-39 does not fit a float.
        {"1e-39\n2.0\n3.0\n", "Error in file AtomMasses.txt: bad mass of atom 1"},
        {"1e39\n2.0\n3.0\n", "Error reading file AtomMasses.txt"},
        // Above 1e6 (the next float after it, and far above).
        {"1.0\n1000000.1\n3.0\n", "Error in file AtomMasses.txt: bad mass of atom 2"},
        {"1.0\n2.0\n3e30\n", "Error in file AtomMasses.txt: bad mass of atom 3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ScratchDir dir;
        dir.write("AtomMasses.txt", c.text);
        expectFailure([] { qv::readRecipMasses(3, qv::kStageFieldLength); }, c.message);
    }
}

TEST(AtomMasses, HugeAtomCountFailsAsAReadError) {
    ScratchDir dir;
    dir.write("AtomMasses.txt", "1.0\n");
    // A count of 2000000000 against a one-line file ends in the same read error as any other short
    // file.
    expectFailure([] { qv::readRecipMasses(2000000000, qv::kStageFieldLength); },
                  "Error reading file AtomMasses.txt");
}

TEST(AtomCoords, TripleMayContinueOnTheNextLine) {
    ScratchDir dir;
    dir.write("AtomCoords.txt", "1 2 3 9\n4 5\n6 7 8\n");
    // Numbers are taken as a stream: atom 1 uses 1 2 3 and the rest of its line, 9, is dropped;
    // atom 2 starts on the next line with 4 5 and completes from the third line with 6.
    const std::vector<qv::Vec3> c = qv::readCoords(2, qv::kMainFieldLength);
    ASSERT_EQ(c.size(), 2u);
    EXPECT_EQ(c[0], (qv::Vec3{1, 2, 3}));
    EXPECT_EQ(c[1], (qv::Vec3{4, 5, 6}));  // 7 8 skipped with the rest of the line
    // After two atoms nothing readable remains, so asking for a third fails.
    expectFailure([] { qv::readCoords(3, qv::kMainFieldLength); }, "Error reading file AtomCoords.txt");
}

TEST(AtomCoords, CoordinatesBeyondTheLimitNameTheAtom) {
    struct Case {
        const char* text;
        const char* message;
    };
    // The limit is a magnitude of 1e6 per component; 1000001 and -1000000.1 lie beyond it, and
    // 3e38 still parses as a float, so each is a range error naming its atom.
    const Case cases[] = {
        {"1000001 0 0\n0 0 0\n0 0 0\n", "Error in file AtomCoords.txt: coordinate out of range for atom 1"},
        {"0 0 0\n0 -1000000.1 0\n0 0 0\n", "Error in file AtomCoords.txt: coordinate out of range for atom 2"},
        {"0 0 0\n0 0 0\n0 0 3e38\n", "Error in file AtomCoords.txt: coordinate out of range for atom 3"},
        // Found before the file turns out short.
        {"0 0 0\n0 0 -2e6\n", "Error in file AtomCoords.txt: coordinate out of range for atom 2"},
        // Beyond the float range the value cannot be read at all.
        {"0 0 0\n1e39 0 0\n0 0 0\n", "Error reading file AtomCoords.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ScratchDir dir;
        dir.write("AtomCoords.txt", c.text);
        expectFailure([] { qv::readCoords(3, qv::kMainFieldLength); }, c.message);
    }
}

TEST(ModelFiles, MassesAndCoordinatesAtTheLimitAreAccepted) {
    ScratchDir dir;
    // Both spellings of exactly 1e6 parse to the same float, and the limits for masses and
    // coordinates are inclusive, so every value here passes.
    dir.write("AtomMasses.txt", "1000000\n1e6\n");
    dir.write("AtomCoords.txt", "1e6 -1e6 0\n-1000000 1000000 1e6\n");
    const std::vector<float> r = qv::readRecipMasses(2, qv::kStageFieldLength);
    ASSERT_EQ(r.size(), 2u);
    // 1.088 / 1e6 = 1.088e-6, divided in double before narrowing to float.
    EXPECT_EQ(r[1], static_cast<float>(static_cast<double>(1.088f) / 1.0e6));
    const std::vector<qv::Vec3> c = qv::readCoords(2, qv::kMainFieldLength);
    ASSERT_EQ(c.size(), 2u);
    EXPECT_EQ(c[0], (qv::Vec3{1.0e6f, -1.0e6f, 0.0f}));
    EXPECT_EQ(c[1], (qv::Vec3{-1.0e6f, 1.0e6f, 1.0e6f}));
}

// ------------------------------------------------------------ structure files

struct Collected {
    // Records and error messages in the order the callbacks delivered them.
    std::vector<qv::StructureRecord> records;
    std::vector<std::string> errors;
};

// Binds onRecord and onReadError to append to out by reference, so out must outlive every call
// made with the returned callbacks; onBadAtom stays unset, and the failed-records test shows
// atom-number errors then arrive through onReadError.
qv::StructureCallbacks collecting(Collected& out) {
    qv::StructureCallbacks cb;
    cb.onRecord = [&out](const qv::StructureRecord& r) { out.records.push_back(r); };
    cb.onReadError = [&out](const std::string& m) { out.errors.push_back(m); };
    return cb;
}

using qv::testgeo::modelCounts;

TEST(StructureFiles, FamiliesInOrderNumberedOneToN) {
    ScratchDir dir;
    // The second q record breaks after its atom numbers, and the extra line after the one h record
    // causes no error, since only the counted records are read.
    dir.write("BqStructures.txt", "1 2 1 0 0 -1 0 0\n2 3\n 0 1 0 0 -1 0\n");
    dir.write("BaStructures.txt", "1 2 3 1 1 1 2 2 2 3 3 3\n");
    dir.write("BgStructures.txt", "3 2 1 .1 .2 .3 .4 .5 .6 .7 .8 .9\n");
    dir.write("BrStructures.txt", "1 2 3 4 1 2 3 4 5 6 7 8 9 10 11 12\n");
    dir.write("BhStructures.txt", "1 2 3 2 3 4\n1 2 3 4 5 6 7 8 9\n10 11 12 13 14 15 16 17 18\nextra line\n");
    Collected got;
    // modelCounts takes the atom count, then the q, a, g, r and h record counts, as the files here
    // bear out; a q record is two atom numbers and two vectors, a and g three of each, r four and
    // h six, giving k below.
    qv::readStructureFiles(modelCounts(4, 2, 1, 1, 1, 1), 40, collecting(got));
    EXPECT_TRUE(got.errors.empty());
    ASSERT_EQ(got.records.size(), 6u);
    const qv::Family fam[] = {qv::Family::q, qv::Family::q, qv::Family::a, qv::Family::g, qv::Family::r, qv::Family::h};
    const int k[] = {2, 2, 3, 3, 4, 6};
    for (int i = 0; i < 6; ++i) {
        // Coordinate numbers run on across the families, q first and h last, from 1 to 6.
        EXPECT_EQ(got.records[i].coordinate, i + 1);
        EXPECT_EQ(got.records[i].family, fam[i]);
        EXPECT_EQ(got.records[i].atomCount, k[i]);
        EXPECT_TRUE(got.records[i].readOk);
    }
    // The second q record spans two lines.
    EXPECT_EQ(got.records[1].atoms[1], 3);
    EXPECT_EQ(got.records[1].vectors[1], (qv::Vec3{0, -1, 0}));
    EXPECT_EQ(got.records[3].atoms[0], 3);
    EXPECT_EQ(got.records[3].vectors[2][2], 0.9f);
    EXPECT_EQ(got.records[5].atoms[5], 4);
    EXPECT_EQ(got.records[5].vectors[5], (qv::Vec3{16, 17, 18}));
}

TEST(StructureFiles, QIsAlwaysOpenedOthersOnlyWithRecords) {
    {
        ScratchDir dir;
        dir.write("BaStructures.txt", "1 2 3 1 1 1 2 2 2 3 3 3\n");
        Collected got;
        // Even with no q records the Bq file must exist; its absence fails at open though only an
        // a record is wanted.
        expectFailure([&] { qv::readStructureFiles(modelCounts(3, 0, 1, 0, 0, 0), 40, collecting(got)); },
                      "Error opening file " + qv::fileNameField("BqStructures.txt", 40));
    }
    {
        ScratchDir dir;
        dir.write("BqStructures.txt", "");
        dir.write("BaStructures.txt", "1 2 3 1 1 1 2 2 2 3 3 3\n");
        Collected got;
        qv::readStructureFiles(modelCounts(3, 0, 1, 0, 0, 0), 40, collecting(got));
        ASSERT_EQ(got.records.size(), 1u);
        // The empty Bq file yields no records, so the a record is numbered from 1.
        EXPECT_EQ(got.records[0].coordinate, 1);
        EXPECT_EQ(got.records[0].family, qv::Family::a);
    }
}

TEST(StructureFiles, FailedRecordsAreReportedAndHandedOnUnlessTheCallbackThrows) {
    ScratchDir dir;
    // Record 2 has a bad value, record 3 a bad atom number, records 4 and 5 are missing.
    dir.write("BqStructures.txt", "1 2 1 0 0 -1 0 0\n1 2 x 0 0 0 0 0\n1 9 1 0 0 -1 0 0\n");
    Collected got;
    // NAt is 3, so atom 9 in record 3 is out of range; with no onBadAtom that message joins the
    // read errors, and all five records are still handed on with their coordinate numbers and
    // readOk flags.
    qv::readStructureFiles(modelCounts(3, 5, 0, 0, 0, 0), 40, collecting(got));
    const std::vector<std::string> expected = {
        "Error reading file BqStructures.txt",
        "Error in file BqStructures.txt: atom number out of range in record 3",
        "Error reading file BqStructures.txt",
        "Error reading file BqStructures.txt",
    };
    EXPECT_EQ(got.errors, expected);
    ASSERT_EQ(got.records.size(), 5u);
    const bool ok[] = {true, false, false, false, false};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(got.records[i].readOk, ok[i]) << i;
        EXPECT_EQ(got.records[i].coordinate, i + 1);
    }

    // A separate bad-atom callback, and a read error that stops the reading.
    Collected got2;
    qv::StructureCallbacks cb = collecting(got2);
    std::vector<std::string> bad;
    cb.onBadAtom = [&bad](const std::string& m) { bad.push_back(m); };
    // Atom number 0 is out of range too, so atoms count from 1; with onBadAtom set that report
    // goes there alone, and the record itself is still handed on, as the count of 2 below
    // confirms.
    dir.write("BqStructures.txt", "0 2 1 0 0 -1 0 0\n1 2 1 0 0 -1 0 0\n");
    qv::readStructureFiles(modelCounts(3, 2, 0, 0, 0, 0), 40, cb);
    EXPECT_TRUE(got2.errors.empty());
    EXPECT_EQ(bad, std::vector<std::string>{"Error in file BqStructures.txt: atom number out of range in record 1"});
    // A throwing onReadError stops readStructureFiles at the first missing record: records 1 and 2
    // reach onRecord, and record 3's failure propagates out.
    cb.onReadError = [](const std::string& m) { throw qv::Failure(m); };
    got2.records.clear();
    expectFailure([&] { qv::readStructureFiles(modelCounts(3, 3, 0, 0, 0, 0), 40, cb); },
                  "Error reading file BqStructures.txt");
    EXPECT_EQ(got2.records.size(), 2u);
}

// A file that ends before its count: one read error per missing record, each
// record still handed on with its coordinate number.
TEST(StructureFiles, RecordsMissingAtTheEndAreReportedOneByOne) {
    struct Case {
        const char* what;
        const char* bq;
        const char* bg;  // nullptr: no file
        qv::ModelInfo info;
        std::vector<bool> ok;  // readOk of each record handed on
        // Number of identical read errors, which name the Bg file when one is given and otherwise
        // the Bq file.
        int errors;
    };
    // In the last case the q count is met, so the one missing record is the g record, numbered 2.
    const Case cases[] = {
        {"empty q file, count 1", "", nullptr, modelCounts(3, 1, 0, 0, 0, 0), {false}, 1},
        {"empty q file, count 3", "", nullptr, modelCounts(3, 3, 0, 0, 0, 0), {false, false, false}, 3},
        {"one of three q records", "1 2 1 0 0 -1 0 0\n", nullptr, modelCounts(3, 3, 0, 0, 0, 0), {true, false, false}, 2},
        {"empty g file after a full q file", "1 2 1 0 0 -1 0 0\n", "", modelCounts(3, 1, 0, 1, 0, 0), {true, false}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        dir.write("BqStructures.txt", c.bq);
        if (c.bg) dir.write("BgStructures.txt", c.bg);
        Collected got;
        qv::readStructureFiles(c.info, 40, collecting(got));
        const std::string name = c.bg ? "BgStructures.txt" : "BqStructures.txt";
        EXPECT_EQ(got.errors, std::vector<std::string>(static_cast<std::size_t>(c.errors), "Error reading file " + name));
        ASSERT_EQ(got.records.size(), c.ok.size());
        for (std::size_t i = 0; i < c.ok.size(); ++i) {
            EXPECT_EQ(got.records[i].coordinate, static_cast<std::int32_t>(i + 1));
            EXPECT_EQ(got.records[i].readOk, c.ok[i]) << i;
        }
    }
}

// An empty file can hold one record (a last line without its end), so up to
// kMissingRecordSlack + 1 records are reported one by one; a count beyond
// that, up to a broken InfTable.txt's 2000000000, is refused before any record
// is handed on.
TEST(StructureFiles, CountFarBeyondTheFileIsRefusedAtOnce) {
    ScratchDir dir;
    dir.write("BqStructures.txt", "");
    // With an empty file, counts up to lastReported are still reported record by record.
    const std::int32_t lastReported = static_cast<std::int32_t>(qv::kMissingRecordSlack) + 1;
    std::int64_t records = 0, errors = 0;
    qv::StructureCallbacks cb;
    cb.onRecord = [&records](const qv::StructureRecord&) { ++records; };
    cb.onReadError = [&errors](const std::string&) { ++errors; };
    qv::readStructureFiles(modelCounts(3, lastReported, 0, 0, 0, 0), 40, cb);
    // Each of those records fails, so records handed on and read errors both equal the count.
    EXPECT_EQ(records, lastReported);
    EXPECT_EQ(errors, lastReported);

    // One more than that, or 2000000000, throws from readStructureFiles itself, since neither
    // callback throws and both counters stay 0.
    for (std::int32_t count : {lastReported + 1, 2000000000}) {
        SCOPED_TRACE(count);
        records = errors = 0;
        expectFailure([&] { qv::readStructureFiles(modelCounts(3, count, 0, 0, 0, 0), 40, cb); },
                      "Error reading file BqStructures.txt");
        EXPECT_EQ(records, 0);
        EXPECT_EQ(errors, 0);
    }
    // The records a file holds move the bound with it: the same count is
    // reported one by one when the file has a record more to show for it.
    dir.write("BqStructures.txt", "1 2 1 0 0 -1 0 0\n");
    records = errors = 0;
    // With one record in the file the bound rises by one: count lastReported + 1 now gives that
    // many records, one good, and lastReported read errors.
    qv::readStructureFiles(modelCounts(3, lastReported + 1, 0, 0, 0, 0), 40, cb);
    EXPECT_EQ(records, lastReported + 1);
    EXPECT_EQ(errors, lastReported);
}

}  // namespace
