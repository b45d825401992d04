// Free-form reading and writing, and templates.
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "common/textrec.h"
#include "tests/support/test_env.h"

using namespace qv;

namespace {

// ------------------------------------------------------------------ reading

struct IntCase {
    // name becomes the test's suffix through PrintTo and the name generator of the instantiation.
    const char* name;
    std::string content;
    std::vector<std::int32_t> start;     // values before the read
    ReadStatus status;
    std::vector<std::int32_t> expected;  // values after the read
};

// Lets gtest print a case by its name instead of dumping its bytes.
void PrintTo(const IntCase& c, std::ostream* os) { *os << c.name; }

class ReadIntegers : public ::testing::TestWithParam<IntCase> {};

// Each ReadItem refers to one element of values, so whatever read stores lands there. Items the
// read leaves alone keep their start value, which is how nulls, slashes and failures become
// visible.
TEST_P(ReadIntegers, FillsItems) {
    const IntCase& c = GetParam();
    std::vector<std::int32_t> values = c.start;
    std::vector<ReadItem> items;
    for (auto& v : values) items.push_back(ReadItem::of(v));
    FreeReader reader(c.content);
    EXPECT_EQ(reader.read(items), c.status);
    EXPECT_EQ(values, c.expected);
}

// A comma, blanks or tabs separate values, and an empty field between commas is a null that keeps
// the old value. A slash ends the read and keeps the rest. r*v repeats v r times, r* repeats a
// null, and a repeat longer than the items is cut off. A bad value or end of file stops the read,
// leaving the remaining items unchanged.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadIntegers,
    ::testing::Values(
        IntCase{"comma_and_blank", "3, 4\n", {0, 0}, ReadStatus::Ok, {3, 4}},
        IntCase{"blanks", "3 4\n", {0, 0}, ReadStatus::Ok, {3, 4}},
        IntCase{"tabs", "\t3\t\t4\n", {0, 0}, ReadStatus::Ok, {3, 4}},
        IntCase{"comma_blanks_around", "3 , 4", {0, 0}, ReadStatus::Ok, {3, 4}},
        IntCase{"double_comma_null", "3,,4\n", {0, 9, 0}, ReadStatus::Ok, {3, 9, 4}},
        IntCase{"leading_comma_null", ",4\n", {7, 0}, ReadStatus::Ok, {7, 4}},
        IntCase{"spans_lines", "3\n4\n", {0, 0}, ReadStatus::Ok, {3, 4}},
        IntCase{"crlf", "3\r\n4\r\n", {0, 0}, ReadStatus::Ok, {3, 4}},
        IntCase{"empty_lines_skipped", "\n   \r\n\n5 6", {0, 0}, ReadStatus::Ok, {5, 6}},
        IntCase{"slash_ends", "3 / 4\n5\n", {0, 8}, ReadStatus::Ok, {3, 8}},
        IntCase{"slash_glued", "3/4\n", {0, 8}, ReadStatus::Ok, {3, 8}},
        IntCase{"repeat_value", "3*7 1", {0, 0, 0, 0}, ReadStatus::Ok, {7, 7, 7, 1}},
        IntCase{"repeat_null", "1 2* 4", {0, 5, 6, 0}, ReadStatus::Ok, {1, 5, 6, 4}},
        IntCase{"repeat_spills_over_items", "5*2", {0, 0}, ReadStatus::Ok, {2, 2}},
        IntCase{"signs", "+12 -7 -2147483648 2147483647", {0, 0, 0, 0}, ReadStatus::Ok,
                {12, -7, INT32_MIN, INT32_MAX}},
        IntCase{"overflow_32_bits", "2147483648", {1}, ReadStatus::BadValue, {1}},
        IntCase{"decimal_point", "3.", {1}, ReadStatus::BadValue, {1}},
        IntCase{"letters", "x3", {1}, ReadStatus::BadValue, {1}},
        IntCase{"quoted_in_integer", "'3'", {1}, ReadStatus::BadValue, {1}},
        IntCase{"end_of_file", "3\n", {0, 9}, ReadStatus::EndOfFile, {3, 9}},
        IntCase{"empty_file", "", {9}, ReadStatus::EndOfFile, {9}},
        IntCase{"blank_lines_only", "  \n\n", {9}, ReadStatus::EndOfFile, {9}}),
    [](const auto& info) { return std::string(info.param.name); });

