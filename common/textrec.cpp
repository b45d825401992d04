/*
 * Reads free-form records of integers, reals and text from a file's content, and writes records
 * back either in a free layout or through a parsed template. FreeReader turns the content into
 * UTF-8. For each read it builds a Scanner over lines and a ValueSource that splits them into raw
 * values (separators, nulls, repeat counts, quoted text); store then converts those into the
 * caller's items. Each read resumes on the line after the last one it used. FreeRecord builds one
 * written record, wrapping fields into lines. Template parses a layout of descriptors into a Node
 * tree once, and Writer walks that tree over a list of values on each write.
 */
#include "common/textrec.h"

#include <algorithm>
#include <charconv>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <system_error>

namespace qv {

// ====================================================================== reading

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }
// An undelimited value ends at a blank, comma or slash; the end of the line ends it too.
bool endsUndelimited(char c) { return c == ' ' || c == '\t' || c == ',' || c == '/'; }

// One value as it stands in the record, before it is matched with an item.
struct RawValue {
    // A null value, such as the one between two commas, leaves its item untouched. Quoted values
    // are refused for numeric items.
    bool null = true;
    bool quoted = false;
    std::string text;
};

// Only an optional sign and decimal digits: "+7" and "-2147483648" are accepted, while
// "2147483648", "1.0" and "" are not.
std::optional<std::int32_t> parseInteger(std::string_view s) {
    bool negative = false;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    if (s.empty()) return std::nullopt;
    for (char c : s)
        if (c < '0' || c > '9') return std::nullopt;
    // Parse as 64-bit magnitude first so that -2147483648 is accepted.
    std::int64_t magnitude = 0;
    for (char c : s) {
        magnitude = magnitude * 10 + (c - '0');
        // Stops once the magnitude is past what 32 bits can hold, so a long digit string cannot
        // overflow the 64-bit accumulator.
        if (magnitude > 2147483648LL) return std::nullopt;
    }
    std::int64_t value = negative ? -magnitude : magnitude;
    if (value > 2147483647LL) return std::nullopt;
    return static_cast<std::int32_t>(value);
}

// Reals: optional sign, digits with an optional point, optional exponent
// introduced by E or D. Parsed by std::from_chars, which touches no
// floating-point flags that could trap.
std::optional<float> parseReal(std::string_view s) {
    // The value is rebuilt in a form from_chars accepts: no plus sign, and a D exponent written as
    // e.
    std::string text;
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        if (s[i] == '-') text += '-';
        ++i;
    }
    std::size_t digits = 0;
    long firstSignificant = 0;  // decimal exponent of the first non-zero digit, +1
    bool seenNonZero = false;
    // intDigits counts integer-part digits from the first non-zero one. leadingFractionZeros
    // counts the zeros after the point before the first non-zero digit. Together they locate the
    // first significant digit for the range check below.
    long intDigits = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
        if (s[i] != '0' && !seenNonZero) seenNonZero = true;
        if (seenNonZero) ++intDigits;
        text += s[i++];
        ++digits;
    }
    long leadingFractionZeros = 0;
    if (i < s.size() && s[i] == '.') {
        text += '.';
        ++i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
            if (!seenNonZero) {
                if (s[i] == '0') ++leadingFractionZeros;
                else seenNonZero = true;
            }
            text += s[i++];
            ++digits;
        }
    }
    // At least one digit is required, so "." and "-E5" are refused.
    if (digits == 0) return std::nullopt;
    long exponent = 0;
    if (i < s.size() && (s[i] == 'E' || s[i] == 'e' || s[i] == 'D' || s[i] == 'd')) {
        ++i;
        std::string_view e = s.substr(i);
        bool negative = false;
        if (!e.empty() && (e[0] == '+' || e[0] == '-')) {
            negative = e[0] == '-';
            e.remove_prefix(1);
        }
        if (e.empty()) return std::nullopt;
        for (char c : e) {
            if (c < '0' || c > '9') return std::nullopt;
            // The exponent stops growing once it reaches 100000, so a longer exponent still lies
            // far outside float range without overflowing long.
            if (exponent < 100000) exponent = exponent * 10 + (c - '0');
        }
        if (negative) exponent = -exponent;
        text += 'e';
        text += std::to_string(exponent);
        // The exponent takes the rest of the field, so nothing may follow its digits.
        i = s.size();
    }
    if (i != s.size()) return std::nullopt;
    // When every digit is zero the result is returned here with its sign, whatever the exponent,
    // so "0.0E999" is never taken for an overflow.
    if (!seenNonZero) return text[0] == '-' ? -0.0f : 0.0f;

    float value = 0.0f;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec == std::errc() && ptr == text.data() + text.size()) return value;
    if (ec != std::errc::result_out_of_range) return std::nullopt;
    // Out of range: an underflow becomes zero, an overflow is a bad value.
    firstSignificant = intDigits > 0 ? intDigits : -leadingFractionZeros;
    if (firstSignificant + exponent <= 0) return text[0] == '-' ? -0.0f : 0.0f;
    return std::nullopt;
}

