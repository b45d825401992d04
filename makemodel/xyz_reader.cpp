/*
 * Turns the text of an XYZ file into a Geometry, or throws InputError naming the file and line of
 * the first fault found. readXyz splits the text into numbered lines, reads the atom count from
 * the first line and keeps the second as the comment. It then parses each atom line through
 * species, which gives the element and mass from the label, and coordinate, which gives x, y and
 * z. Every check fails through one Messages object, so all messages share the "file, line N: "
 * prefix. checkDistances runs only after every atom line has parsed.
 */
#include "makemodel/xyz_reader.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <system_error>
#include <map>
#include <utility>

#include "makemodel/elements.h"

namespace qv::mm {
namespace {

// ---------------------------------------------------------------- lines and fields

struct Line {
    std::string_view text;  // without its line end
    std::size_t number;     // 1-based
};

// Line numbers count from 1 after a leading UTF-8 byte order mark is dropped. A final newline adds
// no empty line, so "2\n" yields one line, and an empty text yields none.
std::vector<Line> splitLines(std::string_view text) {
    constexpr std::string_view kBom = "\xEF\xBB\xBF";
    if (text.substr(0, kBom.size()) == kBom) text.remove_prefix(kBom.size());
    std::vector<Line> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        const std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        // Strips the CR of a CR LF end, so a line's text is the same for both kinds of line end.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back({line, lines.size() + 1});
        start = next;
    }
    return lines;
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// Splits on runs of isSpace characters; leading, trailing and repeated separators never produce an
// empty field.
std::vector<std::string_view> fields(std::string_view line) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && isSpace(line[i])) ++i;
        const std::size_t start = i;
        while (i < line.size() && !isSpace(line[i])) ++i;
        if (i > start) out.push_back(line.substr(start, i - start));
    }
    return out;
}

