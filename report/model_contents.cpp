/*
 * Loads a model's files, named without a path, into ModelContents. The inf table, masses and atom
 * coordinates are required, and their errors propagate. Structure-file errors and every optional
 * output pass through optionalPart, which records a failure in model.unreadable and goes on to the
 * next file. Text parsers turn Errors.txt, Symmetry.txt, Species.txt, Modes.molden and Modes.txt
 * into report structures, and tieModeRows links Modes.txt rows to Molden modes by frequency.
 * Kinetic blocks are read only after a C-matrix, and the point group is rebuilt only after
 * Symmetry.txt and no nonzero error code.
 */
#include "report/model_contents.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <regex>
#include <sstream>
#include <stdexcept>

#include "common/diagnostics.h"
#include "common/platform.h"
#include "common/runframe.h"
#include "common/species_file.h"
#include "common/textrec.h"
#include "normalmodes/mode_files.h"

namespace qv::report {
namespace {

constexpr std::size_t kFieldLength = kMainFieldLength;

// Blanks are space, tab, CR and LF; an all-blank string gives an empty one.
std::string trim(std::string_view s) {
    const auto first = s.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    const auto last = s.find_last_not_of(" \t\r\n");
    return std::string(s.substr(first, last - first + 1));
}

// One trailing CR is dropped so CRLF files split the same way. Empty text gives no lines.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        out.push_back(line);
    }
    return out;
}

std::vector<std::string> words(const std::string& line) {
    std::vector<std::string> out;
    std::istringstream in(line);
    std::string w;
    while (in >> w) out.push_back(w);
    return out;
}

// A reader's message without the blanks of its file-name field.
std::string message(const std::exception& e) { return trim(e.what()); }

// The structure file a reader's message names ("BqStructures.txt"), or the
// message itself when it names none.
std::string structureFileNamed(const std::string& text) {
    // The two characters before "Structures.txt" plus its 14 give the 16-character name. A match
    // with fewer than two characters before it returns the whole message.
    const auto end = text.find("Structures.txt");
    if (end == std::string::npos || end < 2) return text;
    return text.substr(end - 2, 16);
}

// Each record becomes one InternalCoordinate holding its first atomCount atoms and vectors. A read
// error names the coordinate it would have become, the count so far plus 1. A Failure thrown by
// the reader is recorded too, and the coordinates read before it are kept.
void readCoordinates(ModelContents& model) {
    StructureCallbacks callbacks;
    callbacks.onRecord = [&](const StructureRecord& r) {
        InternalCoordinate c;
        c.family = r.family;
        c.number = r.coordinate;
        c.readOk = r.readOk;
        for (int t = 0; t < r.atomCount; ++t) {
            c.atoms.push_back(r.atoms[static_cast<std::size_t>(t)]);
            c.vectors.push_back(r.vectors[static_cast<std::size_t>(t)]);
        }
        model.coordinates.push_back(std::move(c));
    };
    callbacks.onReadError = [&](const std::string& m) {
        const std::string text = trim(m);
        model.unreadable.push_back(
            {structureFileNamed(text), text + " (coordinate " + std::to_string(model.coordinates.size() + 1) + ")"});
    };
    try {
        readStructureFiles(model.info, kFieldLength, callbacks);
    } catch (const Failure& e) {
        const std::string text = message(e);
        model.unreadable.push_back({structureFileNamed(text), text});
    }
}

// Returns nullopt only for a missing file. A file that exists but cannot be read throws, and
// optionalPart records it.
std::optional<std::string> optionalText(const char* file) {
    if (platform::fileKind(file) == platform::FileKind::Missing) return std::nullopt;
    auto text = platform::readFile(file);
    if (!text) throw std::runtime_error(std::string("Error opening file ") + file);
    return text;
}

// Each block of size n is read as its packed lower triangle, n(n+1)/2 floats; n = 3 reads 6. A
// short read stops the reading, keeps the blocks read so far and marks the set incomplete.
KineticBlocks readKinetic(const char* file, const std::vector<std::int32_t>& sizes) {
    FreeReader reader = openForReading(file, kFieldLength);
    KineticBlocks k;
    k.file = file;
    for (std::int32_t n : sizes) {
        std::vector<float> triangle(static_cast<std::size_t>(n) * static_cast<std::size_t>(n + 1) / 2);
        std::vector<ReadItem> items;
        for (float& v : triangle) items.push_back(ReadItem::of(v));
        if (reader.read(std::span<const ReadItem>(items)) != ReadStatus::Ok) {
            k.complete = false;
            break;
        }
        k.sizes.push_back(n);
        k.triangles.push_back(std::move(triangle));
    }
    return k;
}