// Cursor over the lines of the content, one read operation at a time.
class Scanner {
public:
    // Keeps a reference to the content, which must outlive the scanner. Each line is seen without
    // its '\n' and without a '\r' before it.
    Scanner(const std::string& content, std::size_t lineStart)
        : content_(content), lineStart_(lineStart) {
        loadLine();
    }

    // Start of the line after the last line used.
    std::size_t nextLineStart() const { return nextStart_; }

    bool atEndOfLine() const { return col_ >= line_.size(); }
    // Needs a character at col_; callers check atEndOfLine first.
    char peek() const { return line_[col_]; }
    void advance() { ++col_; }
    // Returns false at the end of the content and leaves the cursor on the last line.
    bool nextLine() {
        if (nextStart_ >= content_.size()) return false;
        lineStart_ = nextStart_;
        loadLine();
        return true;
    }
    bool hasLine() const { return hasLine_; }
    std::size_t lineStart() const { return lineStart_; }

private:
    void loadLine() {
        // When lineStart_ is at or past the end there is no line, and line_ is empty.
        hasLine_ = lineStart_ < content_.size();
        std::size_t end = content_.find('\n', lineStart_);
        if (end == std::string::npos) {
            end = content_.size();
            // A last line without '\n' ends at the end of the content, which makes the next
            // nextLine return false.
            nextStart_ = content_.size();
        } else {
            nextStart_ = end + 1;
        }
        std::size_t lineEnd = end;
        if (lineEnd > lineStart_ && content_[lineEnd - 1] == '\r') --lineEnd;
        line_ = hasLine_ ? std::string_view(content_).substr(lineStart_, lineEnd - lineStart_)
                         : std::string_view();
        col_ = 0;
    }

    const std::string& content_;
    std::size_t lineStart_;
    std::size_t nextStart_ = 0;
    std::string_view line_;
    std::size_t col_ = 0;
    bool hasLine_ = false;
};

// Slash ends a read early, Bad is a malformed value, and EndOfFile means the content ran out
// before a value.
enum class Next { Value, Slash, EndOfFile, Bad };

// Splits one read into values: separators, null values, repeat counts,
// quoted and undelimited values.
class ValueSource {
public:
    explicit ValueSource(Scanner& scanner) : sc_(scanner) {}