bool isBlank(std::string_view line) {
    for (char c : line)
        if (!isSpace(c)) return false;
    return true;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A piece of the file as shown in a message: printable ASCII kept, anything
// else shown as '?', long pieces shortened.
std::string shown(std::string_view text) {
    constexpr std::size_t kMaxShown = 24;
    std::string out;
    // At most 24 characters are kept. A byte at or above 0x80 fails the test whether char is
    // signed or not, so it becomes '?'. A 30-character field shows as its first 24 characters
    // followed by "...".
    for (std::size_t i = 0; i < text.size() && i < kMaxShown; ++i) {
        const char c = text[i];
        out += (c >= 0x20 && c < 0x7f) ? c : '?';
    }
    if (text.size() > kMaxShown) out += "...";
    return "'" + out + "'";
}

// ---------------------------------------------------------------- messages

class Messages {
public:
    explicit Messages(std::string_view fileName) : fileName_(fileName) {}

    // Never returns. The [[noreturn]] throw lets callers dereference an optional right after the
    // check that fails on its absence.
    [[noreturn]] void fail(std::size_t line, const std::string& what) const {
        throw InputError(fileName_ + ", line " + std::to_string(line) + ": " + what);
    }

private:
    std::string fileName_;
};

// ---------------------------------------------------------------- values

// A whole number in decimal digits, optionally signed, or nullopt.
std::optional<long long> wholeNumber(std::string_view s) {
    if (s.empty()) return std::nullopt;
    long long v = 0;
    const char* begin = s.data();
    // from_chars takes only '-', so a leading '+' is skipped. A lone "+" leaves nothing to parse
    // and gives nullopt, and ptr != end rejects trailing text such as "3a".
    if (s.front() == '+') ++begin;
    const char* end = s.data() + s.size();
    if (begin == end) return std::nullopt;
    auto [ptr, ec] = std::from_chars(begin, end, v);
    if (ec != std::errc() || ptr != end) return std::nullopt;
    return v;
}

std::size_t atomCount(const Line& line, const Messages& msg) {
    const std::vector<std::string_view> f = fields(line.text);
    if (f.empty()) msg.fail(line.number, "missing atom count (the first line holds the number of atoms)");
    // Exactly one field is allowed, so "3 atoms" is refused as a whole rather than read as 3.
    const std::optional<long long> n = f.size() == 1 ? wholeNumber(f[0]) : std::nullopt;
    if (!n) msg.fail(line.number, "the first line must hold only the number of atoms, found " + shown(line.text));
    if (*n < 0) msg.fail(line.number, "negative atom count " + std::to_string(*n));
    if (*n == 0) msg.fail(line.number, "atom count 0: a model needs at least two atoms");
    if (*n == 1) msg.fail(line.number, "a single atom: a model needs at least two atoms");
    return static_cast<std::size_t>(*n);
}

double coordinate(std::string_view s, char axis, std::size_t line, const Messages& msg) {
    // Fortran programs write exponents with D; a leading + is allowed too.
    std::string text(s);
    // "1.5D-3" becomes "1.5e-3", which is 0.0015.
    for (char& c : text)
        if (c == 'd' || c == 'D') c = 'e';
    const char* begin = text.data();
    const char* end = text.data() + text.size();
    // from_chars does not take a leading '+', so it is skipped, but not when '-' follows, since
    // "+-1" would then read as -1.
    if (begin != end && *begin == '+' && begin + 1 != end && *(begin + 1) != '-') ++begin;
    double v = 0.0;
    auto [ptr, ec] = std::from_chars(begin, end, v, std::chars_format::general);
    const std::string name = std::string(1, axis) + " coordinate " + shown(s);
    // Checked before the general failure, because from_chars reports an overflowing value such as
    // "1e999" with its own error code.
    if (ec == std::errc::result_out_of_range)
        msg.fail(line, name + " is out of range");
    if (ec != std::errc() || ptr != end) msg.fail(line, name + " is not a number");
    // from_chars accepts "inf" and "nan", which parse cleanly and are caught only here.
    if (!std::isfinite(v)) msg.fail(line, name + " is not a finite number");
    static_assert(kMaxCoordinate == 1e6, "the message below names the limit");
    // Bounding coordinates also bounds the cell indices in checkDistances: 1e6 / 0.1 is 1e7, far
    // inside int64.
    if (std::fabs(v) > kMaxCoordinate) msg.fail(line, name + " is out of range (more than 1e6 angstrom)");
    return v;
}

// The element and mass of an atom label: a symbol ("C", "cl"), an atomic
// number ("6"), D or T, or a mass number before a symbol ("13C", "2H").
struct Species {
    int Z;
    double mass;
};

std::optional<Species> species(std::string_view label) {
    // A number after the symbol counts the atoms, as many programs write them
    // ("C1", "Cl12", "H3", "13C2"): the symbol before it names the element.
    std::size_t end = label.size();
    while (end > 0 && isDigit(label[end - 1])) --end;
    // Trailing digits are dropped only when a non-digit precedes them. "Cl12" becomes "Cl" and
    // "13C2" becomes "13C", while the all-digit "12" stays whole and is read below as an atomic
    // number.
    if (end > 0 && end < label.size() && !isDigit(label[end - 1])) label = label.substr(0, end);
    // Deuterium and tritium are hydrogen, Z 1, with the mass isotopeMass gives for 2 or 3.
    if (label == "D" || label == "d") return Species{1, *isotopeMass(1, 2)};
    if (label == "T" || label == "t") return Species{1, *isotopeMass(1, 3)};
    std::size_t digits = 0;
    while (digits < label.size() && isDigit(label[digits])) ++digits;
    // An all-digit label is an atomic number. More than three digits gives nullopt without
    // parsing, and findElement decides whether the number names an element, so "0" is unknown.
    if (digits == label.size()) {
        const std::optional<long long> z = digits <= 3 ? wholeNumber(label) : std::nullopt;
        const Element* e = z ? findElement(static_cast<int>(*z)) : nullptr;
        if (e == nullptr) return std::nullopt;
        return Species{e->Z, e->mass};
    }
    const Element* e = findElement(label.substr(digits));
    if (e == nullptr) return std::nullopt;
    // With no mass number the element's own mass is used. Otherwise "13C" gets C's Z and
    // isotopeMass(Z, 13), and a mass number the table lacks makes the label unknown.
    if (digits == 0) return Species{e->Z, e->mass};
    const std::optional<long long> a = digits <= 3 ? wholeNumber(label.substr(0, digits)) : std::nullopt;
    const std::optional<double> mass = a ? isotopeMass(e->Z, static_cast<int>(*a)) : std::nullopt;
    if (!mass) return std::nullopt;
    return Species{e->Z, *mass};
}

// A label the table cannot place: an isotope it lacks ("99C") or an unknown
// element ("Xx", "0", "Xx1").
std::string unknownSpecies(std::string_view label) {
    // Repeats species' digit stripping so the message classifies the same label species rejected,
    // while still showing the label as written. "99C3" is an unknown isotope, shown as '99C3', and
    // "Xx1" is an unknown element.
    const std::string_view asWritten = label;
    std::size_t end = label.size();
    while (end > 0 && isDigit(label[end - 1])) --end;
    if (end > 0 && end < label.size() && !isDigit(label[end - 1])) label = label.substr(0, end);
    std::size_t digits = 0;
    while (digits < label.size() && isDigit(label[digits])) ++digits;
    const bool isotope = digits > 0 && digits < label.size() && findElement(label.substr(digits)) != nullptr;
    return (isotope ? "unknown isotope " : "unknown element ") + shown(asWritten);
}

// ---------------------------------------------------------------- close atoms

// Finds, in file order, the first atom closer than kMinAtomDistance to an
// earlier one. Atoms are sorted into cubic cells of that size, so only the 27
// cells around an atom are searched; a cell holds few atoms unless two are
// already too close, where the search stops.
void checkDistances(const std::vector<Atom>& atoms, const std::vector<std::size_t>& lineOf, const Messages& msg) {
    using Cell = std::array<std::int64_t, 3>;
    auto cellOf = [](const std::array<double, 3>& r) {
        Cell c;
        // Cells are kMinAtomDistance wide, so an x of 0.25 falls in cell floor(2.5) = 2. Two atoms
        // closer than that width lie in the same or an adjacent cell on each axis, which is why
        // the 3x3x3 search misses none.
        for (int k = 0; k < 3; ++k) c[k] = static_cast<std::int64_t>(std::floor(r[k] / kMinAtomDistance));
        return c;
    };
    // Holds only atoms before n, and std::map stores only occupied cells, so widely spread
    // coordinates cost no memory.
    std::map<Cell, std::vector<std::size_t>> cells;
    for (std::size_t n = 0; n < atoms.size(); ++n) {
        const auto& r = atoms[n].r;
        const Cell c = cellOf(r);
        std::optional<std::size_t> closest;
        double closestDistance = 0.0;
        for (std::int64_t di = -1; di <= 1; ++di)
            for (std::int64_t dj = -1; dj <= 1; ++dj)
                for (std::int64_t dk = -1; dk <= 1; ++dk) {
                    auto it = cells.find(Cell{c[0] + di, c[1] + dj, c[2] + dk});
                    if (it == cells.end()) continue;
                    for (std::size_t m : it->second) {
                        const auto& s = atoms[m].r;
                        const double dx = r[0] - s[0], dy = r[1] - s[1], dz = r[2] - s[2];
                        const double d = std::sqrt(dx * dx + dy * dy + dz * dz);
                        // Of several earlier atoms that are too close, the lowest index wins. The
                        // message therefore names the earliest line, whatever order the cells are
                        // visited in.
                        if (d < kMinAtomDistance && (!closest || m < *closest)) {
                            closest = m;
                            closestDistance = d;
                        }
                    }
                }
        if (closest) {
            static_assert(kMinAtomDistance == 0.1, "the message below names the limit");
            char distance[32];
            // Four decimals, or as many more as show the distance below the limit.
            for (int decimals = 4; decimals <= 17; ++decimals) {
                const int length = std::snprintf(distance, sizeof distance, "%.*f", decimals, closestDistance);
                double shownDistance = 0.0;
                std::from_chars(distance, distance + length, shownDistance);
                if (shownDistance < kMinAtomDistance) break;
            }
            msg.fail(lineOf[n], "atom " + std::to_string(n + 1) + " is " + distance + " angstrom from atom " +
                                    std::to_string(*closest + 1) + " (line " + std::to_string(lineOf[*closest]) +
                                    "); atoms must be at least 0.1 angstrom apart");
        }
        // Added only after its own search, so an atom is never compared with itself or with later
        // atoms.
        cells[c].push_back(n);
    }
}

}  // namespace