// A read consumes whole lines: after it takes 1 from the first line, 2 and 3 are dropped and the
// next read starts at 4.
TEST(FreeReader, EachReadStartsOnANewLine) {
    FreeReader reader("1 2 3\n4 5\n\n6\n");
    std::int32_t a = 0, b = 0;
    ASSERT_EQ(reader.read({ReadItem::of(a)}), ReadStatus::Ok);
    EXPECT_EQ(a, 1);
    ASSERT_EQ(reader.read({ReadItem::of(a), ReadItem::of(b)}), ReadStatus::Ok);
    EXPECT_EQ(a, 4);
    EXPECT_EQ(b, 5);
    ASSERT_EQ(reader.read({ReadItem::of(a)}), ReadStatus::Ok);  // empty line passed over
    EXPECT_EQ(a, 6);
    // Once the last line has been read, a further read gives EndOfFile.
    EXPECT_EQ(reader.read({ReadItem::of(a)}), ReadStatus::EndOfFile);
}

// A UTF-8 byte-order mark at the very start is dropped before reading, whether numbers follow,
// quoted text follows, or nothing does.
TEST(FreeReader, ByteOrderMarkAtTheStartIsSkipped) {
    const std::string bom = "\xEF\xBB\xBF";
    {
        FreeReader reader(bom + "3 4\r\n5\r\n");
        std::int32_t a = 0, b = 0;
        ASSERT_EQ(reader.read({ReadItem::of(a), ReadItem::of(b)}), ReadStatus::Ok);
        EXPECT_EQ(a, 3);
        EXPECT_EQ(b, 4);
        ASSERT_EQ(reader.read({ReadItem::of(a)}), ReadStatus::Ok);
        EXPECT_EQ(a, 5);
    }
    {
        FreeReader reader(bom + "'C:\\My Models\\'\n");
        std::string text;
        ASSERT_EQ(reader.read({ReadItem::text(text, 13)}), ReadStatus::Ok);
        EXPECT_EQ(text, "C:\\My Models\\");
    }
    {
        FreeReader reader(bom);  // nothing but the mark: an empty file
        std::int32_t a = 9;
        EXPECT_EQ(reader.read({ReadItem::of(a)}), ReadStatus::EndOfFile);
        EXPECT_EQ(a, 9);
    }
    {
        // Only the start of the text: the same bytes later are not a value.
        FreeReader reader("1\n" + bom + "2\n");
        std::int32_t a = 0;
        ASSERT_EQ(reader.read({ReadItem::of(a)}), ReadStatus::Ok);
        EXPECT_EQ(reader.read({ReadItem::of(a)}), ReadStatus::BadValue);
    }
}

// UTF-16 with its byte-order mark, as Windows editors save "Unicode" files:
// transcoded to UTF-8; anything else passes unchanged.
struct Utf16Case {
    // bytes is the raw file content and text is what textOfFile must return for it.
    const char* name;
    std::string bytes;
    std::string text;
};

void PrintTo(const Utf16Case& c, std::ostream* os) { *os << c.name; }

class TextOfFile : public ::testing::TestWithParam<Utf16Case> {};

// textOfFile transcodes only input that starts with a UTF-16 mark, in either byte order. Malformed
// UTF-16 gives substitute bytes rather than an error, and any other input, including UTF-8 with
// its mark, comes back unchanged.
TEST_P(TextOfFile, TranscodesUtf16Only) { EXPECT_EQ(qv::textOfFile(GetParam().bytes), GetParam().text); }