    // Returns one value per call. Blanks are skipped and line ends are crossed, so one read may
    // span several lines. A comma right after a value only closes it; any other comma yields a
    // null value. So "1,,2" gives 1, null, 2, and a leading comma gives a null first.
    Next next(RawValue& out) {
        // The remaining copies of a repeated value are handed out before anything more is scanned.
        if (repeatLeft_ > 0) {
            --repeatLeft_;
            out = repeated_;
            return Next::Value;
        }
        for (;;) {
            if (sc_.atEndOfLine()) {
                if (!sc_.nextLine()) return Next::EndOfFile;
                continue;
            }
            char c = sc_.peek();
            if (isBlank(c)) {
                sc_.advance();
                continue;
            }
            if (c == ',') {
                sc_.advance();
                if (afterValue_) {
                    afterValue_ = false;
                    continue;
                }
                out = RawValue{};  // null value
                return Next::Value;
            }
            // The slash is not consumed; the read stops there.
            if (c == '/') return Next::Slash;
            break;
        }
        afterValue_ = true;
        // A value, possibly with a repeat count (digits and an asterisk).
        RawValue value;
        Next status = scanValue(value);
        if (status != Next::Value) return status;
        if (!value.quoted) {
            std::size_t star = value.text.find('*');
            // A repeat count needs only digits before the first asterisk: "3*1.5" gives 1.5 three
            // times, "2*" gives two nulls, and "0*5" is Bad.
            if (star != std::string::npos && star > 0 &&
                value.text.find_first_not_of("0123456789") == star) {
                auto count = parseInteger(std::string_view(value.text).substr(0, star));
                if (!count || *count <= 0) return Next::Bad;
                std::string rest = value.text.substr(star + 1);
                RawValue repeated;
                if (rest.empty()) {
                    if (pendingQuote_) {
                        // r*'text': the quoted value follows the asterisk.
                        pendingQuote_ = false;
                        Next s = scanQuoted(repeated);
                        if (s != Next::Value) return s;
                    }
                } else {
                    repeated.null = false;
                    repeated.text = rest;
                }
                repeated_ = repeated;
                // This call returns the first copy, so count - 1 copies remain.
                repeatLeft_ = *count - 1;
                out = repeated;
                return Next::Value;
            }
        }
        out = value;
        return Next::Value;
    }

private:
    // Called with a character available. Stops at a separator or the line end; an asterisk after
    // digits is kept in the text for next to split off.
    Next scanValue(RawValue& out) {
        if (sc_.peek() == '\'' || sc_.peek() == '"') return scanQuoted(out);
        out.null = false;
        out.quoted = false;
        out.text.clear();
        while (!sc_.atEndOfLine() && !endsUndelimited(sc_.peek())) {
            char c = sc_.peek();
            if (c == '*' && !out.text.empty() &&
                out.text.find_first_not_of("0123456789") == std::string::npos) {
                // Repeat count: the value after the asterisk may be quoted.
                out.text += c;
                sc_.advance();
                if (!sc_.atEndOfLine() && (sc_.peek() == '\'' || sc_.peek() == '"')) {
                    // For "2*'ab'" only "2*" is returned here; next then reads the quoted part
                    // through scanQuoted.
                    pendingQuote_ = true;
                    return Next::Value;
                }
                continue;
            }
            out.text += c;
            sc_.advance();
        }
        return Next::Value;
    }

    // Either quote mark opens a value and the same mark closes it. A doubled delimiter stands for
    // one, so 'it''s' gives it's. When a value continues onto the next line, the line break is not
    // kept.
    Next scanQuoted(RawValue& out) {
        char delimiter = sc_.peek();
        sc_.advance();
        out.null = false;
        out.quoted = true;
        out.text.clear();
        for (;;) {
            if (sc_.atEndOfLine()) {
                // A quoted value may continue on the next line.
                if (!sc_.nextLine()) return Next::EndOfFile;
                continue;
            }
            char c = sc_.peek();
            sc_.advance();
            if (c == delimiter) {
                if (!sc_.atEndOfLine() && sc_.peek() == delimiter) {
                    out.text += c;
                    sc_.advance();
                    continue;
                }
                break;
            }
            out.text += c;
        }
        // A closing quote must be followed by a separator or the line end, so 'ab'c is Bad.
        if (!sc_.atEndOfLine() && !endsUndelimited(sc_.peek())) return Next::Bad;
        return Next::Value;
    }

    Scanner& sc_;
    // Whether the last thing returned was a value, so that the next comma is taken as its
    // separator and not as a null.
    bool afterValue_ = false;
    bool pendingQuote_ = false;
    int repeatLeft_ = 0;
    RawValue repeated_;
};