// Only std::exception is caught, and the file is recorded with the trimmed message.
template <class Read>
void optionalPart(ModelContents& model, const char* file, Read&& read) {
    try {
        read();
    } catch (const std::exception& e) {
        model.unreadable.push_back({file, message(e)});
    }
}

// A number as the whole word: plain decimal notation, the same everywhere.
bool decimal(const std::string& word, double& value) {
    // The whole word must be consumed, so "1.5x" fails. from_chars rejects a leading '+', and
    // isfinite rejects infinities and NaN.
    const char* end = word.data() + word.size();
    const auto r = std::from_chars(word.data(), end, value);
    return r.ec == std::errc() && r.ptr == end && std::isfinite(value);
}

// A wavenumber of Modes.txt: "3646.40", or "12.69i" for an imaginary one.
bool rowFrequency(std::string word, double& value) {
    // Imaginary wavenumbers are held as negatives, so "12.69i" gives -12.69. An empty word fails
    // in decimal.
    const bool imaginary = !word.empty() && word.back() == 'i';
    if (imaginary) word.pop_back();
    if (!decimal(word, value)) return false;
    if (imaginary) value = -value;
    return true;
}

}  // namespace

// The frequency count fixes the number of modes. Each mode needs a head of exactly two words, the
// vibration keyword and its 1-based number, after optional blank lines. NAt lines of three numbers
// then follow with no blank line between them. fail reports 1-based lines.
NormalModeSet parseModesMolden(const std::string& text, std::int32_t NAt) {
    NormalModeSet m;
    const auto all = lines(text);
    auto fail = [](std::size_t line, const std::string& what) -> void {
        throw std::runtime_error("Error reading file Modes.molden, line " + std::to_string(line + 1) + ": " + what);
    };
    const std::string frequencies(nm::kMoldenFrequencies), displacements(nm::kMoldenDisplacements);
    std::size_t i = 0;
    while (i < all.size() && trim(all[i]) != frequencies) ++i;
    // Section headers are compared on trimmed lines. The frequency list ends at the next line
    // starting with '['.
    if (i == all.size()) throw std::runtime_error("Error reading file Modes.molden: no " + frequencies + " section");
    for (++i; i < all.size() && trim(all[i]).rfind('[', 0) != 0; ++i) {
        const std::string t = trim(all[i]);
        double v = 0.0;
        if (t.empty()) continue;
        if (!decimal(t, v)) fail(i, "not a frequency: '" + t + "'");
        // The frequency is kept as written, and tieModeRows parses it again.
        m.frequencies.push_back(t);
    }
    while (i < all.size() && trim(all[i]) != displacements) ++i;
    if (i == all.size()) throw std::runtime_error("Error reading file Modes.molden: no " + displacements + " section");
    ++i;
    const std::string vibration = trim(nm::kMoldenVibration);
    for (std::size_t k = 0; k < m.frequencies.size(); ++k) {
        while (i < all.size() && trim(all[i]).empty()) ++i;
        const auto head = i < all.size() ? words(all[i]) : std::vector<std::string>{};
        // When the file ends early, min(i, size) makes the message name the line one past the
        // last.
        if (head.size() != 2 || head[0] != vibration || head[1] != std::to_string(k + 1))
            fail(std::min(i, all.size()), "expected '" + vibration + " " + std::to_string(k + 1) + "' (" +
                                              std::to_string(m.frequencies.size()) + " frequencies)");
        ++i;
        std::vector<Vec3> d;
        for (std::int32_t atom = 0; atom < NAt; ++atom, ++i) {
            const auto w = i < all.size() ? words(all[i]) : std::vector<std::string>{};
            Vec3 v{};
            double x = 0.0;
            if (w.size() != 3) fail(std::min(i, all.size()), "expected the 3 displacements of atom " + std::to_string(atom + 1) +
                                                                 " of " + std::to_string(NAt));
            for (int c = 0; c < 3; ++c) {
                if (!decimal(w[static_cast<std::size_t>(c)], x)) fail(i, "not a number: '" + w[static_cast<std::size_t>(c)] + "'");
                // Displacements are narrowed to float.
                v[static_cast<std::size_t>(c)] = static_cast<float>(x);
            }
            d.push_back(v);
        }
        m.displacements.push_back(std::move(d));
    }
    // After the last mode: nothing but another section.
    for (; i < all.size(); ++i) {
        // Extra modes, or more atom lines than NAt, leave non-blank lines before the next section,
        // and those are rejected.
        const std::string t = trim(all[i]);
        if (t.rfind('[', 0) == 0) break;
        if (!t.empty())
            fail(i, "more than the " + std::to_string(m.frequencies.size()) + " modes of " + frequencies +
                        ", or another atom count than the model's " + std::to_string(NAt));
    }
    return m;
}

