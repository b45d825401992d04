/*
 * Reads a Hessian matrix from one of five file layouts, and reads a force field given as
 * coordinate pairs. readHessianFile splits the text once, scans every line for markers and picks
 * one reader, then checks the result for symmetry. Each reader validates as it goes and returns a
 * HessianFile of format, atom count and 3n x 3n matrix. Only the ORCA and Gaussian readers add a
 * geometry, converted to angstrom. readForceFieldFile is independent and fills a symmetric N x N
 * matrix. Every fault throws InputError, with a line number where one applies.
 */
#include "normalmodes/input_files.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <map>
#include <utility>

#include "makemodel/elements.h"

namespace qv::nm {

namespace {

// Coordinates in the ORCA and Gaussian layouts are in bohr; multiplying by this gives angstrom.
constexpr double kBohrInAngstrom = 0.529177210903;
// No molecule needs more atoms; the bound keeps the matrices small enough to hold.
constexpr std::size_t kMaxAtoms = 2000;

struct Line {
    std::size_t number;  // from 1
    std::string_view text;
};

// A leading byte order mark is dropped and the CR of CR LF stripped. A final newline ends the loop
// without an empty last line, and an empty text gives no lines.
std::vector<Line> splitLines(std::string_view text) {
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    std::vector<Line> lines;
    std::size_t number = 1;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back({number++, line});
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

// Separators are space, tab, form feed and vertical tab. CR is not among them; splitLines has
// already removed the one at a line end.
std::vector<std::string_view> tokens(std::string_view line) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\f' || line[i] == '\v')) ++i;
        const std::size_t start = i;
        while (i < line.size() && !(line[i] == ' ' || line[i] == '\t' || line[i] == '\f' || line[i] == '\v')) ++i;
        if (i > start) out.push_back(line.substr(start, i - start));
    }
    return out;
}

// Returns an empty view for an all-whitespace line, which is how the readers test for blank lines.
std::string_view trimmed(std::string_view s) {
    const auto first = s.find_first_not_of(" \t\f\v\r");
    if (first == std::string_view::npos) return {};
    const auto last = s.find_last_not_of(" \t\f\v\r");
    return s.substr(first, last - first + 1);
}

// Keeps at most 40 characters, with control and non-ASCII bytes replaced by '?' and "..." added
// inside the quote when cut.
std::string quoted(std::string_view token) {
    std::string t(token.substr(0, 40));
    for (char& c : t)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F) c = '?';
    return "'" + t + (token.size() > 40 ? "...'" : "'");
}

[[noreturn]] void failAt(std::string_view file, std::size_t line, const std::string& message) {
    throw InputError(std::string(file) + ", line " + std::to_string(line) + ": " + message);
}

[[noreturn]] void fail(std::string_view file, const std::string& message) {
    throw InputError(std::string(file) + ": " + message);
}