// A null value leaves the target as it was and counts as success. Numbers refuse quoted text. Text
// is cut or padded on the right to item.length: with length 4, "ab" becomes "ab  " and "abcdef"
// becomes "abcd".
bool store(const ReadItem& item, const RawValue& value) {
    if (value.null) return true;
    switch (item.kind) {
    case ReadItem::Kind::Integer: {
        if (value.quoted) return false;
        auto v = parseInteger(value.text);
        if (!v) return false;
        *static_cast<std::int32_t*>(item.target) = *v;
        return true;
    }
    case ReadItem::Kind::Real: {
        if (value.quoted) return false;
        auto v = parseReal(value.text);
        if (!v) return false;
        *static_cast<float*>(item.target) = *v;
        return true;
    }
    case ReadItem::Kind::Text: {
        std::string text = value.text.substr(0, item.length);
        text.resize(item.length, ' ');
        *static_cast<std::string*>(item.target) = std::move(text);
        return true;
    }
    }
    return false;
}

}  // namespace

namespace {

// Writes one to four bytes by range, with the lead byte marking the length: U+00E9 becomes 0xC3
// 0xA9.
void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

}  // namespace

// Content that starts with neither 16-bit mark is returned unchanged. Otherwise each pair of
// bytes, in the order the mark selects, is one unit converted to UTF-8, and the mark itself is not
// copied.
std::string textOfFile(std::string bytes) {
    const bool little = bytes.starts_with("\xFF\xFE");
    const bool big = bytes.starts_with("\xFE\xFF");
    if (!little && !big) return bytes;
    constexpr char32_t kReplacement = 0xFFFD;
    const auto unit = [&](std::size_t at) -> char32_t {
        const auto lo = static_cast<unsigned char>(bytes[at + (little ? 0 : 1)]);
        const auto hi = static_cast<unsigned char>(bytes[at + (little ? 1 : 0)]);
        return static_cast<char32_t>(hi << 8 | lo);
    };
    std::string text;
    text.reserve(bytes.size());
    std::size_t at = 2;
    for (; at + 1 < bytes.size(); at += 2) {
        char32_t c = unit(at);
        // A high unit followed by a low one forms one code point: 0xD800 then 0xDC00 give 0x10000.
        if (c >= 0xD800 && c < 0xDC00 && at + 3 < bytes.size() && unit(at + 2) >= 0xDC00 && unit(at + 2) < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (unit(at + 2) - 0xDC00);
            at += 2;
        } else if (c >= 0xD800 && c < 0xE000) {
            c = kReplacement;  // a lone surrogate
        }
        appendUtf8(text, c);
    }
    if (at < bytes.size()) appendUtf8(text, kReplacement);  // an odd byte at the end
    return text;
}

// Decoding happens first, and pos_ then starts past a leading UTF-8 mark; every read begins at
// pos_.
FreeReader::FreeReader(std::string content) : content_(textOfFile(std::move(content))) {
    // Windows editors may begin a file with a UTF-8 byte-order mark; it is not
    // part of the first value.
    static constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    if (std::string_view(content_).starts_with(kByteOrderMark)) pos_ = kByteOrderMark.size();
}

std::size_t FreeReader::lineNumberAt(std::size_t offset) const {
    const auto end = content_.begin() + static_cast<std::ptrdiff_t>(std::min(offset, content_.size()));
    return static_cast<std::size_t>(std::count(content_.begin(), end, '\n')) + 1;
}

// A last line without '\n' still counts: "a\nb" has 2 lines and "a\n" has 1.
std::size_t FreeReader::lineCount() const {
    if (content_.empty()) return 0;
    const std::size_t ends = static_cast<std::size_t>(std::count(content_.begin(), content_.end(), '\n'));
    return content_.back() == '\n' ? ends : ends + 1;
}

// Fills items in order from the values starting at pos_, and a slash stops early with the
// remaining items untouched. A failure records the item index and a line: the line count on
// EndOfFile, or the line being scanned on BadValue. Whatever the result, pos_ moves to the line
// after the last one used, so the rest of that line is skipped.
ReadStatus FreeReader::read(std::span<const ReadItem> items) {
    if (pos_ >= content_.size()) {
        // With nothing left to read, the failure is on item 0.
        failure_ = {ReadStatus::EndOfFile, 0, lineCount()};
        return ReadStatus::EndOfFile;
    }
    Scanner scanner(content_, pos_);
    ValueSource source(scanner);
    ReadStatus status = ReadStatus::Ok;
    std::size_t index = 0;
    for (const ReadItem& item : items) {
        RawValue value;
        Next next = source.next(value);
        if (next == Next::Slash) break;
        if (next == Next::EndOfFile) {
            status = ReadStatus::EndOfFile;
            failure_ = {status, index, lineCount()};
            break;
        }
        if (next == Next::Bad || !store(item, value)) {
            status = ReadStatus::BadValue;
            failure_ = {status, index, lineNumberAt(scanner.lineStart())};
            break;
        }
        ++index;
    }
    pos_ = scanner.nextLineStart();
    return status;
}