// Lines before a header whose first two of at least six words are "nu species" are ignored. The
// rows then run to the first blank line, numbered 1, 2, … with a frequency as the third word.
std::vector<ModeListRow> parseModesTable(const std::string& text) {
    std::vector<ModeListRow> rows;
    bool table = false;
    const auto all = lines(text);
    for (std::size_t i = 0; i < all.size(); ++i) {
        const auto w = words(all[i]);
        if (!table) {
            table = w.size() >= 6 && w[0] == "nu" && w[1] == "species";
            continue;
        }
        if (w.empty()) break;
        if (w.size() < 6) throw std::runtime_error("Error reading file Modes.txt, line " + std::to_string(i + 1) + ": a row without a PED");
        double v = 0.0;
        if (w[0] != std::to_string(rows.size() + 1) || !rowFrequency(w[2], v))
            throw std::runtime_error("Error reading file Modes.txt, line " + std::to_string(i + 1) + ": not row " +
                                     std::to_string(rows.size() + 1) + " with a frequency");
        // The PED: the rest of the line after the fifth word.
        std::string rest = all[i];
        // Each step skips the blanks before a word and then moves to the blank after it. The sixth
        // word guaranteed above means a blank always follows the fifth, so find never returns npos
        // here.
        for (int k = 0; k < 5; ++k) {
            rest = rest.substr(rest.find_first_not_of(" \t"));
            rest = rest.substr(rest.find_first_of(" \t"));
        }
        rows.push_back({w[0], w[1], w[2], w[3], w[4], trim(rest)});
    }
    if (!table) throw std::runtime_error("Error reading file Modes.txt: no table of modes");
    return rows;
}

// Without rows, each Molden mode gets a plain numbered row tied to itself. Otherwise each row
// takes the closest untaken mode, and a row with no mode in range is tied to -1. A frequency that
// fails to parse counts as 0.
void tieModeRows(NormalModeSet& modes, std::vector<ModeListRow> rows) {
    modes.rows.clear();
    modes.modeOfRow.clear();
    if (rows.empty()) {
        for (std::size_t k = 0; k < modes.frequencies.size(); ++k) {
            modes.rows.push_back({std::to_string(k + 1), "", modes.frequencies[k], "", "", ""});
            modes.modeOfRow.push_back(static_cast<std::int32_t>(k));
        }
        return;
    }
    std::vector<double> have(modes.frequencies.size(), 0.0);
    for (std::size_t k = 0; k < have.size(); ++k) decimal(modes.frequencies[k], have[k]);
    std::vector<bool> taken(have.size(), false);
    for (const ModeListRow& r : rows) {
        double want = 0.0;
        rowFrequency(r.frequency, want);
        std::int32_t best = -1;
        double bestGap = 0.0051;  // the row's two decimals against Molden's four
        for (std::size_t k = 0; k < have.size(); ++k)
            if (!taken[k] && std::fabs(have[k] - want) < bestGap) {
                best = static_cast<std::int32_t>(k);
                bestGap = std::fabs(have[k] - want);
            }
        if (best >= 0) {
            // A degenerate level: its partners share the frequency (to Molden's
            // last digit) and are taken with it; the row shows the first.
            const double level = have[static_cast<std::size_t>(best)];
            // Example: modes 1000.1190 and 1000.1192 with a row of 1000.12. The row picks
            // 1000.1192, the closer by 0.0008; both modes are taken, and best moves to whichever
            // has the lower index.
            bool first = true;
            for (std::size_t k = 0; k < have.size(); ++k)
                if (!taken[k] && std::fabs(have[k] - level) < 2e-4) {
                    taken[k] = true;
                    if (first) best = static_cast<std::int32_t>(k);
                    first = false;
                }
        }
        modes.rows.push_back(r);
        modes.modeOfRow.push_back(best);
    }
}

