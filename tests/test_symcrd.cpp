// Coordinate table and reference directions built from structure files.
#include <gtest/gtest.h>

#include <cfenv>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "analyzer/symcrd.h"
#include "common/platform.h"
#include "tests/support/geometries.h"

namespace {

namespace fs = std::filesystem;

// A model directory with the given structure files; the test runs inside it.
class ModelDir {
public:
    // The directory is named after the run's random seed and the current test name, so each test
    // gets its own, and leftovers of an earlier run are removed before the files are written. The
    // previous working directory is kept for the destructor, or "." when it cannot be read. A
    // failed change of directory is recorded as a test failure but does not stop construction.
    explicit ModelDir(const std::map<std::string, std::string>& files) {
        dir_ = fs::temp_directory_path() / ("symcrd_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                            "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        for (const auto& [name, text] : files) std::ofstream(dir_ / name) << text;
        previous_ = qv::platform::currentDirectory().value_or(".");
        EXPECT_TRUE(qv::platform::changeDirectory(dir_.string()));
    }
    // Returns to the previous directory before the removal, so the directory being deleted is no
    // longer the working one.
    ~ModelDir() {
        qv::platform::changeDirectory(previous_);
        fs::remove_all(dir_);
    }

private:
    fs::path dir_;
    std::string previous_;
};

// Counts of a model of nine atoms.
qv::ModelInfo counts(int nq, int na, int ng, int nr, int nh) { return qv::testgeo::modelCounts(9, nq, na, ng, nr, nh); }

// Everything one BuildCoordinateTable call leaves behind, kept after the model directory is gone.
struct Built {
    qv::CoordTable table;
    qv::DirectionTable directions;
    qv::CoordinateTableResult result;
    std::string errors;
};

// The model directory lives only for this call. The structure files are read while it is the
// working directory and deleted on return, so the caller sees only the copied results and the
// error text.
Built build(const qv::ModelInfo& info, const std::map<std::string, std::string>& files) {
    ModelDir dir(files);
    Built b;
    qv::ErrorChannel errors;
    b.result = qv::BuildCoordinateTable(info, b.directions, b.table, errors);
    b.errors = errors.text();
    return b;
}

using Row = qv::CoordRow;

// Counts q=1, a=1, g=2, r=1, h=1 give six rows in that family order. A q record's atoms 3 and 7 go
// to columns 1 and 3, r uses columns 1 to 4, and column 6 holds the direction number, negative
// when met reversed. The q vectors add no direction: the three stored directions come from g, r
// and h.
TEST(BuildCoordinateTable, RowsOfEachFamily) {
    const Built b = build(counts(1, 1, 2, 1, 1),
                          {{"BqStructures.txt", "3 7\n1 0 0 -1 0 0\n"},
                           {"BaStructures.txt", "1 2 3 0 0 0 0 0 0 0 0 0\n"},
                           {"BgStructures.txt", "4 5 6 0 0 0 0 0 2 0 0 0\n4 6 5\n0 0 0 0 0 -0.5 0 0 0\n"},
                           {"BrStructures.txt", "1 2 3 4 0 0 0 0 0 0 0 0 0 3 0 0\n"},
                           {"BhStructures.txt", "1 2 3 4 5 6\n0.005 0 0  9 9 9  0 0 -0.8\n"
                                                "0 2 0  9 9 9  0.3 0.5 0\n"}});
    EXPECT_EQ(b.errors, "");
    EXPECT_EQ(b.result.zeroVectorCoordinate, 0);
    EXPECT_FALSE(b.result.recordFailed);
    ASSERT_EQ(b.table.size(), 6u);
    EXPECT_EQ(b.table[0], (Row{3, 0, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(b.table[1], (Row{1, 2, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    // The g direction comes from the middle atom's vector (0, 0, 2), stored as direction 1. The
    // second g record's middle vector (0, 0, -0.5) meets it reversed, so the next row gets -1.
    EXPECT_EQ(b.table[2], (Row{4, 5, 6, 0, 0, 1, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(b.table[3], (Row{4, 6, 5, 0, 0, -1, 0, 0, 0, 0, 0, 0}));
    // The r direction comes from the fourth atom's vector (3, 0, 0), normalised to (1, 0, 0) and
    // stored second.
    EXPECT_EQ(b.table[4], (Row{1, 2, 3, 4, 0, 2, 0, 0, 0, 0, 0, 0}));
    // h: half 1 takes vector 3 (vector 1 is too short) and meets (0, 0, 1)
    // reversed; half 2 takes vector 4, a new direction (0, 1, 0).
    EXPECT_EQ(b.table[5], (Row{1, 2, 3, -30000, -30080, 1, 4, 5, 6, 30200, 30050, 3}));
    ASSERT_EQ(b.directions.size(), 3u);
    EXPECT_EQ(b.directions[0], (qv::Vec3{0, 0, 1}));
    EXPECT_EQ(b.directions[1], (qv::Vec3{1, 0, 0}));
    EXPECT_EQ(b.directions[2], (qv::Vec3{0, 1, 0}));
}

// The third vector (0, 0, -0.8) starts the empty table as (0, 0, -1), so nothing is reversed and
// the codes stay positive. In half 2 the third vector (0.8, -1, 0) projects to -1 on (0, 1, 0), so
// its code keeps the minus sign: -(30000 + 100) = -30100.
TEST(BuildCoordinateTable, HalfWithShortFirstVectorAndNoDirectionYet) {
    const Built b = build(counts(0, 0, 0, 0, 1), {{"BqStructures.txt", ""},
                                                  {"BhStructures.txt", "1 2 3 4 5 6\n0.005 0 0  9 9 9  0 0 -0.8\n"
                                                                       "0 1 0  9 9 9  0.8 -1 0\n"}});
    ASSERT_EQ(b.table.size(), 1u);
    EXPECT_EQ(b.table[0], (Row{1, 2, 3, 30000, 30080, 1, 4, 5, 6, 30100, -30100, 2}));
    ASSERT_EQ(b.directions.size(), 2u);
    EXPECT_EQ(b.directions[0], (qv::Vec3{0, 0, -1}));
}

TEST(BuildCoordinateTable, ZeroReferenceVectorsAreReportedNotNormalised) {
    // Coordinate 1: g with a zero vector of atom 2; 2: h whose second half is
    // all zero; 3: h whose third vector is zero but first vector short, not
    // zero: the zero third vector is the reference, so that half is not filled.
    const Built b = build(counts(0, 0, 1, 0, 2),
                          {{"BqStructures.txt", ""},
                           {"BgStructures.txt", "1 2 3 1 0 0 0 0 0 0 1 0\n"},
                           {"BhStructures.txt", "1 2 3 4 5 6  1 0 0 0 0 0 0 0 0  0 0 0 0 0 0 0 0 0\n"
                                                "1 2 3 4 5 6  0.005 0 0 0 0 0 0 0 0  1 0 0 0 0 0 0 0 0\n"}});
    // Only one coordinate is reported: 1, the first of the three with a zero reference, though 2
    // and 3 have one too.
    EXPECT_EQ(b.result.zeroVectorCoordinate, 1);
    // The g row keeps its atoms but gets no codes or direction. Its vectors of atoms 1 and 3 add
    // nothing, and the table ends with only the (1, 0, 0) from h.
    EXPECT_EQ(b.table[0], (Row{1, 2, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    // A zero half keeps its three atoms but leaves its codes and direction column zero.
    EXPECT_EQ(b.table[1], (Row{1, 2, 3, 30100, 30000, 1, 4, 5, 6, 0, 0, 0}));
    EXPECT_EQ(b.table[2], (Row{1, 2, 3, 0, 0, 0, 4, 5, 6, 30100, 30000, 1}));
    EXPECT_EQ(b.directions.size(), 1u);
}

TEST(BuildCoordinateTable, ReferenceOfAnOutOfPlaneHalf) {
    // The first vector when its squared length exceeds 0.0001, otherwise the
    // third vector however short; a zero reference is reported. 0.01 squares
    // to exactly the bound in single precision; 0.0100000007 reads as the next
    // float above 0.01 and clears it.
    struct Case {
        const char* what;
        const char* first;
        const char* third;
        Row row;       // columns 4, 5, 6 filled; the second half is (1, 0, 0)
        qv::Vec3 direction;
        bool zero;
    };
    const Case cases[] = {
        {"first long enough", "0 0.011 0", "0 0 -0.8", {1, 2, 3, 30001, 30000, 1, 4, 5, 6, 30100, 30000, 2}, {0, 1, 0}, false},
        {"first too short", "0 0.01 0", "0 0 -0.8", {1, 2, 3, 30000, 30080, 1, 4, 5, 6, 30100, 30000, 2}, {0, 0, -1}, false},
        {"first one float above the bound", "0 0.0100000007 0", "0 0 -0.8",
         {1, 2, 3, 30001, 30000, 1, 4, 5, 6, 30100, 30000, 2}, {0, 1, 0}, false},
        {"both short", "0.005 0 0", "0 0 0.002", {1, 2, 3, 30000, 30000, 1, 4, 5, 6, 30100, 30000, 2}, {0, 0, 1}, false},
        {"short first, zero third", "0.005 0 0", "0 0 0", {1, 2, 3, 0, 0, 0, 4, 5, 6, 30100, 30000, 1}, {1, 0, 0}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Only half 1's first and third vectors vary. Half 2 is always (1, 0, 0) with a zero third
        // vector, coded 30100 and 30000, with direction 2, or 1 when half 1 stores none.
        const std::string record = std::string("1 2 3 4 5 6  ") + c.first + "  9 9 9  " + c.third + "  1 0 0  9 9 9  0 0 0\n";
        const Built b = build(counts(0, 0, 0, 0, 1), {{"BqStructures.txt", ""}, {"BhStructures.txt", record}});
        EXPECT_EQ(b.result.zeroVectorCoordinate, c.zero ? 1 : 0);
        ASSERT_EQ(b.table.size(), 1u);
        EXPECT_EQ(b.table[0], c.row);
        ASSERT_FALSE(b.directions.empty());
        // Only the first stored direction is compared, within a tolerance. It is half 1's
        // normalised reference, or half 2's when half 1's reference is zero.
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(b.directions[0][k], c.direction[k], 1e-6f);
    }
}

TEST(BuildCoordinateTable, HugeVectorsKeepTheirDirectionWithoutOverflow) {
    // Squared lengths and projections beyond the single-precision range: the
    // direction is still found and the projection code is held at its limit.
    std::feclearexcept(FE_ALL_EXCEPT);
    const Built b = build(counts(0, 0, 0, 0, 1),
                          {{"BqStructures.txt", ""},
                           {"BhStructures.txt", "1 2 3 4 5 6  3e38 3e38 0  9 9 9  0 0 2  1e30 0 0  9 9 9  0 -1e25 0\n"}});
    // No floating-point exception flag may be raised while these values are read, normalised and
    // projected.
    EXPECT_FALSE(std::fetestexcept(FE_OVERFLOW | FE_INVALID | FE_DIVBYZERO));
    EXPECT_EQ(b.result.zeroVectorCoordinate, 0);
    ASSERT_EQ(b.table.size(), 1u);
    // Both first vectors are long enough to be the references. Their projections, about 4.2e38
    // (itself past the float range) and 1e30, times a hundred exceed the int range and come out as
    // INT32_MAX. The perpendicular third vectors code as 30000.
    EXPECT_EQ(b.table[0], (Row{1, 2, 3, INT32_MAX, 30000, 1, 4, 5, 6, INT32_MAX, 30000, 2}));
    ASSERT_EQ(b.directions.size(), 2u);
    EXPECT_NEAR(b.directions[0][0], 0.7071068f, 1e-5f);
    EXPECT_NEAR(b.directions[0][1], 0.7071068f, 1e-5f);
    EXPECT_EQ(b.directions[0][2], 0.0f);
    EXPECT_NEAR(b.directions[1][0], 1.0f, 1e-6f);
    EXPECT_EQ(b.directions[1][1], 0.0f);
}

// The middle q record has an unreadable atom number. Its row stays all zero, one error line names
// the file, and reading goes on to the third record.
TEST(BuildCoordinateTable, UnreadableRecordIsLoggedAndLeavesZeros) {
    const Built b = build(counts(3, 0, 0, 0, 0), {{"BqStructures.txt", "1 2 0 0 0 0 0 0\n1 x 0 0 0 0 0 0\n"
                                                                       "2 3 0 0 0 0 0 0\n"}});
    EXPECT_TRUE(b.result.recordFailed);
    EXPECT_EQ(b.errors, " Error reading file BqStructures.txt\r\n");
    EXPECT_EQ(b.table[0], (Row{1, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(b.table[1], Row{});
    EXPECT_EQ(b.table[2], (Row{2, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

// Two g coordinates but only one g record. The third row overall stays zero and the g file is
// named once.
TEST(BuildCoordinateTable, MissingRecordsAreLoggedOneLineEach) {
    const Built b = build(counts(1, 0, 2, 0, 0), {{"BqStructures.txt", "1 2 0 0 0 0 0 0\n"},
                                                  {"BgStructures.txt", "1 2 3 0 0 0 0 1 0 0 0 0\n"}});
    EXPECT_TRUE(b.result.recordFailed);
    EXPECT_EQ(b.errors, " Error reading file BgStructures.txt\r\n");
    EXPECT_EQ(b.table[2], Row{});
}

TEST(BuildCoordinateTable, DirectionTableGrowsBeyondTheCoordinateCount) {
    // Two h records, four distinct directions: more rows than coordinates.
    const Built b = build(counts(0, 0, 0, 0, 2),
                          {{"BqStructures.txt", ""},
                           {"BhStructures.txt", "1 2 3 4 5 6  1 0 0 0 0 0 0 0 0  0 1 0 0 0 0 0 0 0\n"
                                                "1 2 3 4 5 6  0 0 1 0 0 0 0 0 0  1 1 0 0 0 0 0 0 0\n"}});
    EXPECT_EQ(b.directions.size(), 4u);
    // Column 12 of row 2 holds half 2's direction, (1, 1, 0) normalised. It is stored fourth,
    // after (1, 0, 0), (0, 1, 0) and (0, 0, 1).
    EXPECT_EQ(b.table[1][11], 4);
}

// In an empty model directory the q structure file is absent, and the build throws qv::Failure
// instead of returning a result.
TEST(BuildCoordinateTable, MissingFileThrows) {
    ModelDir dir({});
    qv::DirectionTable directions;
    qv::CoordTable table;
    qv::ErrorChannel errors;
    EXPECT_THROW(qv::BuildCoordinateTable(counts(1, 0, 0, 0, 0), directions, table, errors), qv::Failure);
}

// FindDirection normalises its argument in place and returns a one-based row number. The number is
// positive for a match in the same sense and negative for a reversed one. For an unmatched
// direction it appends a row and returns that row's number.
TEST(FindDirection, NormalisesAndMatchesPositiveSweepFirst) {
    qv::DirectionTable t = {{-1, 0, 0}, {1, 0, 0}};
    qv::Vec3 v{2, 0, 0};
    EXPECT_EQ(qv::FindDirection(v, t), 2);  // row 1 matches reversed, row 2 directly
    EXPECT_EQ(v, (qv::Vec3{1, 0, 0}));
    qv::Vec3 w{0, -3, 4};
    // (0, -3, 4) has length 5 and is stored as (0, -0.6, 0.8) in new row 3.
    EXPECT_EQ(qv::FindDirection(w, t), 3);
    EXPECT_EQ(t[2], (qv::Vec3{0, -0.6f, 0.8f}));
    qv::Vec3 reversed{0, 0.6f, -0.8f};
    EXPECT_EQ(qv::FindDirection(reversed, t), -3);
    // Within 0.0001 of the cosine 1: same direction; beyond: a new one.
    qv::Vec3 near{1, 0.0141f, 0}, far{1, 0.0142f, 0};
    // 1/sqrt(1 + 0.0141²) is about 0.9999006, within 0.0001 of 1. 0.0142 gives about 0.9998992,
    // just beyond, so far becomes row 4.
    EXPECT_EQ(qv::FindDirection(near, t), 2);
    EXPECT_EQ(qv::FindDirection(far, t), 4);
    qv::Vec3 zero{0, 0, 0};
    // A zero vector matches nothing and is not stored, so the table keeps four rows.
    EXPECT_EQ(qv::FindDirection(zero, t), 0);
    EXPECT_EQ(t.size(), 4u);
}

}  // namespace