// ====================================================================== free-form writing

namespace {

// Room on one written line after its leading blank; addField breaks before a field that would
// reach it.
constexpr std::size_t kLineRoom = 79;

std::string toChars(double value, std::chars_format format, int precision) {
    char buffer[400];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, format, precision);
    return std::string(buffer, result.ptr);
}

// Text already as wide as the field, or wider, is returned unchanged.
std::string rightJustify(std::string text, std::size_t width) {
    if (text.size() < width) text.insert(0, width - text.size(), ' ');
    return text;
}

}  // namespace

// Fixed notation with six decimals for magnitudes from 1 up to 1e7, and scientific with an
// upper-case E otherwise, right-justified in 15: 2.5 gives "       2.500000" and 0.5 gives "
// 5.000000E-01".
std::string realField(float value) {
    // Zero has no sign: -0.0 is written as 0.000000E+00.
    double v = value == 0.0f ? 0.0 : value;
    double magnitude = std::fabs(v);
    std::string text;
    if (magnitude >= 1.0 && magnitude < 1.0e7) {
        text = toChars(v, std::chars_format::fixed, 6);
    } else {
        text = toChars(v, std::chars_format::scientific, 6);
        for (char& c : text)
            if (c == 'e') c = 'E';
    }
    return rightJustify(std::move(text), 15);
}

// Each line starts with one blank that lineLength_ does not count. Fields are separated by one
// blank, except right after text. A field moves to a new line when it and its separator would
// bring the line to 79 or more. So a line holds six 11-wide integers (length 71) or four 15-wide
// reals (length 63).
void FreeRecord::addField(std::string_view field) {
    bool separated = lineOpen_ && lineLength_ > 0 && !afterText_;
    std::size_t needed = field.size() + (separated ? 1 : 0);
    if (lineOpen_ && needed >= kLineRoom - lineLength_) {
        text_ += "\r\n";
        lineOpen_ = false;
    }
    if (!lineOpen_) {
        text_ += ' ';
        lineOpen_ = true;
        lineLength_ = 0;
        separated = false;
    }
    if (separated) {
        text_ += ' ';
        ++lineLength_;
    }
    text_ += field;
    lineLength_ += field.size();
    afterText_ = false;
}

FreeRecord& FreeRecord::add(std::int32_t value) {
    addField(rightJustify(std::to_string(value), 11));
    return *this;
}

FreeRecord& FreeRecord::add(float value) {
    addField(realField(value));
    return *this;
}

// Text is written with no separating blank and is split wherever a line is full, each continuation
// line starting with one blank. The next field gets no separating blank either.
FreeRecord& FreeRecord::add(std::string_view text) {
    if (!lineOpen_) {
        text_ += ' ';
        lineOpen_ = true;
        lineLength_ = 0;
    }
    while (!text.empty()) {
        if (lineLength_ >= kLineRoom) {
            text_ += "\r\n ";
            lineLength_ = 0;
        }
        std::size_t room = kLineRoom - lineLength_;
        std::size_t piece = text.size() < room ? text.size() : room;
        text_ += text.substr(0, piece);
        lineLength_ += piece;
        text.remove_prefix(piece);
    }
    afterText_ = true;
    return *this;
}

FreeRecord& FreeRecord::addAll(std::span<const std::int32_t> values) {
    for (std::int32_t v : values) add(v);
    return *this;
}

FreeRecord& FreeRecord::addAll(std::span<const float> values) {
    for (float v : values) add(v);
    return *this;
}

std::string FreeRecord::finish() {
    std::string out;
    finishInto(out);
    return out;
}

// A record with nothing in it is written as one blank and CR LF. The builder is then reset to
// build the next record.
void FreeRecord::finishInto(std::string& out) {
    if (!lineOpen_) text_ += ' ';
    text_ += "\r\n";
    out += text_;
    text_.clear();
    lineLength_ = 0;
    lineOpen_ = false;
    afterText_ = false;
}