// Lines are recognised by trimmed "==>" prefixes. The count of numbers on each "Block number" line
// sets how many label triples the following "Symmetry type" line yields.
SymmetryReport parseSymmetryReport(const std::string& text) {
    SymmetryReport s;
    bool groupSeen = false;
    std::size_t blocksInRow = 0;  // the numbers of the row's "Block number" line
    for (const std::string& line : lines(text)) {
        const std::string t = trim(line);
        if (t.rfind("==> Symmetry group ", 0) == 0) {
            // 19, 20 and 19 are the lengths of the three prefixes matched here.
            s.group = trim(t.substr(19));
            groupSeen = true;
        } else if (t.rfind("==> Group generators", 0) == 0) {
            s.generators = words(t.substr(20));
        } else if (t.rfind("==> Block number  :", 0) == 0) {
            blocksInRow = words(t.substr(19)).size();
        } else if (t.rfind("==> Symmetry type :", 0) == 0) {
            // Each block takes 17 columns after the 26 of the heading: two
            // blanks, then three labels of five characters.
            for (std::size_t b = 0; b < blocksInRow; ++b) {
                std::array<std::string, 3> labels;
                for (std::size_t l = 0; l < 3; ++l) {
                    // Columns are counted in the untrimmed line. For example, block b = 1 reads
                    // its labels at 45, 50 and 55, and a label past the end of the line is empty.
                    const std::size_t at = 26 + 17 * b + 2 + 5 * l;
                    labels[l] = at < line.size() ? trim(line.substr(at, 5)) : std::string();
                }
                s.types.push_back(labels);
            }
        } else if (t.rfind("==> Full symmetry block:", 0) == 0) {
            s.fullBlock = -1;  // the number follows on the next line
        } else if (s.fullBlock == -1 && !t.empty()) {
            // atoi gives 0 for a line that is not a number.
            s.fullBlock = std::atoi(t.c_str());
        }
    }
    if (!groupSeen) throw std::runtime_error("Error reading file Symmetry.txt: no symmetry group line");
    // A heading with no number after it leaves -1, which becomes 0 here.
    if (s.fullBlock < 0) s.fullBlock = 0;
    return s;
}

SpeciesTable parseSpeciesTable(const std::string& text) {
    const SpeciesFileRead read = readSpeciesFile(text);
    if (!read.file) throw std::runtime_error("Error reading file " + read.message());
    const SpeciesFile& f = *read.file;
    SpeciesTable s;
    // Four header pairs come before one row of text cells per species. IR and Raman are written as
    // "yes" or "no", as the normal-mode table does.
    s.header = {{"Point group", f.group},
                {"Atoms", std::to_string(f.atoms)},
                {"Vibrations", std::to_string(f.vibrations)},
                {"Coordinates", std::to_string(f.coordinates) + ", independent " + std::to_string(f.independent)}};
    s.columns.assign(std::begin(kSpeciesColumns), std::end(kSpeciesColumns));
    for (const SpeciesFileRow& r : f.rows)
        s.rows.push_back({r.label, blocksCell(r.blocks), std::to_string(r.coordinates), std::to_string(r.independent),
                          std::to_string(r.vibrations), std::to_string(r.redundant), std::to_string(r.missing),
                          r.ir ? "yes" : "no", r.raman ? "yes" : "no"});
    if (!f.summary.empty()) s.summary = "Vibrations by species: " + f.summary;
    return s;
}

ErrorReport parseErrorReport(const std::string& text) {
    ErrorReport e;
    e.text = text;
    const std::string header(kExplanationHeader);
    const auto explanationAt = text.find(header);
    // The system part is everything before the explanation header, or the whole text when the
    // header is absent.
    const std::string system = text.substr(0, explanationAt);
    for (const std::string& line : lines(system)) {
        const std::string t = trim(line);
        // The code is the first line that is a bare number of one to three digits between 60 and
        // 67. Every other line is ignored.
        if (t.empty() || t.find_first_not_of("0123456789") != std::string::npos || t.size() > 3) continue;
        const int value = std::atoi(t.c_str());
        if (value >= 60 && value <= 67) {
            e.code = value;
            break;
        }
    }
    // Only code 63 looks for the coordinate, taking the number from the first "Coordinate N,
    // family" in the explanation.
    if (e.code == 63 && explanationAt != std::string::npos) {
        static const std::regex named(R"(Coordinate ([0-9]+), family)");
        std::smatch m;
        const std::string explanation = text.substr(explanationAt);
        if (std::regex_search(explanation, m, named)) e.coordinate = std::atoi(m[1].str().c_str());
    }
    return e;
}