Geometry readXyz(std::string_view text, std::string_view fileName) {
    const Messages msg(fileName);
    const std::vector<Line> lines = splitLines(text);
    // A text holding only one blank line counts as empty, so it gets this message rather than a
    // missing-count one.
    if (lines.empty() || (lines.size() == 1 && isBlank(lines[0].text)))
        msg.fail(1, "the file is empty (the first line holds the number of atoms)");
    const std::size_t count = atomCount(lines[0], msg);
    // The count is read before this test, so a bad count on a one-line file is reported first.
    if (lines.size() < 2) msg.fail(2, "missing comment line (the second line, after the atom count)");

    Geometry g;
    g.comment = std::string(lines[1].text);

    // Blank lines after the last atom are allowed.
    std::size_t last = lines.size();
    while (last > 2 && isBlank(lines[last - 1].text)) --last;

    // last never drops below 2, so the count and comment lines are kept. Reserving at most the
    // lines present keeps a huge count in a short file from allocating for atoms that cannot be
    // there.
    g.atoms.reserve(std::min(count, last - 2));
    std::vector<std::size_t> lineOf;
    lineOf.reserve(g.atoms.capacity());
    for (std::size_t i = 0; i < count; ++i) {
        // Atom i sits at line index i + 2. Reaching last means the file ran out, which is reported
        // at the line after the last non-blank one.
        if (i + 2 >= last)
            msg.fail(last + 1, "the file ends after " + std::to_string(i) + " of " + std::to_string(count) + " atoms");
        const Line& line = lines[i + 2];
        const std::vector<std::string_view> f = fields(line.text);
        if (f.empty()) msg.fail(line.number, "empty line where atom " + std::to_string(i + 1) + " was expected");
        // Fields after z are ignored; only fewer than four fail.
        if (f.size() < 4)
            msg.fail(line.number, "expected an element and x y z, found " + std::to_string(f.size()) +
                                      (f.size() == 1 ? " field" : " fields"));
        const std::optional<Species> sp = species(f[0]);
        if (!sp) msg.fail(line.number, unknownSpecies(f[0]));
        // The label is kept as written, such as "C1" or "13C", not as the stripped symbol that
        // species matched.
        Atom atom{sp->Z, std::string(f[0]), sp->mass, {}};
        atom.r[0] = coordinate(f[1], 'x', line.number, msg);
        atom.r[1] = coordinate(f[2], 'y', line.number, msg);
        atom.r[2] = coordinate(f[3], 'z', line.number, msg);
        g.atoms.push_back(std::move(atom));
        lineOf.push_back(line.number);
    }
    // Non-blank lines remain past the counted atoms, such as a second frame; the first extra line
    // is reported.
    if (count + 2 < last)
        msg.fail(lines[count + 2].number, "more atom lines than the count (" + std::to_string(count) +
                                              ") on the first line; only one geometry is read");
    // Runs only after every line has parsed, so a syntax fault on a later line is reported before
    // any close pair.
    checkDistances(g.atoms, lineOf, msg);
    return g;
}

}  // namespace qv::mm
