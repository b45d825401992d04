/*
 * Reads and writes the Species.txt layout: "Name: value" header lines, a table of nine-column
 * species rows, and a closing "Vibrations by species:" line. Reading goes through parse, which
 * splits the text into lines, fills a SpeciesFile in three passes (header, table, closing line)
 * and throws Bad at the first problem. readSpeciesFile catches that and turns it into a line
 * number and message. formatSpeciesFile writes the same layout with aligned columns and CR LF line
 * ends. The small helpers compute the derived cells and the closing summary from the rows.
 */
#include "common/species_file.h"

#include <algorithm>
#include <charconv>

namespace qv {

namespace {

constexpr std::string_view kClosing = "Vibrations by species:";

// Splits on blanks, tabs and carriage returns, so the CR of a CR LF line never joins the last
// word, and runs of separators yield no empty words.
std::vector<std::string_view> words(std::string_view line) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    const auto blank = [&](std::size_t k) { return line[k] == ' ' || line[k] == '\t' || line[k] == '\r'; };
    while (i < line.size()) {
        while (i < line.size() && blank(i)) ++i;
        const std::size_t start = i;
        while (i < line.size() && !blank(i)) ++i;
        if (i > start) out.push_back(line.substr(start, i - start));
    }
    return out;
}

std::string_view trimmed(std::string_view s) {
    const auto first = s.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) return {};
    return s.substr(first, s.find_last_not_of(" \t\r") - first + 1);
}

// Thrown inside the reader only: the line and what is wrong there.
struct Bad {
    std::size_t line;
    std::string problem;
};

// Accepts only a whole run of decimal digits that fits an int. "12" gives 12, while "12a", ""
// (from a cell like "2,,3"), a value past INT_MAX and "-1" all throw Bad naming this line.
int count(std::string_view w, std::size_t line) {
    int v = 0;
    const auto [p, ec] = std::from_chars(w.data(), w.data() + w.size(), v);
    if (ec != std::errc() || p != w.data() + w.size() || v < 0)
        throw Bad{line, "expected a count, found '" + std::string(w) + "'"};
    return v;
}

bool yesNo(std::string_view w, std::size_t line) {
    if (w == "yes") return true;
    if (w == "no") return false;
    throw Bad{line, "expected yes or no, found '" + std::string(w) + "'"};
}

SpeciesFile parse(std::string_view text) {
    // A leading byte-order mark is dropped so it does not join the first word of the text.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const auto end = text.find('\n');
        lines.push_back(text.substr(0, end));
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    SpeciesFile f;
    std::size_t k = 0;
    // Header pass: lines may come in any order, unknown lines are ignored, and a repeated line
    // overwrites the earlier value. The pass ends at the first line whose first word is "species",
    // taken as the table's header row; its other words are not checked.
    for (; k < lines.size(); ++k) {
        const auto w = words(lines[k]);
        const std::size_t line = k + 1;
        if (w.empty()) continue;
        if (w[0] == "species") break;
        if (w.size() == 3 && w[0] == "Point" && w[1] == "group:") f.group = std::string(w[2]);
        else if (w.size() == 2 && w[0] == "Atoms:") f.atoms = count(w[1], line);
        else if (w.size() == 2 && w[0] == "Vibrations:") f.vibrations = count(w[1], line);
        else if (w[0] == "Coordinates:") {
            // The count carries the comma, so "Coordinates: 12, independent 9" gives w[1] as
            // "12,", which is cut to "12".
            if (w.size() != 4 || w[1].back() != ',' || w[2] != "independent")
                throw Bad{line, "expected 'Coordinates: N, independent M'"};
            f.coordinates = count(w[1].substr(0, w[1].size() - 1), line);
            f.independent = count(w[3], line);
        }
    }
    if (f.group.empty()) throw Bad{1, "no 'Point group:' line"};
    if (k == lines.size()) throw Bad{lines.size(), "no table of species"};
    // Rows start on the line after the header row and end at the first blank line or at the end of
    // the text.
    for (++k; k < lines.size(); ++k) {
        const auto w = words(lines[k]);
        if (w.empty()) break;
        const std::size_t line = k + 1;
        if (w.size() != std::size(kSpeciesColumns))
            throw Bad{line, "expected 9 columns: species blocks coordinates independent vibrations redundant missing IR Raman"};
        SpeciesFileRow r;
        r.label = std::string(w[0]);
        // "-" stands for no blocks; otherwise "2,3" gives {2, 3}, with each part checked by count.
        if (w[1] != "-") {
            std::string_view b = w[1];
            while (!b.empty()) {
                const auto comma = b.find(',');
                r.blocks.push_back(count(b.substr(0, comma), line));
                if (comma == std::string_view::npos) break;
                b.remove_prefix(comma + 1);
            }
        }
        r.coordinates = count(w[2], line);
        r.independent = count(w[3], line);
        r.vibrations = count(w[4], line);
        r.redundant = count(w[5], line);
        r.missing = count(w[6], line);
        r.ir = yesNo(w[7], line);
        r.raman = yesNo(w[8], line);
        f.rows.push_back(std::move(r));
    }
    // k is the index of the line that ended the table, so as a line number from 1 it names the
    // header row.
    if (f.rows.empty()) throw Bad{k, "no species in the table"};
    // The closing line may be any later line. If none is found, the summary stays empty and
    // reading still succeeds.
    for (; k < lines.size(); ++k) {
        const std::string_view t = trimmed(lines[k]);
        if (t.substr(0, kClosing.size()) == kClosing) {
            f.summary = std::string(trimmed(t.substr(kClosing.size())));
            break;
        }
    }
    return f;
}

}  // namespace

