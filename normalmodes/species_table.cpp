#include "normalmodes/species_table.h"

#include <charconv>

#include "normalmodes/input_files.h"

namespace qv::nm {

namespace {

constexpr const char* kFile = "Species.txt";

std::vector<std::string_view> words(std::string_view line) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
        const std::size_t start = i;
        while (i < line.size() && !(line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
        if (i > start) out.push_back(line.substr(start, i - start));
    }
    return out;
}

[[noreturn]] void fail(std::size_t line, const std::string& message) {
    throw InputError(std::string(kFile) + ", line " + std::to_string(line) + ": " + message);
}

int count(std::string_view w, std::size_t line) {
    int v = 0;
    const auto [p, ec] = std::from_chars(w.data(), w.data() + w.size(), v);
    if (ec != std::errc() || p != w.data() + w.size() || v < 0) fail(line, "expected a count, found '" + std::string(w) + "'");
    return v;
}

}  // namespace

SpeciesTable readSpeciesTable(std::string_view text) {
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const auto end = text.find('\n');
        lines.push_back(text.substr(0, end));
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    SpeciesTable t;
    std::size_t k = 0;
    for (; k < lines.size(); ++k) {
        const auto w = words(lines[k]);
        if (w.size() == 3 && w[0] == "Point" && w[1] == "group:") t.pointGroup = std::string(w[2]);
        if (!w.empty() && w[0] == "species") break;
    }
    if (t.pointGroup.empty()) fail(1, "no 'Point group:' line");
    if (k == lines.size()) fail(lines.size(), "no table of species");
    for (++k; k < lines.size(); ++k) {
        const auto w = words(lines[k]);
        if (w.empty()) break;
        const std::size_t line = k + 1;
        if (w.size() != 9) fail(line, "expected 9 columns: species blocks coordinates independent vibrations redundant missing IR Raman");
        SpeciesRow r;
        r.label = std::string(w[0]);
        if (w[1] != "-") {
            std::string_view b = w[1];
            while (!b.empty()) {
                const auto comma = b.find(',');
                r.blocks.push_back(count(b.substr(0, comma), line));
                if (comma == std::string_view::npos) break;
                b.remove_prefix(comma + 1);
            }
        }
        r.vibrations = count(w[4], line);
        r.missing = count(w[6], line);
        r.IR = std::string(w[7]);
        r.Raman = std::string(w[8]);
        t.rows.push_back(std::move(r));
    }
    if (t.rows.empty()) fail(k, "no species in the table");
    return t;
}

SpeciesTable oneBlockTable(int vibrations) {
    SpeciesTable t;
    t.pointGroup = "C1";
    t.rows.push_back({"A", {1}, vibrations, 0, "yes", "yes"});
    return t;
}

int degeneracyOf(std::string_view label) {
    if (label.empty()) return 1;
    if (label[0] == 'E') return 2;
    if (label[0] == 'T') return 3;
    if (label.substr(0, 2) == "Pi" || label.substr(0, 5) == "Delta" || label.substr(0, 3) == "Phi" ||
        label.substr(0, 5) == "Gamma")
        return 2;
    return 1;
}

}  // namespace qv::nm