// ====================================================================== templates

struct Template::Node {
    // Group holds children, and Blanks uses width as its count of blanks. repeat applies to every
    // kind except Blanks and Literal, which keep 1, so "2/" ends two lines.
    enum class Kind { Group, Blanks, Integer, Fixed, Text, Literal, Slash };
    Kind kind = Kind::Group;
    int repeat = 1;
    int width = 0;      // Iw, Fw.d, Aw; nX: n
    int decimals = 0;   // Fw.d
    bool hasWidth = false;
    std::string literal;
    std::vector<Node> children;
};

namespace {

using Node = Template::Node;

// Parses a layout such as "(I5,2X,3F10.4,/,A)" into a root group. Any error throws
// std::invalid_argument with the whole layout in the message.
class LayoutParser {
public:
    explicit LayoutParser(std::string_view layout) : s_(layout) {}

    Node parse() {
        skipBlanks();
        expect('(');
        Node root = parseList();
        skipBlanks();
        if (i_ != s_.size()) fail("text after the closing parenthesis");
        return root;
    }

private:
    [[noreturn]] void fail(const char* what) {
        throw std::invalid_argument(std::string("bad template: ") + what + ": " + std::string(s_));
    }
    void skipBlanks() {
        while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t')) ++i_;
    }
    bool at(char c) {
        skipBlanks();
        return i_ < s_.size() && s_[i_] == c;
    }
    void expect(char c) {
        if (!at(c)) fail("missing character");
        ++i_;
    }
    // Blanks between digits are skipped, so "1 2" reads as 12; a value above 100000 fails.
    std::optional<int> number() {
        skipBlanks();
        if (i_ >= s_.size() || s_[i_] < '0' || s_[i_] > '9') return std::nullopt;
        long v = 0;
        while (i_ < s_.size()) {
            skipBlanks();
            if (i_ >= s_.size() || s_[i_] < '0' || s_[i_] > '9') break;
            v = v * 10 + (s_[i_++] - '0');
            if (v > 100000) fail("number too large");
        }
        return static_cast<int>(v);
    }

    // Items up to and including the closing parenthesis.
    Node parseList() {
        // Items are separated by commas, but a slash needs none on either side. So "(I5/I5)" is
        // accepted, while "(I5 I5)" fails, as do a leading or doubled comma.
        Node group;
        group.kind = Node::Kind::Group;
        bool commaAllowed = false;  // an item stands before
        bool adjacentAllowed = true;  // start of the list, after a comma or a slash
        for (;;) {
            if (at(')')) {
                ++i_;
                return group;
            }
            if (i_ >= s_.size()) fail("missing closing parenthesis");
            if (at(',')) {
                if (!commaAllowed) fail("empty item");
                ++i_;
                commaAllowed = false;
                adjacentAllowed = true;
                continue;
            }
            std::size_t mark = i_;
            std::optional<int> count = number();
            bool slash = at('/');
            if (!adjacentAllowed && !slash) {
                i_ = mark;
                fail("missing comma");
            }
            Node item = parseItem(count);
            bool itemIsSlash = item.kind == Node::Kind::Slash;
            group.children.push_back(std::move(item));
            commaAllowed = true;
            adjacentAllowed = itemIsSlash;
        }
    }