// A real number as the programs write them (E or D exponent).
std::optional<double> number(std::string_view token) {
    // "1.0D+02" becomes "1.0E+02", which is 100. A leading '+' is skipped for from_chars, and
    // "inf" and "nan" parse but are refused by the isfinite test.
    std::string t(token);
    for (char& c : t)
        if (c == 'D' || c == 'd') c = 'E';
    const char* begin = t.data();
    if (!t.empty() && t[0] == '+') ++begin;
    double v = 0;
    const auto [ptr, ec] = std::from_chars(begin, t.data() + t.size(), v);
    if (ec != std::errc() || ptr != t.data() + t.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

// Unlike number, no leading '+' is accepted, and trailing text such as the ".0" of "3.0" gives
// nullopt.
std::optional<long long> integer(std::string_view token) {
    long long v = 0;
    const auto [ptr, ec] = std::from_chars(token.data(), token.data() + token.size(), v);
    if (ec != std::errc() || ptr != token.data() + token.size()) return std::nullopt;
    return v;
}

double numberAt(std::string_view file, std::size_t line, std::string_view token) {
    const auto v = number(token);
    if (!v) failAt(file, line, quoted(token) + " is not a finite number");
    return *v;
}

// The values of lines [from, to) that do not start with '$', with their lines.
struct Values {
    std::vector<double> v;
    std::vector<std::size_t> line;
};

// Every token in the range must be a number. Nothing is filtered here: readXtb ends the range at
// blockEnd, and readPsi4 takes the rest of the file.
Values valuesOf(std::string_view file, const std::vector<Line>& lines, std::size_t from, std::size_t to) {
    Values out;
    for (std::size_t k = from; k < to; ++k)
        for (std::string_view t : tokens(lines[k].text)) {
            out.v.push_back(numberAt(file, lines[k].number, t));
            out.line.push_back(lines[k].number);
        }
    return out;
}

// The atom count n of a full 3n x 3n matrix of `count` values, or nothing.
std::optional<std::size_t> atomsOfSquare(std::size_t count) {
    // Rounding the square root absorbs its floating error, and k * k == count confirms it. 81
    // values give k 9 and 3 atoms, 36 give 2 atoms, and 16 give k 4, which is not a multiple of 3,
    // so nullopt. 0 also gives nullopt.
    const auto k = static_cast<std::size_t>(std::llround(std::sqrt(static_cast<double>(count))));
    if (k == 0 || k * k != count || k % 3 != 0) return std::nullopt;
    return k / 3;
}

// The 2000-atom cap also bounds the ORCA dimension at 6000 and an fchk array at 9 x 2000 x 2000 =
// 36,000,000 values.
void checkAtomCount(std::string_view file, std::size_t atoms) {
    if (atoms == 0) fail(file, "the Hessian holds no atoms");
    if (atoms > kMaxAtoms) fail(file, "the Hessian is for " + std::to_string(atoms) + " atoms, more than " +
                                          std::to_string(kMaxAtoms));
}

// Copies the first 9 x atoms^2 values into H in the order read; callers have already checked that
// exactly that many exist.
Matrix squareFrom(const std::vector<double>& v, std::size_t atoms) {
    const std::size_t n = 3 * atoms;
    Matrix H(n, n);
    H.a.assign(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(n * n));
    return H;
}

// For 3 atoms the expected count is 9 x 3 x 3 = 81.
std::string sizeText(std::size_t count, std::size_t atoms) {
    return std::to_string(count) + " values where a Hessian of " + std::to_string(atoms) + " atoms has " +
           std::to_string(9 * atoms * atoms);
}

// Returns lines.size() when no trimmed line equals keyword, and callers treat that as not found.
std::size_t findLine(const std::vector<Line>& lines, std::string_view keyword, std::size_t from = 0) {
    for (std::size_t k = from; k < lines.size(); ++k)
        if (trimmed(lines[k].text) == keyword) return k;
    return lines.size();
}

// The index of the first line at or after from whose trimmed text starts with '$', such as "$end",
// or lines.size() if there is none.
std::size_t blockEnd(const std::vector<Line>& lines, std::size_t from) {
    std::size_t k = from;
    while (k < lines.size() && trimmed(lines[k].text).substr(0, 1) != "$") ++k;
    return k;
}

// xtb: "$hessian", then the full matrix row after row, until "$end" or another block.
HessianFile readXtb(std::string_view file, const std::vector<Line>& lines) {
    // readHessianFile calls this only when a "$hessian" line exists, so start is a real line.
    const std::size_t start = findLine(lines, "$hessian");
    const std::size_t end = blockEnd(lines, start + 1);
    // Takes all values up to "$end" or the file's end, across any number of lines. Only the total
    // is checked, not how the values are laid out in rows.
    const Values values = valuesOf(file, lines, start + 1, end);
    const auto atoms = atomsOfSquare(values.v.size());
    if (!atoms)
        failAt(file, lines[start].number,
               "$hessian holds " + std::to_string(values.v.size()) +
                   " values, which is not the size of a Hessian (the square of 3 x atoms)");
    checkAtomCount(file, *atoms);
    return {HessianFormat::Xtb, *atoms, squareFrom(values.v, *atoms), std::nullopt};
}

// psi4: "natom 3*natom", then the matrix three values a line.
HessianFile readPsi4(std::string_view file, const std::vector<Line>& lines, std::size_t first) {
    // This reader is chosen only when the first non-blank line has exactly two integer tokens, so
    // head[0] and head[1] exist. "3 9" passes, while "3 8" and "0 0" fail.
    const auto head = tokens(lines[first].text);
    const auto natom = integer(head[0]);
    const auto ndof = integer(head[1]);
    if (!natom || !ndof || *natom <= 0 || *ndof != 3 * *natom)
        failAt(file, lines[first].number, "expected the atom count and 3 times it, found " +
                                              quoted(lines[first].text));
    const auto atoms = static_cast<std::size_t>(*natom);
    checkAtomCount(file, atoms);
    const Values values = valuesOf(file, lines, first + 1, lines.size());
    if (values.v.size() != 9 * atoms * atoms)
        failAt(file, values.v.size() > 9 * atoms * atoms ? values.line[9 * atoms * atoms] : lines.back().number,
               sizeText(values.v.size(), atoms));
    return {HessianFormat::Psi4, atoms, squareFrom(values.v, atoms), std::nullopt};
}

// ORCA: "$hessian", the dimension, then column blocks (a line of column
// numbers, then one line per row: its number and the values); "$atoms", the
// count, then "symbol mass x y z" in bohr.
HessianFile readOrca(std::string_view file, const std::vector<Line>& lines) {
    const std::size_t start = findLine(lines, "$hessian");
    if (start == lines.size()) fail(file, "an ORCA Hessian file without a $hessian block");
    std::size_t k = start + 1;
    while (k < lines.size() && trimmed(lines[k].text).empty()) ++k;
    // Blank lines may sit between "$hessian" and the dimension and before each column block, but
    // not among the rows of a block.
    if (k == lines.size()) failAt(file, lines[start].number, "$hessian without its dimension");
    const auto dimTokens = tokens(lines[k].text);
    const auto dim = dimTokens.size() == 1 ? integer(dimTokens[0]) : std::nullopt;
    // The dimension must be a positive multiple of 3, no larger than 3 x kMaxAtoms = 6000.
    if (!dim || *dim <= 0 || *dim % 3 != 0 || static_cast<unsigned long long>(*dim) > 3 * kMaxAtoms)
        failAt(file, lines[k].number, "expected the dimension of the Hessian (3 x atoms), found " +
                                          quoted(lines[k].text));
    const auto n = static_cast<std::size_t>(*dim);
    Matrix H(n, n);
    std::size_t filled = 0;
    ++k;
    // Each pass reads one column block. For dimension 6 split as five columns then one, a line "0
    // 1 2 3 4" comes first, then rows "0 v v v v v" to "5 v v v v v", then "5" and rows "0 v" to
    // "5 v". filled goes 0, 5, 6.
    while (filled < n) {
        while (k < lines.size() && trimmed(lines[k].text).empty()) ++k;
        if (k == lines.size() || trimmed(lines[k].text).substr(0, 1) == "$")
            failAt(file, k == lines.size() ? lines.back().number : lines[k].number,
                   "the $hessian block ends after " + std::to_string(filled) + " of its " + std::to_string(n) +
                       " columns");
        std::vector<std::size_t> columns;
        for (std::string_view t : tokens(lines[k].text)) {
            const auto c = integer(t);
            // Column numbers must continue exactly from filled, so blocks cannot skip, repeat or
            // reorder columns.
            if (!c || *c != static_cast<long long>(filled + columns.size()))
                failAt(file, lines[k].number, "expected the column numbers " + std::to_string(filled) +
                                                  ", ... of the next column block, found " + quoted(t));
            columns.push_back(static_cast<std::size_t>(*c));
        }
        if (columns.empty()) failAt(file, lines[k].number, "expected the column numbers of the next column block");
        if (filled + columns.size() > n)
            failAt(file, lines[k].number, "column numbers beyond the dimension " + std::to_string(n));
        ++k;
        for (std::size_t row = 0; row < n; ++row, ++k) {
            if (k == lines.size()) failAt(file, lines.back().number, "the $hessian block ends within a column block");
            const auto t = tokens(lines[k].text);
            // Rows must be numbered 0 to n-1 in order, each with one value per column of the
            // block; a blank line here fails as a wrong row.
            if (t.empty() || integer(t[0]) != static_cast<long long>(row) || t.size() != columns.size() + 1)
                failAt(file, lines[k].number, "expected row " + std::to_string(row) + " with " +
                                                  std::to_string(columns.size()) + " values");
            for (std::size_t c = 0; c < columns.size(); ++c)
                H(row, columns[c]) = numberAt(file, lines[k].number, t[c + 1]);
        }
        filled += columns.size();
    }
    // The atom count is n / 3, and the $atoms count below must equal it.
    HessianFile out{HessianFormat::Orca, n / 3, std::move(H), std::nullopt};

    // Searched from the file start, so $atoms may come before or after $hessian.
    const std::size_t atomsLine = findLine(lines, "$atoms");
    if (atomsLine == lines.size()) fail(file, "an ORCA Hessian file without an $atoms block");
    k = atomsLine + 1;
    while (k < lines.size() && trimmed(lines[k].text).empty()) ++k;
    const auto countTokens = k < lines.size() ? tokens(lines[k].text) : std::vector<std::string_view>{};
    const auto count = countTokens.size() == 1 ? integer(countTokens[0]) : std::nullopt;
    if (!count || *count != static_cast<long long>(out.atoms))
        failAt(file, k < lines.size() ? lines[k].number : lines[atomsLine].number,
               "expected the atom count " + std::to_string(out.atoms) + " of the Hessian after $atoms");
    Geometry g;
    for (std::size_t a = 0; a < out.atoms; ++a) {
        ++k;
        // Atom lines follow the count line directly; no blank line may sit between them.
        if (k == lines.size()) failAt(file, lines.back().number, "the $atoms block ends after " + std::to_string(a) + " atoms");
        const auto t = tokens(lines[k].text);
        if (t.size() != 5) failAt(file, lines[k].number, "expected 'symbol mass x y z' of atom " + std::to_string(a + 1));
        const mm::Element* e = mm::findElement(t[0]);
        if (!e) failAt(file, lines[k].number, "unknown element " + quoted(t[0]));
        // The mass column must be a finite number, but its value is not kept. Only the element's Z
        // and the position are stored.
        numberAt(file, lines[k].number, t[1]);
        g.Z.push_back(e->Z);
        g.r.push_back({numberAt(file, lines[k].number, t[2]) * kBohrInAngstrom,
                       numberAt(file, lines[k].number, t[3]) * kBohrInAngstrom,
                       numberAt(file, lines[k].number, t[4]) * kBohrInAngstrom});
    }
    out.geometry = std::move(g);
    return out;
}

// Gaussian formatted checkpoint: sections "Name  R  N=  count" followed by the
// values, five a line.
struct FchkArray {
    // An index into lines, not a line number; messages use lines[line].number.
    std::size_t line;  // index of the header line
    std::vector<double> v;
};

std::optional<FchkArray> fchkArray(std::string_view file, const std::vector<Line>& lines, std::string_view name) {
    for (std::size_t k = 0; k < lines.size(); ++k) {
        const std::string_view text = lines[k].text;
        if (text.substr(0, name.size()) != name) continue;
        const auto t = tokens(text.substr(name.size()));
        if (t.size() != 3 || (t[0] != "R" && t[0] != "I") || t[1] != "N=")
            failAt(file, lines[k].number, "expected '" + std::string(name) + "  R  N=  count'");
        const auto count = integer(t[2]);
        // A negative or non-integer count fails, as does one above 9 x kMaxAtoms^2.
        if (!count || *count < 0 || static_cast<unsigned long long>(*count) > 9ull * kMaxAtoms * kMaxAtoms)
            failAt(file, lines[k].number, "bad count " + quoted(t[2]));
        FchkArray a{k, {}};
        std::size_t j = k + 1;
        // Values may span any number of following lines. Reading stops at the line that completes
        // the count, and a line that would run past it fails.
        while (a.v.size() < static_cast<std::size_t>(*count)) {
            if (j == lines.size()) failAt(file, lines.back().number, std::string(name) + " ends after " +
                                                                         std::to_string(a.v.size()) + " of its " +
                                                                         std::to_string(*count) + " values");
            for (std::string_view v : tokens(lines[j].text)) {
                if (a.v.size() == static_cast<std::size_t>(*count))
                    failAt(file, lines[j].number, "more values than the count of " + std::string(name));
                a.v.push_back(numberAt(file, lines[j].number, v));
            }
            ++j;
        }
        return a;
    }
    return std::nullopt;
}

HessianFile readGaussian(std::string_view file, const std::vector<Line>& lines) {
    const auto coords = fchkArray(file, lines, "Current cartesian coordinates");
    if (!coords) fail(file, "a formatted checkpoint without 'Current cartesian coordinates'");
    const auto fc = fchkArray(file, lines, "Cartesian Force Constants");
    if (!fc) fail(file, "a formatted checkpoint without 'Cartesian Force Constants'");
    // Three values per atom, so 9 coordinates make 3 atoms.
    if (coords->v.empty() || coords->v.size() % 3 != 0)
        failAt(file, lines[coords->line].number, "the coordinates are not a whole number of atoms");
    const std::size_t atoms = coords->v.size() / 3;
    checkAtomCount(file, atoms);
    const std::size_t n = 3 * atoms;
    // Only the lower triangle is stored: for 3 atoms n is 9, and 9 x 10 / 2 = 45 values are
    // expected.
    if (fc->v.size() != n * (n + 1) / 2)
        failAt(file, lines[fc->line].number,
               std::to_string(fc->v.size()) + " force constants where the lower triangle for " +
                   std::to_string(atoms) + " atoms has " + std::to_string(n * (n + 1) / 2));
    Matrix H(n, n);
    std::size_t m = 0;
    // Fills the lower triangle row by row, (0,0), (1,0), (1,1), (2,0) and so on, mirroring each
    // value into the upper triangle so H is exactly symmetric.
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j <= i; ++j, ++m) H(i, j) = H(j, i) = fc->v[m];
    Geometry g;
    const auto numbers = fchkArray(file, lines, "Atomic numbers");
    for (std::size_t a = 0; a < atoms; ++a) {
        int Z = 0;
        // Atomic numbers are optional. When they are absent or of the wrong length, each Z stays
        // 0.
        if (numbers && numbers->v.size() == atoms) Z = static_cast<int>(numbers->v[a]);
        g.Z.push_back(Z);
        g.r.push_back({coords->v[3 * a] * kBohrInAngstrom, coords->v[3 * a + 1] * kBohrInAngstrom,
                       coords->v[3 * a + 2] * kBohrInAngstrom});
    }
    return {HessianFormat::Gaussian, atoms, std::move(H), std::move(g)};
}

// A plain matrix: 3n lines of 3n values.
HessianFile readPlain(std::string_view file, const std::vector<Line>& lines) {
    std::vector<std::vector<double>> rows;
    std::vector<std::size_t> rowLines;
    for (const Line& l : lines) {
        const auto t = tokens(l.text);
        if (t.empty()) continue;
        std::vector<double> row;
        for (std::string_view v : t) row.push_back(numberAt(file, l.number, v));
        // Blank lines are skipped; every other line is a row, and every row must match the first
        // in length.
        if (!rows.empty() && row.size() != rows[0].size())
            failAt(file, l.number, std::to_string(row.size()) + " values where the first row has " +
                                       std::to_string(rows[0].size()));
        rows.push_back(std::move(row));
        rowLines.push_back(l.number);
    }
    if (rows.empty()) fail(file, "empty: no Hessian");
    const std::size_t n = rows[0].size();
    // 6 rows of 6 values pass as 2 atoms. 4 rows of 6 fail as not square, and rows of 4 values
    // fail here.
    if (n % 3 != 0)
        failAt(file, rowLines[0], std::to_string(n) + " values a row: a Hessian has 3 x atoms");
    if (rows.size() != n)
        failAt(file, rowLines.back(), std::to_string(rows.size()) + " rows of " + std::to_string(n) +
                                          " values: a Hessian is square");
    checkAtomCount(file, n / 3);
    Matrix H(n, n);
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j) H(i, j) = rows[i][j];
    return {HessianFormat::Matrix, n / 3, std::move(H), std::nullopt};
}

