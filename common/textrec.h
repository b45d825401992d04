// Text records: the two text conventions of every file and message.
//  - free-form records (values separated by blanks or commas, read and written
//    without a layout);
//  - templates (parenthesised layout strings such as "(/5X,A, A4)").
// This is the only code that parses or formats record text. Output lines
// always end with CR LF.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/label.h"

namespace qv {

// ---------------------------------------------------------------- reading

enum class ReadStatus { Ok, EndOfFile, BadValue };

// One item of a free-form read: a 32-bit integer, a single-precision real,
// or a text of fixed length (cut or blank-padded to `length`).
struct ReadItem {
    enum class Kind { Integer, Real, Text };
    Kind kind;
    void* target;
    std::size_t length = 0;  // Text only

    static ReadItem of(std::int32_t& v) { return {Kind::Integer, &v, 0}; }
    static ReadItem of(float& v) { return {Kind::Real, &v, 0}; }
    static ReadItem text(std::string& v, std::size_t length) { return {Kind::Text, &v, length}; }
};

// The text of a file's bytes as every reader takes it: a file that begins
// with a UTF-16 byte-order mark (little- or big-endian; what Windows editors
// call "Unicode") is transcoded to UTF-8 without its mark; anything else is
// returned as it is. A character that cannot be decoded becomes U+FFFD.
std::string textOfFile(std::string bytes);

// Reads free-form records from the lines of one text (a whole file's content
// as textOfFile gives it, LF or CR LF line ends; a UTF-8 byte-order mark at
// its start is skipped).
// Each read starts at the beginning of the next line
// and skips the rest of the last line it used. Items not reached (slash, null
// values) keep their values. Failures are returned, never thrown.
// Where the last failed read stopped, for messages to people: the item that
// could not be read (0-based) and the line (1-based) that holds the bad value
// or, at the end of the file, the last line of the file (0 for an empty file).
struct ReadFailure {
    ReadStatus status = ReadStatus::Ok;
    std::size_t item = 0;
    std::size_t line = 0;
};

class FreeReader {
public:
    explicit FreeReader(std::string content);
    ReadStatus read(std::span<const ReadItem> items);
    ReadStatus read(std::initializer_list<ReadItem> items) {
        return read(std::span<const ReadItem>(items.begin(), items.size()));
    }
    // Characters of the whole text, read or not.
    std::size_t contentSize() const { return content_.size(); }
    // The last failed read (status Ok when none failed yet).
    const ReadFailure& lastFailure() const { return failure_; }

private:
    std::size_t lineNumberAt(std::size_t offset) const;
    std::size_t lineCount() const;

    std::string content_;
    std::size_t pos_ = 0;  // start of the next unread line
    ReadFailure failure_;
};

// ---------------------------------------------------------------- free-form writing

// The 15-character field of a single-precision real: fixed notation with six
// decimals for 1 <= |v| < 1e7, otherwise d.ddddddE+xx; exact digits of the float.
std::string realField(float value);

// Builds the lines of one free-form write: every line starts with a blank,
// integers take 11 columns and reals 15, each after a separating blank (not
// when first on the line or right after a text), at most 79 characters after
// the leading blank. Texts are written unchanged and split at the line limit.
class FreeRecord {
public:
    FreeRecord& add(std::int32_t value);
    FreeRecord& add(float value);
    FreeRecord& add(std::string_view text);
    FreeRecord& addAll(std::span<const std::int32_t> values);
    FreeRecord& addAll(std::span<const float> values);
    // The finished record: its lines, each ending in CR LF.
    std::string finish();
    // Appends the finished record to `out` and resets this record.
    void finishInto(std::string& out);

private:
    void addField(std::string_view field);  // field without its separator
    std::string text_;
    std::size_t lineLength_ = 0;  // characters on the current line after its leading blank
    bool lineOpen_ = false;
    bool afterText_ = false;
};

// ---------------------------------------------------------------- templates

using TemplateValue = std::variant<std::int32_t, float, std::string, Label>;

// A parsed template. Parse once; write as often as needed. Supports nX, Iw,
// Fw.d, A, Aw, '/', quoted text, repeat counts, groups, reversion to the last
// top-level group and the stop at the first descriptor without a value.
class Template {
public:
    explicit Template(std::string_view layout);  // throws std::invalid_argument on a bad layout
    ~Template();
    Template(Template&&) noexcept;
    Template& operator=(Template&&) noexcept;

    // The lines written for these values, each ending in CR LF.
    std::string write(std::span<const TemplateValue> values) const;
    std::string write(std::initializer_list<TemplateValue> values) const {
        return write(std::span<const TemplateValue>(values.begin(), values.size()));
    }
    // Writing into a text in memory: one line of exactly `length` characters,
    // blank-padded (or cut).
    std::string writeInto(std::span<const TemplateValue> values, std::size_t length) const;

    struct Node;

private:
    std::unique_ptr<Node> root_;
};

}  // namespace qv