// The explicit lengths keep the embedded NUL bytes, which would end a plain C string literal.
INSTANTIATE_TEST_SUITE_P(
    Cases, TextOfFile,
    ::testing::Values(
        Utf16Case{"little_endian", std::string("\xFF\xFE" "3\0 \0" "4\0\r\0\n\0", 12), "3 4\r\n"},
        Utf16Case{"big_endian", std::string("\xFE\xFF\0" "3\0 \0" "4\0\r\0\n", 12), "3 4\r\n"},
        Utf16Case{"cyrillic_and_subscript", std::string("\xFF\xFE\x24\x04\x82\x20", 6), "\xD0\xA4\xE2\x82\x82"},
        Utf16Case{"surrogate_pair", std::string("\xFF\xFE\x3D\xD8\x00\xDE", 6), "\xF0\x9F\x98\x80"},
        Utf16Case{"lone_surrogate", std::string("\xFF\xFE\x3D\xD8" "A\0", 6), "\xEF\xBF\xBD" "A"},
        Utf16Case{"odd_byte_at_the_end", std::string("\xFF\xFE" "A\0B", 5), "A\xEF\xBF\xBD"},
        Utf16Case{"only_the_mark", "\xFF\xFE", ""},
        Utf16Case{"utf8_with_mark", "\xEF\xBB\xBF" "1\n", "\xEF\xBB\xBF" "1\n"},
        Utf16Case{"ansi", "caf\xE9\n", "caf\xE9\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FreeReader, Utf16FileIsReadAsText) {
    // FreeReader is given raw file bytes. The UTF-16 content is transcoded first, then read record
    // by record like any other text. The length 26 keeps the NUL bytes.
    FreeReader reader(std::string("\xFF\xFE'\0C\0:\0\\\0M\0\\\0'\0\r\0\n\0" "7\0\r\0\n\0", 26));
    std::string text;
    std::int32_t n = 0;
    ASSERT_EQ(reader.read({ReadItem::text(text, 5)}), ReadStatus::Ok);
    EXPECT_EQ(text, "C:\\M\\");
    ASSERT_EQ(reader.read({ReadItem::of(n)}), ReadStatus::Ok);
    EXPECT_EQ(n, 7);
}

// The slash ends the first read and drops the rest of its line. The second read starts at "x" and
// fails. After that failure, the third read goes on with the next line and gets 3.
TEST(FreeReader, ReadAfterSlashOrFailureGoesOnWithNextLine) {
    FreeReader reader("1 / 2\nx\n3\n");
    std::int32_t a = 0, b = 0;
    EXPECT_EQ(reader.read({ReadItem::of(a), ReadItem::of(b)}), ReadStatus::Ok);
    EXPECT_EQ(reader.read({ReadItem::of(a)}), ReadStatus::BadValue);
    EXPECT_EQ(reader.read({ReadItem::of(a)}), ReadStatus::Ok);
    EXPECT_EQ(a, 3);
}

struct RealCase {
    std::string content;
    ReadStatus status;
    float expected;
};

void PrintTo(const RealCase& c, std::ostream* os) { *os << '"' << c.content << '"'; }

class ReadReals : public ::testing::TestWithParam<RealCase> {};

// value starts at -99, so each rejected case shows that the item was left untouched.
TEST_P(ReadReals, ParsesOrRejects) {
    const RealCase& c = GetParam();
    float value = -99.0f;
    FreeReader reader(c.content);
    EXPECT_EQ(reader.read({ReadItem::of(value)}), c.status) << c.content;
    EXPECT_EQ(value, c.expected) << c.content;
}

// D is accepted as an exponent letter, and a value that underflows reads as 0. Anything beyond
// float range, nan, inf and malformed numbers give BadValue.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadReals,
    ::testing::Values(RealCase{"12", ReadStatus::Ok, 12.0f}, RealCase{"-1.5", ReadStatus::Ok, -1.5f},
                      RealCase{".5", ReadStatus::Ok, 0.5f}, RealCase{"1.2E-3", ReadStatus::Ok, 1.2e-3f},
                      RealCase{"1.2e-3", ReadStatus::Ok, 1.2e-3f}, RealCase{"2.5D2", ReadStatus::Ok, 250.0f},
                      RealCase{"+3.", ReadStatus::Ok, 3.0f}, RealCase{"1.088", ReadStatus::Ok, 1.088f},
                      RealCase{"1e-60", ReadStatus::Ok, 0.0f}, RealCase{"1e39", ReadStatus::BadValue, -99.0f},
                      RealCase{"-4e38", ReadStatus::BadValue, -99.0f},
                      RealCase{"1e400", ReadStatus::BadValue, -99.0f},
                      RealCase{"1.5.2", ReadStatus::BadValue, -99.0f},
                      RealCase{"1.5E", ReadStatus::BadValue, -99.0f},
                      RealCase{".", ReadStatus::BadValue, -99.0f},
                      RealCase{"nan", ReadStatus::BadValue, -99.0f},
                      RealCase{"inf", ReadStatus::BadValue, -99.0f},
                      RealCase{"abc", ReadStatus::BadValue, -99.0f}));

TEST(FreeReader, NeverRaisesFloatingPointTraps) {
    // With the traps of the programs enabled, no input may fault.
    std::fenv_t saved;
    // feholdexcept saves the floating-point environment and clears its flags, and fesetenv
    // restores it at the end. The checks use EXPECT, so a failure does not skip the restore and
    // leave traps enabled for later tests.
    std::feholdexcept(&saved);
    qv::test::setFloatingPointTraps(true);
    // The inputs cover overflow, underflow, values at and just past float max, denormals, long
    // digit strings and a huge D exponent. Each text goes to both the real reader and the integer
    // reader.
    for (const char* text : {"1e39", "-1e39", "1e400", "1e-400", "3.4028236e38", "3.4028234e38",
                             "1e-45", "1e-38", "9999999999999999999999999999999999999999999",
                             "0.0000000000000000000000000000000000000000000000001", "1d99999"}) {
        float value = 0.0f;
        FreeReader reader(text);
        ReadStatus status = reader.read({ReadItem::of(value)});
        EXPECT_TRUE(status == ReadStatus::Ok || status == ReadStatus::BadValue) << text;
        // A rejected value must also leave the item finite.
        EXPECT_TRUE(std::isfinite(value)) << text;
        std::int32_t integer = 0;
        FreeReader intReader(text);
        intReader.read({ReadItem::of(integer)});
    }
    // realField is exercised on zero, the extremes and a denormal under the same traps.
    for (float v : {0.0f, 1e38f, -3.4e38f, 1e-45f, 0.5f}) (void)realField(v);
    qv::test::setFloatingPointTraps(false);
    std::fesetenv(&saved);
}

struct TextCase {
    std::string content;
    std::size_t length;
    std::string expected;
};

void PrintTo(const TextCase& c, std::ostream* os) { *os << '"' << c.content << '"'; }

class ReadTexts : public ::testing::TestWithParam<TextCase> {};

// value starts as "unchanged" and must be overwritten in every case, padded with blanks or cut to
// the given length.
TEST_P(ReadTexts, CutsOrPads) {
    const TextCase& c = GetParam();
    std::string value = "unchanged";
    FreeReader reader(c.content);
    EXPECT_EQ(reader.read({ReadItem::text(value, c.length)}), ReadStatus::Ok) << c.content;
    EXPECT_EQ(value, c.expected) << c.content;
}

// Unquoted text ends at a blank, a comma or a slash. Quoted text keeps blanks, commas and slashes,
// and a doubled quote stands for one quote. A repeat count applies to text as well, and an empty
// quoted string gives blanks only.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadTexts,
    ::testing::Values(TextCase{"C:\\models\\\r\n", 12, "C:\\models\\  "},
                      TextCase{"C:\\my models\\", 12, "C:\\my       "},
                      TextCase{"'C:\\my models\\'", 14, "C:\\my models\\ "},
                      TextCase{"\"C:\\my models\\\"", 13, "C:\\my models\\"},
                      TextCase{"'it''s, a/b'", 9, "it's, a/b"},
                      TextCase{"\"say \"\"hi\"\"\"", 8, "say \"hi\""},
                      TextCase{"abcdefgh", 4, "abcd"},
                      TextCase{"  word, next", 6, "word  "},
                      TextCase{"word/next", 6, "word  "},
                      TextCase{"12", 3, "12 "},
                      TextCase{"2*ab", 2, "ab"},
                      TextCase{"2*'a b'", 3, "a b"},
                      TextCase{"''", 2, "  "}));