// A token that is meant as a number, finite or not.
bool looksNumeric(std::string_view t) {
    double v = 0;
    // The caller passes a non-empty first token. The result is true when from_chars consumes any
    // character, so "inf" or "1.5x" counts, and readPlain then reports the exact fault.
    const char* b = t.data() + (t[0] == '+' ? 1 : 0);
    return std::from_chars(b, t.data() + t.size(), v).ptr != b;
}

void checkSymmetric(std::string_view file, const Matrix& H) {
    double largest = 0.0, worst = 0.0;
    std::size_t wi = 0, wj = 0;
    // Every ordered pair is scanned, so each pair is seen twice. The strict > keeps the first one
    // found, with i < j, as the worst.
    for (std::size_t i = 0; i < H.rows; ++i)
        for (std::size_t j = 0; j < H.cols; ++j) {
            largest = std::max(largest, std::fabs(H(i, j)));
            const double d = std::fabs(H(i, j) - H(j, i));
            if (d > worst) worst = d, wi = i, wj = j;
        }
    // The test is relative to the largest absolute element, so the units of the file do not
    // matter; an all-zero matrix passes.
    if (largest > 0.0 && worst > kAsymmetryLimit * largest) {
        char text[64];
        std::snprintf(text, sizeof text, "%.1E", worst / largest);
        fail(file, "the Hessian is not symmetric: elements (" + std::to_string(wi + 1) + "," + std::to_string(wj + 1) +
                       ") and (" + std::to_string(wj + 1) + "," + std::to_string(wi + 1) +
                       ") differ by " + text + " of the largest element (at most 1.0E-06 allowed)");
    }
}

}  // namespace