// Decided by the label's leading characters only: "E'" and "Eg" give 2, "T2" gives 3, "Pi_u" gives
// 2, and "A1" and the empty label give 1.
int speciesComponents(std::string_view label) {
    if (label.empty()) return 1;
    if (label[0] == 'E') return 2;
    if (label[0] == 'T') return 3;
    for (std::string_view twofold : {"Pi", "Delta", "Phi", "Gamma"})
        if (label.substr(0, twofold.size()) == twofold) return 2;
    return 1;
}

// Rows with no vibrations are left out and a count of 1 is not written: A1 with 2, A2 with 0 and
// B2 with 1 give "2 A1 + B2".
std::string vibrationsBySpecies(const std::vector<SpeciesFileRow>& rows) {
    std::string sum;
    for (const SpeciesFileRow& row : rows) {
        if (row.vibrations == 0) continue;
        if (!sum.empty()) sum += " + ";
        if (row.vibrations > 1) sum += std::to_string(row.vibrations) + " ";
        sum += row.label;
    }
    return sum.empty() ? std::string("none") : sum;
}

// The reverse of the blocks parsing in parse: {2, 3} gives "2,3", and an empty list gives "-".
std::string blocksCell(const std::vector<int>& blocks) {
    std::string cell;
    for (int b : blocks) cell += (cell.empty() ? "" : ",") + std::to_string(b);
    return cell.empty() ? std::string("-") : cell;
}

// Header lines are always written, with 0 for counts never set. A blank line follows, then the
// table, then a blank line that ends the table for the reader, then the closing line.
std::string formatSpeciesFile(const SpeciesFile& f) {
    const std::string eol = "\r\n";
    std::string text;
    text += "Point group: " + f.group + eol;
    text += "Atoms: " + std::to_string(f.atoms) + eol;
    text += "Vibrations: " + std::to_string(f.vibrations) + eol;
    text += "Coordinates: " + std::to_string(f.coordinates) + ", independent " + std::to_string(f.independent) + eol;
    text += eol;

    std::vector<std::vector<std::string>> cells = {{std::begin(kSpeciesColumns), std::end(kSpeciesColumns)}};
    for (const SpeciesFileRow& row : f.rows)
        cells.push_back({row.label, blocksCell(row.blocks), std::to_string(row.coordinates),
                         std::to_string(row.independent), std::to_string(row.vibrations), std::to_string(row.redundant),
                         std::to_string(row.missing), row.ir ? "yes" : "no", row.raman ? "yes" : "no"});
    // Columns two blanks apart, each as wide as its widest cell.
    std::vector<std::size_t> width(cells.front().size(), 0);
    for (const auto& line : cells)
        for (std::size_t k = 0; k < line.size(); ++k) width[k] = std::max(width[k], line[k].size());
    for (const auto& line : cells) {
        std::string out;
        for (std::size_t k = 0; k < line.size(); ++k) {
            out += line[k];
            // The last cell gets no padding. For the others, a column whose widest cell is 3 (IR
            // with "yes") puts 3 blanks after "no" and 2 after "yes".
            if (k + 1 < line.size()) out += std::string(width[k] + 2 - line[k].size(), ' ');
        }
        text += out + eol;
    }
    text += eol;
    text += std::string(kClosing) + " " + f.summary + eol;
    return text;
}

std::string SpeciesFileRead::message() const {
    return "Species.txt, line " + std::to_string(line) + ": " + problem;
}

// On success only file is set and line stays 0; on failure file stays empty, and line and problem
// describe the first error.
SpeciesFileRead readSpeciesFile(std::string_view text) {
    SpeciesFileRead read;
    try {
        read.file = parse(text);
    } catch (const Bad& bad) {
        read.line = bad.line;
        read.problem = bad.problem;
    }
    return read;
}

}  // namespace qv