TEST(FreeReader, MixedItemsAcrossLines) {
    // The read spans two lines, and "2*" is a null for the last two items, so a and b keep 1 and
    // 2.
    FreeReader reader("3 'Oxygen' \n 15.999, 2*\n");
    std::int32_t n = 0;
    std::string name;
    float mass = 0.0f, a = 1.0f, b = 2.0f;
    EXPECT_EQ(reader.read({ReadItem::of(n), ReadItem::text(name, 6), ReadItem::of(mass), ReadItem::of(a),
                           ReadItem::of(b)}),
              ReadStatus::Ok);
    EXPECT_EQ(n, 3);
    EXPECT_EQ(name, "Oxygen");
    EXPECT_EQ(mass, 15.999f);
    EXPECT_EQ(a, 1.0f);
    EXPECT_EQ(b, 2.0f);
}

// After a closing quote only a separator may follow, so letters glued to it make the value bad.
TEST(FreeReader, TextFollowedByGarbageAfterQuoteIsBad) {
    std::string value;
    FreeReader reader("'abc'def");
    EXPECT_EQ(reader.read({ReadItem::text(value, 4)}), ReadStatus::BadValue);
}

// ------------------------------------------------------------------ free-form writing

TEST(RealField, FixedOrExponentWithExactDigits) {
    struct Case {
        float value;
        const char* expected;
    };
    // realField returns 15 columns. It uses fixed form with six decimals when the magnitude is at
    // least 1 and below 1e7, so 9999999 is fixed and 1e7 is not. Otherwise it uses exponent form
    // with seven significant digits. Zero, negative zero included, is written in exponent form.
    const Case cases[] = {
        {1.0f, "       1.000000"},  {-1.0f, "      -1.000000"}, {0.5f, "   5.000000E-01"},
        {-0.5f, "  -5.000000E-01"}, {0.0f, "   0.000000E+00"},  {0.7071068f, "   7.071068E-01"},
        // zero has no sign
        {-0.0f, "   0.000000E+00"},
        {1.0e7f, "   1.000000E+07"}, {9999999.0f, " 9999999.000000"}, {-9999999.0f, "-9999999.000000"},
        // exact digits of the float, beyond the seventh significant one
        {123.456f, "     123.456001"}, {0.1f, "   1.000000E-01"}, {1.0e-10f, "   1.000000E-10"},
        {3.4028235e38f, "   3.402823E+38"}, {0.99999994f, "   9.999999E-01"},
        // the choice of notation is made before rounding
        {0.99999997f, "   9.999999E-01"},
    };
    for (const Case& c : cases) EXPECT_EQ(realField(c.value), c.expected) << c.value;
}

