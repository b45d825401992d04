/*
 * Tests the C-matrix writer and reader: formatCmatrix output is compared byte for byte with fixed
 * text, a formatted matrix is read back through readCmatrix, and hand-written files exercise
 * free-form reading and each rejection message. readCmatrix takes no path, so each reading test
 * writes Cmatrix.txt through a fresh ScratchDir before the call. The last check leaves that file
 * out to reach the open failure.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/cmatrix.h"
#include "common/runframe.h"
#include "kinetic_test_util.h"

namespace {

using kt::expectFailure;
using kt::ScratchDir;

// Two blocks of one coordinate each, built from coordinates 1 and 2 (1-based) with coefficients
// ±0.7071068, their normalised sum and difference. Nterm is left unset.
qv::CMatrix twoBlockExample() {
    qv::CMatrix c;
    c.Nblk = 2;
    c.Nsc = 2;
    c.BlkSize = {1, 1};
    c.TermCnt = {2, 2};
    c.TermIdx = {1, 2, 1, 2};
    c.TermCoef = {0.7071068f, 0.7071068f, 0.7071068f, -0.7071068f};
    return c;
}

TEST(CmatrixWrite, TwoBlockExampleLayout) {
    qv::CMatrix c = twoBlockExample();
    // The expected header shows 4 = 2 + 2, so the writer takes Nterm from the sum of TermCnt and
    // ignores this field.
    c.Nterm = 99;  // recomputed from TermCnt
    const std::string expected =
        "           2           2           4\r\n"
        "           1           1\r\n"
        "           2\r\n"
        "           1    7.071068E-01\r\n"
        "           2    7.071068E-01\r\n"
        "           2\r\n"
        "           1    7.071068E-01\r\n"
        "           2   -7.071068E-01\r\n";
    EXPECT_EQ(qv::formatCmatrix(c), expected);
}

// Block sizes wrap after six values per line, so seven sizes give a line of six and a line of one.
// A coordinate with no terms writes only its count line "0".
TEST(CmatrixWrite, SevenBlocksTakeTwoLinesAndEmptyCoordinatesOnlyACount) {
    qv::CMatrix c;
    c.Nblk = 7;
    c.Nsc = 7;
    c.BlkSize = {1, 1, 1, 1, 1, 1, 1};
    c.TermCnt = {1, 0, 0, 0, 0, 0, 0};
    c.TermIdx = {3};
    c.TermCoef = {1.0f};
    std::string expected =
        "           7           7           1\r\n"
        "           1           1           1           1           1           1\r\n"
        "           1\r\n"
        "           1\r\n"
        "           3        1.000000\r\n";
    for (int i = 0; i < 6; ++i) expected += "           0\r\n";
    EXPECT_EQ(qv::formatCmatrix(c), expected);
}

TEST(CmatrixWrite, InconsistentDataIsNotWritten) {
    qv::CMatrix c = twoBlockExample();
    // TermCnt now sums to 5 while TermIdx and TermCoef hold 4 entries, so the writer throws
    // instead of writing.
    c.TermCnt = {2, 3};
    expectFailure([&] { qv::formatCmatrix(c); }, "Error writing file Cmatrix.txt");
}

TEST(CmatrixRead, WrittenFileReadsBackExactly) {
    ScratchDir dir;
    const qv::CMatrix c = twoBlockExample();
    dir.write("Cmatrix.txt", qv::formatCmatrix(c));
    const qv::CMatrix r = qv::readCmatrix(2, 2, qv::kStageFieldLength);
    EXPECT_EQ(r.Nblk, 2);
    EXPECT_EQ(r.Nsc, 2);
    EXPECT_EQ(r.Nterm, 4);
    EXPECT_EQ(r.BlkSize, c.BlkSize);
    EXPECT_EQ(r.TermCnt, c.TermCnt);
    EXPECT_EQ(r.TermIdx, c.TermIdx);
    EXPECT_EQ(r.TermCoef, c.TermCoef);
}

// Records are read free-form. Block sizes may come one per line, text after the index and
// coefficient ("junk") is skipped, and a zero count adds no terms. Indices stay 1-based as in the
// file, giving TermIdx {2, 1}.
TEST(CmatrixRead, BlockSizesOnePerLineAndZeroTermCounts) {
    ScratchDir dir;
    dir.write("Cmatrix.txt", "3 3 2\n1\n1\n1\n1\n2 -0.5 junk\n0\n1\n1 2.0\n");
    const qv::CMatrix r = qv::readCmatrix(3, 3, 40);
    EXPECT_EQ(r.BlkSize, (std::vector<std::int32_t>{1, 1, 1}));
    EXPECT_EQ(r.TermCnt, (std::vector<std::int32_t>{1, 0, 1}));
    EXPECT_EQ(r.TermIdx, (std::vector<std::int32_t>{2, 1}));
    EXPECT_EQ(r.TermCoef, (std::vector<float>{-0.5f, 2.0f}));
}

TEST(CmatrixRead, ANullBlockCountKeepsTheOneFromInfTable) {
    // Nblk 3 from InfTable.txt; the header gives Nsc and Nterm only.
    for (const char* header : {",3,3", "1* 3 3", " , 3 , 3"}) {
        SCOPED_TRACE(header);
        ScratchDir dir;
        dir.write("Cmatrix.txt", std::string(header) + "\n1 1 1\n1\n1 1.0\n1\n2 1.0\n1\n3 1.0\n");
        const qv::CMatrix r = qv::readCmatrix(3, 3, 40);
        EXPECT_EQ(r.Nblk, 3);
        EXPECT_EQ(r.Nsc, 3);
        EXPECT_EQ(r.Nterm, 3);
        EXPECT_EQ(r.BlkSize, (std::vector<std::int32_t>{1, 1, 1}));
    }
    // A value in the header replaces it.
    ScratchDir dir;
    // The header's Nblk of 1 overrides the passed 3, so one block of size 3 is read.
    dir.write("Cmatrix.txt", "1 3 3\n3\n1\n1 1.0\n1\n2 1.0\n1\n3 1.0\n");
    EXPECT_EQ(qv::readCmatrix(3, 3, 40).BlkSize, (std::vector<std::int32_t>{3}));
}

TEST(CmatrixRead, ShortMalformedOrInconsistentFilesAreRejected) {
    struct Case {
        const char* text;
        const char* message;
    };
    // The first six texts end early, give a fractional index or give a coefficient beyond float
    // range (1e39); all are reported as reading errors. The rest pass parsing but break a count,
    // sum or index rule. The 2000000000 counts are rejected against the model before that many
    // values are read.
    const Case cases[] = {
        {"", "Error reading file Cmatrix.txt"},
        {"2 2\n", "Error reading file Cmatrix.txt"},
        {"2 2 4\n1\n", "Error reading file Cmatrix.txt"},
        {"2 2 4\n1 1\n2\n1 0.7\n", "Error reading file Cmatrix.txt"},
        {"2 2 4\n1 1\n2\n1.5 0.7\n", "Error reading file Cmatrix.txt"},
        {"2 2 1\n1 1\n1\n1 1e39\n0\n", "Error reading file Cmatrix.txt"},
        {"-1 2 4\n", "Error in file Cmatrix.txt: negative count"},
        {"2 2 -4\n", "Error in file Cmatrix.txt: negative count"},
        {"0 0 0\n", "Error in file Cmatrix.txt: no symmetry blocks"},
        {"2000000000 2 4\n1 1\n", "Error in file Cmatrix.txt: counts exceed the model"},
        {"2 2000000000 4\n1 1\n", "Error in file Cmatrix.txt: counts exceed the model"},
        {"2 2 2000000000\n1 1\n", "Error in file Cmatrix.txt: counts exceed the model"},
        {"2 2 2\n1 2\n1\n1 1.0\n1\n2 1.0\n", "Error in file Cmatrix.txt: block sizes do not add up to Nsc"},
        {"2 2 2\n3 -1\n", "Error in file Cmatrix.txt: negative block size"},
        {"2 2 2\n1 1\n-1\n", "Error in file Cmatrix.txt: negative term count"},
        {"2 2 2\n1 1\n2000000000\n", "Error in file Cmatrix.txt: term counts do not add up to Nterm"},
        {"2 2 3\n1 1\n1\n1 1.0\n1\n2 1.0\n", "Error in file Cmatrix.txt: term counts do not add up to Nterm"},
        {"2 2 2\n1 1\n1\n0 1.0\n1\n2 1.0\n", "Error in file Cmatrix.txt: term index out of range"},
        {"2 2 2\n1 1\n1\n1 1.0\n1\n3 1.0\n", "Error in file Cmatrix.txt: term index out of range"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ScratchDir dir;
        dir.write("Cmatrix.txt", c.text);
        expectFailure([] { qv::readCmatrix(2, 2, 40); }, c.message);
    }
    ScratchDir dir;
    // With no Cmatrix.txt present, the message names the file padded to the field length passed
    // in, here 40.
    expectFailure([] { qv::readCmatrix(2, 2, 40); }, "Error opening file " + qv::fileNameField("Cmatrix.txt", 40));
}

}  // namespace