    // The count read by parseList repeats a group or a slash, or becomes the blank count of X; it
    // is refused before quoted text. Descriptor letters may be lower case.
    Node parseItem(std::optional<int> count) {
        Node node;
        node.repeat = count.value_or(1);
        if (node.repeat <= 0) fail("zero repeat count");
        skipBlanks();
        if (i_ >= s_.size()) fail("unexpected end");
        char c = s_[i_];
        char u = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
        if (c == '(') {
            ++i_;
            Node group = parseList();
            group.repeat = node.repeat;
            return group;
        }
        if (c == '/') {
            ++i_;
            node.kind = Node::Kind::Slash;
            return node;
        }
        // A doubled quote inside stands for one, as in values that are read.
        if (c == '\'' || c == '"') {
            if (count) fail("repeat count before a quoted text");
            node.kind = Node::Kind::Literal;
            ++i_;
            for (;;) {
                if (i_ >= s_.size()) fail("unterminated quoted text");
                char q = s_[i_++];
                if (q == c) {
                    if (i_ < s_.size() && s_[i_] == c) {
                        node.literal += c;
                        ++i_;
                        continue;
                    }
                    break;
                }
                node.literal += q;
            }
            return node;
        }
        ++i_;
        switch (u) {
        case 'X':
            // nX: the count is the number of blanks.
            node.kind = Node::Kind::Blanks;
            node.width = node.repeat;
            node.repeat = 1;
            return node;
        case 'I': {
            node.kind = Node::Kind::Integer;
            auto w = number();
            if (!w || *w <= 0) fail("I needs a width");
            node.width = *w;
            node.hasWidth = true;
            return node;
        }
        case 'F': {
            node.kind = Node::Kind::Fixed;
            auto w = number();
            if (!w || *w <= 0) fail("F needs a width");
            expect('.');
            auto d = number();
            if (!d) fail("F needs decimals");
            node.width = *w;
            node.decimals = *d;
            node.hasWidth = true;
            return node;
        }
        case 'A': {
            node.kind = Node::Kind::Text;
            auto w = number();
            if (w) {
                if (*w <= 0) fail("A needs a positive width");
                node.width = *w;
                node.hasWidth = true;
            }
            return node;
        }
        default:
            fail("unknown descriptor");
        }
    }

    std::string_view s_;
    std::size_t i_ = 0;
};

// Whether a node, or any group within it, consumes a value; run uses this to keep a layout of only
// literals from looping.
bool takesValue(const Node& node) {
    switch (node.kind) {
    case Node::Kind::Integer:
    case Node::Kind::Fixed:
    case Node::Kind::Text:
        return true;
    case Node::Kind::Group:
        for (const Node& child : node.children)
            if (takesValue(child)) return true;
        return false;
    default:
        return false;
    }
}

std::string asterisks(std::size_t width) { return std::string(width, '*'); }

// Anything but an integer, or digits wider than the field, gives a field of asterisks: I3 of 1234
// gives "***".
std::string formatInteger(const TemplateValue& value, int width) {
    if (!std::holds_alternative<std::int32_t>(value)) return asterisks(width);
    std::string text = std::to_string(std::get<std::int32_t>(value));
    if (text.size() > static_cast<std::size_t>(width)) return asterisks(width);
    return rightJustify(std::move(text), width);
}

// Integers are written like reals: F6.2 of 0.5 gives "   .50" and F5.0 of 5 gives "   5.".
std::string formatFixed(const TemplateValue& value, int width, int decimals) {
    double v;
    if (std::holds_alternative<float>(value)) v = std::get<float>(value);
    else if (std::holds_alternative<std::int32_t>(value)) v = std::get<std::int32_t>(value);
    else return asterisks(width);
    if (!std::isfinite(v)) return asterisks(width);
    if (v == 0.0) v = 0.0;  // zero has no sign: -0.0 is written as .00
    // A negative non-zero value that rounds to zero keeps its sign
    // (F6.2 of -0.001 is "  -.00"): it tells on which side of zero it lies.
    std::string text = toChars(v, std::chars_format::fixed, decimals);
    // No digit before the point when the rounded magnitude is below 1.
    std::size_t digitStart = (!text.empty() && text[0] == '-') ? 1 : 0;
    if (decimals > 0 && text.compare(digitStart, 2, "0.") == 0) text.erase(digitStart, 1);
    // Fw.0 still writes the point ("5."); a value below one keeps its 0 ("0."),
    // so that a digit is always shown.
    if (decimals == 0) text += '.';
    if (text.size() > static_cast<std::size_t>(width)) return asterisks(width);
    return rightJustify(std::move(text), width);
}

// Without a width the text is written whole. With one, longer text keeps its leftmost w characters
// and shorter text gets blanks on the left: A4 of "ab" gives "  ab".
std::string formatText(const TemplateValue& value, const Node& node) {
    std::string text;
    if (std::holds_alternative<std::string>(value)) text = std::get<std::string>(value);
    else if (std::holds_alternative<Label>(value)) text = Char4(std::get<Label>(value));
    else return asterisks(node.hasWidth ? node.width : 1);
    if (!node.hasWidth) return text;
    std::size_t w = node.width;
    if (text.size() >= w) return text.substr(0, w);
    return std::string(w - text.size(), ' ') + text;
}

// Works a parsed template over a list of values.
class Writer {
public:
    // Each instance serves one write; next_ is the index of the next value to take.
    explicit Writer(std::span<const TemplateValue> values) : values_(values) {}