TEST(FreeRecord, IntegersTwelveColumnsSixPerLine) {
    // Each integer takes 12 right-aligned columns, with no blank added before it.
    EXPECT_EQ(FreeRecord().add(5).add(17).finish(), "           5          17\r\n");
    std::vector<std::int32_t> eight = {1, 2, 3, 4, 5, 6, 7, -8};
    std::string out = FreeRecord().addAll(eight).finish();
    std::string first = out.substr(0, out.find("\r\n"));
    // Six integers of 12 columns make the 72-character first line, and the remaining two go to the
    // next line.
    EXPECT_EQ(first.size(), 72u);
    EXPECT_EQ(out.substr(out.find("\r\n") + 2), "           7          -8\r\n");
}

TEST(FreeRecord, RealsFourPerLine) {
    std::vector<float> five = {1.0f, 0.5f, 0.0f, -2.0f, 3.0f};
    // Each real takes a blank plus the 15 columns of realField, 16 columns in all, and four fit on
    // a line.
    std::string out = FreeRecord().addAll(five).finish();
    EXPECT_EQ(out,
              "        1.000000    5.000000E-01    0.000000E+00       -2.000000\r\n"
              "        3.000000\r\n");
}

TEST(FreeRecord, TextsSplitAtTheLineLimit) {
    struct Case {
        std::size_t length;
        std::vector<std::size_t> lineLengths;
    };
    // Each output line is a blank plus at most 79 text characters. So 80 characters split into 79
    // + 1 on lines of 80 and 2, and 159 split into 79 + 79 + 1. Empty text still gives one line
    // holding only the blank.
    const Case cases[] = {{0, {1}}, {10, {11}}, {78, {79}}, {79, {80}}, {80, {80, 2}}, {159, {80, 80, 2}}};
    for (const Case& c : cases) {
        std::string text(c.length, 'x');
        std::string out = FreeRecord().add(text).finish();
        std::vector<std::size_t> lengths;
        std::size_t start = 0;
        // Walks the output line by line, asserting that each line ends in CR LF and starts with a
        // blank.
        while (start < out.size()) {
            std::size_t end = out.find("\r\n", start);
            ASSERT_NE(end, std::string::npos);
            EXPECT_EQ(out[start], ' ');
            lengths.push_back(end - start);
            start = end + 2;
        }
        EXPECT_EQ(lengths, c.lineLengths) << c.length;
    }
}

TEST(FreeRecord, NumberAfterTextHasNoSeparator) {
    // Text adds no blank after itself, and the integers follow directly in their 12 columns.
    EXPECT_EQ(FreeRecord().add(std::string_view("N=")).add(3).add(4).finish(),
              " N=          3           4\r\n");
    // The open-error message of a 140-character field: second and third lines hold only blanks.
    std::string message = "Error opening file " + std::string("InfTable.txt") + std::string(128, ' ');
    // The message is 19 + 12 + 128 = 159 characters, so it splits into 79, 79 and 1, as in the
    // text test above.
    std::string out = FreeRecord().add(message).finish();
    EXPECT_EQ(out, " " + message.substr(0, 79) + "\r\n " + std::string(79, ' ') + "\r\n " + std::string(1, ' ') + "\r\n");
}

TEST(FreeRecord, FinishIntoAppendsAndResets) {
    FreeRecord record;
    std::string out;
    // finishInto appends the record's line to out and empties the record. The second add therefore
    // starts a new line instead of joining the first.
    record.add(62).finishInto(out);
    record.add(12).finishInto(out);
    EXPECT_EQ(out, "          62\r\n          12\r\n");
}

// ------------------------------------------------------------------ templates

struct TemplateCase {
    const char* name;
    const char* layout;
    std::vector<TemplateValue> values;
    std::string expected;
};

void PrintTo(const TemplateCase& c, std::ostream* os) { *os << c.layout; }

class Templates : public ::testing::TestWithParam<TemplateCase> {};

TEST_P(Templates, WriteExactText) {
    const TemplateCase& c = GetParam();
    // The constructor parses the layout. write then fills it with the values in order and ends
    // every output line with CR LF.
    Template layout(c.layout);
    // For example, ('h',I2,2('<',I1,'>')) with six values writes h 1<2><3>. It then starts a new
    // line at the 2(...) group for 4 and 5, reverts again, writes '<' and stops at the I1 that has
    // no value left.
    EXPECT_EQ(layout.write(c.values), c.expected) << c.layout;
}

// CR ends every line a template writes, and B7 is the 7X spacing of the block rows below.
const std::string CR = "\r\n";
const std::string B7(7, ' ');