const char* formatName(HessianFormat format) {
    switch (format) {
    case HessianFormat::Xtb: return "xtb";
    case HessianFormat::Psi4: return "psi4";
    case HessianFormat::Orca: return "ORCA";
    case HessianFormat::Gaussian: return "Gaussian";
    case HessianFormat::Matrix: return "matrix";
    }
    // A value outside the five enumerators falls out of the switch and is named "matrix".
    return "matrix";
}

HessianFile readHessianFile(std::string_view text, std::string_view fileName) {
    const std::vector<Line> lines = splitLines(text);
    bool hessianBlock = false, atomsBlock = false, orcaHeader = false, fchk = false;
    // Markers are sought on every line before any is parsed. $ markers are compared after
    // trimming, while the fchk header must start its line.
    for (const Line& l : lines) {
        const std::string_view t = trimmed(l.text);
        hessianBlock |= t == "$hessian";
        atomsBlock |= t == "$atoms";
        orcaHeader |= t == "$orca_hessian_file";
        fchk |= l.text.substr(0, 25) == "Cartesian Force Constants";
    }
    std::size_t first = 0;
    while (first < lines.size() && tokens(lines[first].text).empty()) ++first;
    // first is the first line with a token; the psi4 and plain tests below look only at that line.
    if (first == lines.size()) fail(fileName, "empty: no Hessian");

    HessianFile h;
    // ORCA goes before xtb, since both contain "$hessian". An ORCA file is recognised by its own
    // header line or by also having "$atoms".
    if (orcaHeader || (hessianBlock && atomsBlock)) {
        h = readOrca(fileName, lines);
    } else if (hessianBlock) {
        h = readXtb(fileName, lines);
    } else if (fchk) {
        h = readGaussian(fileName, lines);
    } else if (const auto t = tokens(lines[first].text); t.size() == 2 && integer(t[0]) && integer(t[1])) {
        h = readPsi4(fileName, lines, first);
    } else if (looksNumeric(tokens(lines[first].text)[0])) {
        h = readPlain(fileName, lines);
    } else {
        fail(fileName, "not a Hessian file NormalModes reads (xtb, psi4, ORCA .hess, Gaussian formatted "
                       "checkpoint or a plain 3N x 3N matrix)");
    }
    // Every format is checked here, including Gaussian, whose mirrored triangle always passes.
    checkSymmetric(fileName, h.H);
    return h;
}