ModelContents readModelContents(std::string name) {
    ModelContents model;
    model.name = std::move(name);
    // The eighth value when Orvane has written it, else the seven counts.
    try {
        // A Failure here means the eighth value is absent, so the table is read again without it,
        // and hasBlockCount stays as it was.
        model.info = readInfTable(true, kFieldLength);
        model.hasBlockCount = true;
    } catch (const Failure&) {
        model.info = readInfTable(false, kFieldLength);
    }
    // Both readers need NAt from the table, and their failures are not caught.
    model.masses = readMasses(model.info.NAt, kFieldLength);
    model.coords = readCoords(model.info.NAt, kFieldLength);
    readCoordinates(model);

    optionalPart(model, "Errors.txt", [&] {
        // A blank Errors.txt leaves errors unset, the same as a missing one.
        if (auto text = optionalText("Errors.txt"); text && !trim(*text).empty()) model.errors = parseErrorReport(*text);
    });
    optionalPart(model, "Symmetry.txt", [&] {
        if (auto text = optionalText("Symmetry.txt")) model.symmetry = parseSymmetryReport(*text);
    });
    optionalPart(model, "Species.txt", [&] {
        if (auto text = optionalText("Species.txt")) model.species = parseSpeciesTable(*text);
    });
    // NormalModes' outputs: the modes come from Modes.molden, their species
    // and PED from Modes.txt when it is there and readable.
    optionalPart(model, "Modes.molden", [&] {
        if (auto text = optionalText("Modes.molden")) model.modes = parseModesMolden(*text, model.info.NAt);
    });
    // A missing or unreadable Modes.txt leaves rows empty, so tieModeRows falls back to numbered
    // rows.
    if (model.modes) {
        std::vector<ModeListRow> rows;
        optionalPart(model, "Modes.txt", [&] {
            if (auto text = optionalText("Modes.txt")) rows = parseModesTable(*text);
        });
        tieModeRows(*model.modes, std::move(rows));
    }
    if (platform::fileKind("Cmatrix.txt") != platform::FileKind::Missing)
        optionalPart(model, "Cmatrix.txt", [&] { model.cmatrix = readCmatrix(model.info.N, 0, kFieldLength); });

    // Telmark writes Tp.txt for one block and Ts.txt block by block otherwise.
    if (model.cmatrix) {
        const bool oneBlock = model.cmatrix->Nblk == 1;
        const char* file = oneBlock ? "Tp.txt" : "Ts.txt";
        std::int32_t largest = 0;
        for (std::int32_t n : model.cmatrix->BlkSize) largest = std::max(largest, n);
        // One block means a single N×N triangle whatever BlkSize holds.
        if (oneBlock) largest = model.info.N;
        // A block too large for the page is noted instead of read, and only when the file exists.
        if (largest > kLargestKineticBlock && platform::fileKind(file) != platform::FileKind::Missing)
            model.unreadable.push_back({file, std::string(file) + " not shown: a block of " + std::to_string(largest) +
                                                  " coordinates is more than the page shows (" +
                                                  std::to_string(kLargestKineticBlock) + ")"});
        else if (platform::fileKind(file) != platform::FileKind::Missing)
            optionalPart(model, file, [&] {
                model.kinetic = readKinetic(file, oneBlock ? std::vector<std::int32_t>{model.info.N} : model.cmatrix->BlkSize);
            });
    }
    // Skipped when Errors.txt carries a nonzero code. A failed rebuild is recorded against
    // Symmetry.txt.
    if (model.symmetry && !(model.errors && model.errors->code != 0)) {
        GroupResult result = moleculeGroup(model.masses, model.coords);
        if (result.group) model.group = std::move(result.group);
        else model.unreadable.push_back({"Symmetry.txt", "the point group's operations could not be rebuilt from the atoms; "
                                                         "the molecule is shown in the frame of AtomCoords.txt"});
    }
    return model;
}

}  // namespace qv::report