// Iw and Fw.d fill their whole field with stars when a value does not fit, and F drops the 0
// before the point below one. A with a width cuts the value or right-aligns it. Leftover values
// start a new line from the last parenthesized group, or from the start if there is none. Writing
// stops at the first descriptor without a value, trailing blanks are not written, and case and
// blanks in the layout are ignored.
INSTANTIATE_TEST_SUITE_P(
    Rules, Templates,
    ::testing::Values(
        TemplateCase{"slash_first", "(/5X,A)", {std::string("text")}, CR + "     text" + CR},
        TemplateCase{"repeat_descriptor", "(3I3)", {1, -2, 3}, "  1 -2  3" + CR},
        TemplateCase{"integer_overflow", "(I3,I3)", {1000, -100}, "******" + CR},
        TemplateCase{"f_below_one", "(5F6.2)", {0.5f, -0.25f, 0.0f, 1.25f, 99.999f},
                     "   .50  -.25   .00  1.25100.00" + CR},
        TemplateCase{"f_overflow", "(F6.2)", {1000.0f}, "******" + CR},
        // Zero has no sign; a negative value that rounds to zero keeps it.
        TemplateCase{"f_signed_zero", "(3F6.2)", {-0.0f, -0.001f, 0.001f}, "   .00  -.00   .00" + CR},
        // Fw.0 writes the point, and the 0 of a value below one.
        TemplateCase{"f_no_decimals", "(6F6.0)", {5.0f, -2.4f, 0.3f, -0.3f, -0.0f, 7},
                     "    5.   -2.    0.   -0.    0.    7." + CR},
        TemplateCase{"f_no_decimals_overflow", "(F2.0,F3.0)", {12.0f, 12.0f}, "**12." + CR},
        TemplateCase{"f_rounds_to_one", "(F6.2)", {0.996f}, "  1.00" + CR},
        TemplateCase{"a_width", "(A3,A6)", {std::string("abcdef"), std::string("xy")}, "abc    xy" + CR},
        TemplateCase{"label_under_a", "(A,A5)", {makeLabel("C2v"), makeLabel(" S4")}, "C2v   S4 " + CR},
        TemplateCase{"reversion_no_group", "(I2)", {1, 2, 3}, " 1" + CR + " 2" + CR + " 3" + CR},
        TemplateCase{"reversion_to_last_group", "('h',I2,2('<',I1,'>'))", {1, 2, 3, 4, 5, 6},
                     "h 1<2><3>" + CR + "<4><5>" + CR + "<6><" + CR},
        TemplateCase{"stop_at_missing_value", "(I2,' and ',I2,' end')", {7}, " 7 and " + CR},
        TemplateCase{"no_values", "(I5)", {}, CR},
        TemplateCase{"literals_only", "('a',/,'b')", {}, "a" + CR + "b" + CR},
        TemplateCase{"slashes_in_a_row", "('a',//,'b')", {}, "a" + CR + CR + "b" + CR},
        TemplateCase{"trailing_slash", "('a',/)", {}, "a" + CR + CR},
        TemplateCase{"doubled_apostrophe", "('it''s')", {}, "it's" + CR},
        TemplateCase{"lower_case_and_blanks", "( 2x , i 3 , f5 . 1 )", {4, 2.5f}, "    4  2.5" + CR},
        TemplateCase{"trailing_blanks_not_written", "(I2,5X)", {1}, " 1" + CR}),
    [](const auto& info) { return std::string(info.param.name); });

// Two atoms of four values each, a number then x, y and z, for the new_coordinates layout. The
// 1000.0 does not fit F6.2 and is written as stars.
std::vector<TemplateValue> atoms() {
    return {1, 0.0f, 1.25f, -0.25f, 2, 100.0f, -0.5f, 1000.0f};
}