// N is the count of internal coordinates. Indices in the file are 1-based and become 0-based.
ForceField readForceFieldFile(std::string_view text, std::string_view fileName, std::size_t N) {
    ForceField ff;
    ff.F = Matrix(N, N);
    std::map<std::pair<std::size_t, std::size_t>, std::pair<double, std::size_t>> given;  // value, line
    for (const Line& l : splitLines(text)) {
        const std::string_view t0 = trimmed(l.text);
        // Blank lines and lines starting with '#' or '!' are skipped.
        if (t0.empty() || t0[0] == '#' || t0[0] == '!') continue;
        const auto t = tokens(l.text);
        if (t.size() != 3) failAt(fileName, l.number, "expected 'i j f': two coordinate numbers and a force constant");
        std::size_t ij[2];
        for (int k = 0; k < 2; ++k) {
            const auto v = integer(t[k]);
            if (!v) failAt(fileName, l.number, quoted(t[k]) + " is not a coordinate number");
            if (*v < 1 || static_cast<unsigned long long>(*v) > N)
                failAt(fileName, l.number, "coordinate " + std::string(t[k]) + " does not exist: the model has " +
                                               std::to_string(N) + " internal coordinates");
            ij[k] = static_cast<std::size_t>(*v) - 1;
        }
        const double f = numberAt(fileName, l.number, t[2]);
        // The pair is stored in ascending order, so "2 1 f" and "1 2 f" are the same term.
        const std::pair<std::size_t, std::size_t> key = std::minmax(ij[0], ij[1]);
        const auto it = given.find(key);
        if (it != given.end()) {
            const double before = it->second.first;
            // A repeat is accepted when it agrees within a relative 1e-9, for example 1.0 and
            // 1.0000000001, and is then ignored; the first value and its line stay.
            if (std::fabs(before - f) > 1e-9 * std::max(std::fabs(before), std::fabs(f)))
                failAt(fileName, l.number, "the pair " + std::to_string(key.first + 1) + " " +
                                               std::to_string(key.second + 1) + " was given as " +
                                               quoted(t[2]) + " here but differently on line " +
                                               std::to_string(it->second.second));
            continue;
        }
        given[key] = {f, l.number};
        // Both F(i, j) and F(j, i) are set to the same value; a diagonal pair sets one element.
        ff.F(ij[0], ij[1]) = ff.F(ij[1], ij[0]) = f;
    }
    if (given.empty()) fail(fileName, "no force constants");
    // terms counts distinct pairs, not lines, so an accepted repeat is not counted again.
    ff.terms = given.size();
    return ff;
}

}  // namespace qv::nm