    // reversion is the last group at top level, or 0 when there is none. Each pass writes the
    // items from start, and when values remain after a pass that took at least one, the line ends
    // and work restarts at the reversion point. So "(I3)" over 1, 2, 3 gives three lines. The
    // output always ends with a line end, even when nothing was written.
    std::string run(const Node& root) {
        std::size_t start = 0;
        std::size_t reversion = 0;
        for (std::size_t k = 0; k < root.children.size(); ++k)
            if (root.children[k].kind == Node::Kind::Group) reversion = k;
        const bool anyValueTaker = takesValue(root);
        for (;;) {
            std::size_t before = next_;
            bool stopped = false;
            for (std::size_t k = start; k < root.children.size() && !stopped; ++k)
                stopped = !exec(root.children[k]);
            // next_ == before catches a pass that took no value, which would otherwise repeat
            // forever.
            if (stopped || next_ >= values_.size() || !anyValueTaker || next_ == before) break;
            endLine();
            start = reversion;
        }
        endLine();
        return out_;
    }

private:
    // False when work stops: a value-taking descriptor without a value.
    bool exec(const Node& node) {
        // A repeat of 3 over a group runs its children three times. A value-taking item without a
        // value stops the whole write at once, so literals after it are not written.
        for (int r = 0; r < node.repeat; ++r) {
            switch (node.kind) {
            case Node::Kind::Group:
                for (const Node& child : node.children)
                    if (!exec(child)) return false;
                break;
            case Node::Kind::Blanks:
                pendingBlanks_ += node.width;
                break;
            case Node::Kind::Slash:
                endLine();
                break;
            case Node::Kind::Literal:
                put(node.literal);
                break;
            case Node::Kind::Integer:
                if (next_ >= values_.size()) return false;
                put(formatInteger(values_[next_++], node.width));
                break;
            case Node::Kind::Fixed:
                if (next_ >= values_.size()) return false;
                put(formatFixed(values_[next_++], node.width, node.decimals));
                break;
            case Node::Kind::Text:
                if (next_ >= values_.size()) return false;
                put(formatText(values_[next_++], node));
                break;
            }
        }
        return true;
    }

    // Blanks of nX are a move to the right: they appear only when something
    // is written after them on the same line.
    void put(std::string_view text) {
        line_.append(pendingBlanks_, ' ');
        pendingBlanks_ = 0;
        line_ += text;
    }
    // Pending blanks are dropped, so an nX at the end of a line leaves no trailing blanks.
    void endLine() {
        out_ += line_;
        out_ += "\r\n";
        line_.clear();
        pendingBlanks_ = 0;
    }

    std::span<const TemplateValue> values_;
    std::size_t next_ = 0;
    std::size_t pendingBlanks_ = 0;
    std::string line_;
    std::string out_;
};

}  // namespace

// The layout is parsed once here; an invalid one makes the constructor throw
// std::invalid_argument.
Template::Template(std::string_view layout)
    : root_(std::make_unique<Node>(LayoutParser(layout).parse())) {}
// Defined here, where Node is complete, since destroying root_ needs its full type.
Template::~Template() = default;
Template::Template(Template&&) noexcept = default;
Template& Template::operator=(Template&&) noexcept = default;

std::string Template::write(std::span<const TemplateValue> values) const {
    return Writer(values).run(*root_);
}

// Only the first line of the output is kept, cut or padded with blanks to length.
std::string Template::writeInto(std::span<const TemplateValue> values, std::size_t length) const {
    std::string lines = write(values);
    std::string line = lines.substr(0, lines.find("\r\n"));
    line.resize(length, ' ');
    return line;
}

}  // namespace qv