// In symmetry_types the six labels fill two of the three 3A5 groups, and writing stops at the
// third. Labels come out four characters wide, so A5 puts one blank before them. In
// block_sizes_short_row, two values leave the third group unwritten.
INSTANTIATE_TEST_SUITE_P(
    SystemLayouts, Templates,
    ::testing::Values(
        TemplateCase{"group_line", "(/5X,A, A4)", {std::string("==> Symmetry group "), makeLabel("C2v")},
                     CR + "     ==> Symmetry group C2v " + CR},
        TemplateCase{"generators", "(/5X,A,3A5)",
                     {std::string("==> Group generators"), makeLabel("  C2"), makeLabel("s(v)"), makeLabel("    ")},
                     CR + "     ==> Group generators" + " " + "  C2" + " " + "s(v)" + " " + "    " + CR},
        TemplateCase{"types_heading", "(/5X,A)", {std::string("==> Symmetry types")},
                     CR + "     ==> Symmetry types" + CR},
        TemplateCase{"block_numbers_full_row", "(/,5X,'==> Block number  :',2X,3(7X,I3,7X))", {1, 2, 3},
                     CR + "     ==> Block number  :" + "  " + B7 + "  1" + B7 + B7 + "  2" + B7 + B7 + "  3" + CR},
        TemplateCase{"block_sizes_short_row", "(5X,'==> Block size    :',2X,3(7X,I3,7X))", {12, 5},
                     std::string("     ==> Block size    :  ") + B7 + " 12" + B7 + B7 + "  5" + CR},
        TemplateCase{"symmetry_types", "(5X,'==> Symmetry type :',2X,3(2X,3A5))",
                     {makeLabel("   a"), makeLabel("   1"), makeLabel("    "), makeLabel("   b"),
                      makeLabel("   2"), makeLabel(" sim")},
                     std::string("     ==> Symmetry type :    ") + "    a" + "    1" + "     " + "  " + "    b" + "    2" + "  sim" + CR},
        TemplateCase{"full_block", "(/5X,A/5X,I10)", {std::string("==> Full symmetry block: "), 2},
                     CR + "     ==> Full symmetry block: " + CR + "              2" + CR},
        TemplateCase{"new_coordinates",
                     "(/,5X,'==> New atomic coordinates',/,/,(5X,'#',I4,2X,'|  x -> ',F6.2,2X,'|  y -> ',F6.2,2X,"
                     "'|  z -> ',F6.2,2X,'|'))",
                     atoms(),
                     CR + "     ==> New atomic coordinates" + CR + CR +
                         "     #   1  |  x ->    .00  |  y ->   1.25  |  z ->   -.25  |" + CR +
                         "     #   2  |  x -> 100.00  |  y ->   -.50  |  z -> ******  |" + CR},
        TemplateCase{"degeneracy_record", "(2x,A)", {std::string(" ACCIDENTAL DEGENERATION OF THE MOMENTA INERTIA TENSOR")},
                     "   ACCIDENTAL DEGENERATION OF THE MOMENTA INERTIA TENSOR" + CR},
        TemplateCase{"retry_records", "(2x,A/2x,A)",
                     {std::string(" FAILS DETERMINE MIDDLE-TYPE SYMMETRY GROUP,"),
                      std::string(" WILL TRY TO FIND LOW SYMMETRY SUBGROUP")},
                     "   FAILS DETERMINE MIDDLE-TYPE SYMMETRY GROUP," + CR + "   WILL TRY TO FIND LOW SYMMETRY SUBGROUP" + CR},
        TemplateCase{"message_60",
                     "(5X,'** Warning: unresolved degeneration ',/,5X,'**',10X,'of principal inertia moments,',/,5X,'**',"
                     "10X,'symmetry group is not determined.')",
                     {},
                     "     ** Warning: unresolved degeneration " + CR + "     **          of principal inertia moments," +
                         CR + "     **          symmetry group is not determined." + CR},
        TemplateCase{"message_61", "(5X,'==> Wrong information on vibr. coord. vectors')", {},
                     "     ==> Wrong information on vibr. coord. vectors" + CR},
        TemplateCase{"message_62",
                     "(/,3X,'** Error in symmetry determination',/,3X,'** Error: number of vectors is greater than ',I5)",
                     {12},
                     CR + "   ** Error in symmetry determination" + CR +
                         "   ** Error: number of vectors is greater than    12" + CR},
        TemplateCase{"message_63",
                     "(/,3X,'** Error in symmetry determination',/,3X,'** Error: coordinates number is greater than ',I5)",
                     {12},
                     CR + "   ** Error in symmetry determination" + CR +
                         "   ** Error: coordinates number is greater than    12" + CR},
        TemplateCase{"message_64", "(/,3X,'** Error in symmetry determination',/)", {},
                     CR + "   ** Error in symmetry determination" + CR + CR},
        TemplateCase{"message_65",
                     "(/,3X,'** Error in symmetry determination',/,3X,'** Error: block size is greater than ',I5)", {9},
                     CR + "   ** Error in symmetry determination" + CR + "   ** Error: block size is greater than     9" + CR},
        TemplateCase{"message_66",
                     "(/,3X,'** Error in symmetry determination',/,3X,'** Error: number of blocks is greater than ',I5)",
                     {9},
                     CR + "   ** Error in symmetry determination" + CR +
                         "   ** Error: number of blocks is greater than     9" + CR},
        TemplateCase{"message_67",
                     "(/,3X,'** Error in symmetry determination',/,3X,'** Error: more than',I6,' elements in C-matrix')",
                     {144},
                     CR + "   ** Error in symmetry determination" + CR + "   ** Error: more than   144 elements in C-matrix" + CR},
        TemplateCase{"symmetrization_failed",
                     "(/,3X,'** Error: the ',I2,'-th symmetrization is failed,',/,3X,'**',10X,'I = ',I3,',',/,3X,'**',10X,"
                     "'J = ',I3,',',/,3X,'**',10X,'S = ',F9.4,',')",
                     {1, 2, 3, 0.0123f},
                     CR + "   ** Error: the  1-th symmetrization is failed," + CR + "   **          I =   2," + CR +
                         "   **          J =   3," + CR + "   **          S = " + "    .0123" + "," + CR},
        TemplateCase{"symmetrization_details", "(/,3X,'** Details:',/,3X,'** S = 0.0 + Sum(CikCjl*TU(k,l))')", {},
                     CR + "   ** Details:" + CR + "   ** S = 0.0 + Sum(CikCjl*TU(k,l))" + CR},
        TemplateCase{"symmetrization_term",
                     "(/,3X,F9.4,'*',F12.4,3X,'(TU(k,l) = ',F12.4,3X,'k = ',I4,3X,'l = ',I4,')')",
                     {0.5f, 2.25f, -2.25f, 3, 4},
                     CR + "   " + "    .5000" + "*" + "      2.2500" + "   " + "(TU(k,l) = " + "     -2.2500" + "   " + "k = " + "   3" +
                         "   " + "l = " + "   4" + ")" + CR}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Template, WritesADigitIntoALabel) {
    Template digit("(I1)");
    // writeInto returns the output cut or padded with blanks to length, with no line end.
    auto into = [](const Template& t, TemplateValue v, std::size_t length) {
        std::vector<TemplateValue> values{v};
        return t.writeInto(values, length);
    };
    EXPECT_EQ(into(digit, 3, 1), "3");
    EXPECT_EQ(into(digit, 0, 1), "0");
    // 10 needs two digits, so I1 writes a single star.
    EXPECT_EQ(into(digit, 10, 1), "*");
    EXPECT_EQ(into(Template("(A)"), std::string("ab"), 4), "ab  ");
}

// A Template keeps its parsed layout for repeated writes, and still has it after being moved from.
TEST(Template, ParsedOnceWrittenOften) {
    Template row("(I3)");
    EXPECT_EQ(row.write({1}), "  1\r\n");
    EXPECT_EQ(row.write({2}), "  2\r\n");
    Template moved = std::move(row);
    EXPECT_EQ(moved.write({3}), "  3\r\n");
}

TEST(Template, RejectsBadLayouts) {
    for (const char* layout : {"", "I5", "(I5", "(Q5)", "(I)", "(F6)", "('abc)", "(I5 I5)", "(,I5)", "(0I5)", "(I5))"})
        EXPECT_THROW(Template{layout}, std::invalid_argument) << layout;
}

}  // namespace

namespace {

// Where a failed read stopped: the item and the line people are told about.
TEST(FreeReader, FailureNamesTheItemAndTheLine) {
    // item is the zero-based index of the item where the read stopped. line counts file lines from
    // 1, empty lines included; it is the last line read at end of file and 0 for an empty file.
    struct Case {
        const char* content;
        int reads;  // reads of three integers before the one that fails
        ReadStatus status;
        std::size_t item, line;
    };
    const Case cases[] = {
        {"", 0, ReadStatus::EndOfFile, 0, 0},                   // empty file
        {"1 2 3\n", 1, ReadStatus::EndOfFile, 0, 1},            // no second record
        {"1 2\n", 0, ReadStatus::EndOfFile, 2, 1},              // record cut short
        {"1 2 3\r\n4\r\n5 x\r\n", 1, ReadStatus::BadValue, 2, 3},  // bad value on the record's third line
        {"1 2 3\n\n\nx 1 2\n", 1, ReadStatus::BadValue, 0, 4},  // after empty lines
        {"1 2 3\n4 5", 1, ReadStatus::EndOfFile, 2, 2},         // last line without its end
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        FreeReader reader(c.content);
        std::int32_t a = 0, b = 0, d = 0;
        for (int i = 0; i < c.reads; ++i)
            ASSERT_EQ(reader.read({ReadItem::of(a), ReadItem::of(b), ReadItem::of(d)}), ReadStatus::Ok);
        // Successful reads leave lastFailure at Ok, so a stale failure cannot be mistaken for a
        // new one.
        EXPECT_EQ(reader.lastFailure().status, ReadStatus::Ok);
        EXPECT_EQ(reader.read({ReadItem::of(a), ReadItem::of(b), ReadItem::of(d)}), c.status);
        // The failing read's status is kept in lastFailure as well as returned.
        EXPECT_EQ(reader.lastFailure().status, c.status);
        EXPECT_EQ(reader.lastFailure().item, c.item);
        EXPECT_EQ(reader.lastFailure().line, c.line);
    }
}

}  // namespace
