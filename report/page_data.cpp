/*
 * Builds the one JSON document the report page draws from, out of a ModelContents. pageData is the
 * entry point: it fills a fixed set of keys and writes null for each optional part the model
 * lacks, so the script meets every key whatever files were read. Atom positions, s-vectors and
 * mode displacements all pass through toStandard, so once a group is known they share its standard
 * frame with the symmetry elements listed under "orientation". Every float goes through jsonReal
 * so that it prints as its shortest decimal text, and pageDataText turns the result into the
 * compact text the page embeds.
 */
#include "report/page_data.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <map>
#include <numeric>
#include <sstream>

#include "report/element_from_mass.h"

namespace qv::report {
namespace {

using nlohmann::json;

// Indexed by the enumerator's value, so this order has to match the order of Family's enumerators.
const char* familyName(Family f) {
    static const char* const names[] = {"q", "a", "g", "r", "h"};
    return names[static_cast<int>(f)];
}

// An empty string when no element fits the mass; formulaOf counts such atoms as "X".
std::string symbolOf(float mass) {
    const ElementGuess g = elementFromMass(mass);
    return g.found ? g.symbol : std::string();
}

// Positions and s-vectors in the standard orientation when the group is known:
// standard = frame^T (r - centre), and s' = frame^T s.
Vec3 toStandard(const ModelContents& m, const Vec3& r, bool position) {
    // Without a group, vectors are returned unchanged, in the frame of AtomCoords.txt. Only
    // positions lose the centre of mass; s-vectors and displacements are directions. For example,
    // with an identity frame and centre (1,0,0), the position (1,2,3) becomes (0,2,3), while the
    // direction (1,2,3) stays as it is.
    if (!m.group) return r;
    const MoleculeGroup& g = *m.group;
    Vec3 out{};
    for (int k = 0; k < 3; ++k) {
        double v = 0.0;
        for (int i = 0; i < 3; ++i)
            v += g.standardFrame[i][k] * (static_cast<double>(r[i]) - (position ? g.centreOfMass[i] : 0.0));
        out[k] = static_cast<float>(v);
    }
    return out;
}

// A direction component on a grid of 1e-6: the drawing needs no more, and the
// text is then the same whatever the last bits of the platform's arithmetic.
double gridded(double v) { return std::round(v * 1e6) / 1e6 + 0.0; }

// The symmetry elements in the standard frame: every rotation axis once with
// its highest order (and an improper order above it, S4 in D2d), every mirror
// plane by its normal, the centre of inversion.
json symmetryElements(const MoleculeGroup& g) {
    // proper = 1 means no rotation of order 2 or more has been found on the axis yet; improper = 0
    // means no improper rotation has been found.
    struct Axis { Vec3d d; int proper = 1; int improper = 0; };
    std::vector<Axis> axes;
    std::vector<Vec3d> planes;
    bool inversion = false;
    auto standard = [&](const Vec3d& v) {
        Vec3d out{};
        for (int k = 0; k < 3; ++k)
            for (int i = 0; i < 3; ++i) out[k] += g.standardFrame[i][k] * v[i];
        return out;
    };
    // Two unit directions name the same line when |a·b| is within 1e-6 of 1, so opposite
    // directions merge into one axis or plane.
    auto same = [](const Vec3d& a, const Vec3d& b) {
        return std::fabs(std::fabs(a[0] * b[0] + a[1] * b[1] + a[2] * b[2]) - 1.0) < 1e-6;
    };
    for (const GroupOperation& op : g.operations) {
        if (op.kind == OperationKind::Inversion) inversion = true;
        if (op.kind == OperationKind::Reflection) {
            // A reflection's axis is its plane's normal.
            const Vec3d n = standard(op.axis);
            if (std::none_of(planes.begin(), planes.end(), [&](const Vec3d& p) { return same(p, n); })) planes.push_back(n);
        }
        if (op.kind == OperationKind::Rotation || op.kind == OperationKind::ImproperRotation) {
            const Vec3d d = standard(op.axis);
            auto it = std::find_if(axes.begin(), axes.end(), [&](const Axis& a) { return same(a.d, d); });
            if (it == axes.end()) it = axes.insert(axes.end(), Axis{d});
            // The power is reduced first: C6 to the power 2 acts as a C3 and C6 to the power 3 as
            // a C2. Taking the maximum then gives the axis the order of its generator, 6 here.
            const int order = op.order / std::gcd(op.order, op.power);
            if (op.kind == OperationKind::Rotation) it->proper = std::max(it->proper, order);
            else it->improper = std::max(it->improper, order);
        }
    }
    json list = json::array();
    for (const Axis& a : axes) {
        if (a.proper < 2) continue;  // an improper axis alone (S2 = i, S1 = plane) is drawn as those
        json e = {{"kind", "axis"}, {"order", a.proper}, {"direction", {gridded(a.d[0]), gridded(a.d[1]), gridded(a.d[2])}}};
        // The improper order is only reported when it exceeds the proper one, for example S4 on
        // the C2 axis of D2d or S6 on the C3 axis of D3d.
        if (a.improper > a.proper) e["improper"] = a.improper;
        list.push_back(e);
    }
    for (const Vec3d& n : planes) list.push_back({{"kind", "plane"}, {"normal", {gridded(n[0]), gridded(n[1]), gridded(n[2])}}});
    if (inversion) list.push_back({{"kind", "inversion"}});
    return list;
}

// The arrays run in atom order. An unknown element is "" and a non-isotope has isotope 0. xyz is
// flat, with three numbers per atom.
json atomsData(const ModelContents& m) {
    json elements = json::array(), isotopes = json::array(), masses = json::array(), xyz = json::array();
    for (std::size_t i = 0; i < m.masses.size(); ++i) {
        const ElementGuess g = elementFromMass(m.masses[i]);
        elements.push_back(g.found ? g.symbol : std::string());
        isotopes.push_back(g.isotope ? g.massNumber : 0);
        masses.push_back(jsonReal(m.masses[i]));
    }
    for (const Vec3& c : m.coords)
        for (float v : toStandard(m, c, true)) xyz.push_back(jsonReal(v));
    return {{"element", elements}, {"isotope", isotopes}, {"mass", masses}, {"xyz", xyz}};
}

json coordinatesData(const ModelContents& m) {
    json list = json::array();
    for (const InternalCoordinate& c : m.coordinates) {
        json s = json::array();
        for (const Vec3& v : c.vectors)
            for (float x : toStandard(m, v, false)) s.push_back(jsonReal(x));
        json entry = {{"n", c.number}, {"f", familyName(c.family)}, {"atoms", c.atoms}, {"s", s}};
        if (!c.readOk) entry["ok"] = false;  // only the exception: a large model's page stays small
        list.push_back(entry);
    }
    return list;
}

// Block number -> species name, from the "blocks" column of Species.txt.
std::map<int, std::string> speciesOfBlocks(const SpeciesTable& s) {
    // The species name is always taken from the first column. blocksColumn keeps the size as a
    // sentinel, so a table without a "blocks" column yields an empty map and no block gets a
    // species.
    std::map<int, std::string> out;
    std::size_t speciesColumn = 0, blocksColumn = s.columns.size();
    for (std::size_t c = 0; c < s.columns.size(); ++c)
        if (s.columns[c] == "blocks") blocksColumn = c;
    if (blocksColumn == s.columns.size()) return out;
    for (const auto& row : s.rows) {
        std::istringstream in(row[blocksColumn]);
        std::string number;
        while (std::getline(in, number, ','))
            if (!number.empty() && number != "-") out[std::atoi(number.c_str())] = row[speciesColumn];
    }
    return out;
}

json symmetryData(const ModelContents& m) {
    json blocks = json::array(), coordinates = json::array();
    std::map<int, std::string> species;
    if (m.species) species = speciesOfBlocks(*m.species);
    if (m.cmatrix) {
        const CMatrix& c = *m.cmatrix;
        // k counts symmetry coordinates across all blocks, and term walks the flat
        // TermIdx/TermCoef arrays, in which each coordinate owns the next TermCnt[k] entries. With
        // BlkSize {2,1}, block 1 has first = 1 and block 2 has first = 3.
        std::size_t k = 0, term = 0;
        for (std::int32_t b = 0; b < c.Nblk; ++b) {
            json block = {{"number", b + 1}, {"size", c.BlkSize[b]}, {"first", k + 1}};
            if (m.symmetry && static_cast<std::size_t>(b) < m.symmetry->types.size())
                block["types"] = m.symmetry->types[static_cast<std::size_t>(b)];
            if (const auto it = species.find(b + 1); it != species.end()) block["species"] = it->second;
            blocks.push_back(block);
            for (std::int32_t i = 0; i < c.BlkSize[b]; ++i, ++k) {
                json terms = json::array();
                for (std::int32_t t = 0; t < c.TermCnt[k]; ++t, ++term)
                    terms.push_back({c.TermIdx[term], jsonReal(c.TermCoef[term])});
                coordinates.push_back({{"n", k + 1}, {"block", b + 1}, {"terms", terms}});
            }
        }
    }
    json out = {{"blocks", blocks}, {"coordinates", coordinates}};
    if (m.symmetry) {
        // The name of the analysed group is preferred over the text of Symmetry.txt.
        out["group"] = m.group ? m.group->name : m.symmetry->group;
        out["generators"] = m.symmetry->generators;
        out["fullBlock"] = m.symmetry->fullBlock;
    }
    return out;
}

json kineticData(const ModelContents& m) {
    // Only called when m.kinetic is set.
    const KineticBlocks& k = *m.kinetic;
    json blocks = json::array();
    std::int32_t first = 1;
    for (std::size_t b = 0; b < k.sizes.size(); ++b) {
        const std::int32_t n = k.sizes[b];
        const std::vector<float>& t = k.triangles[b];
        json diagonal = json::array(), matrix = json::array();
        json largest = nullptr;
        float largestValue = 0.0f;
        // at walks the upper triangle by rows: for n = 3 it reads
        // (0,0),(0,1),(0,2),(1,1),(1,2),(2,2), which is n(n+1)/2 = 6 values.
        std::size_t at = 0;
        std::vector<std::vector<double>> full;
        const bool small = n <= kLargestMatrixShown;
        if (small) full.assign(static_cast<std::size_t>(n), std::vector<double>(static_cast<std::size_t>(n), 0.0));
        for (std::int32_t i = 0; i < n; ++i)
            for (std::int32_t j = i; j < n; ++j, ++at) {
                const float v = t[at];
                if (i == j) diagonal.push_back(jsonReal(v));
                else if (std::fabs(v) > std::fabs(largestValue)) {
                    largestValue = v;
                    largest = {{"i", first + i}, {"j", first + j}, {"value", jsonReal(v)}};
                }
                // A small block is mirrored into a full symmetric matrix; larger ones only send
                // their diagonal.
                if (small) full[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)] =
                               full[static_cast<std::size_t>(j)][static_cast<std::size_t>(i)] = jsonReal(v);
            }
        // Tp.txt holds a single block, numbered 1; Ts.txt blocks are numbered by position. first
        // accumulates the sizes, so sizes {3,2} give first values 1 and 4.
        json block = {{"block", k.file == "Tp.txt" ? 1 : static_cast<int>(b) + 1}, {"first", first}, {"size", n},
                      {"diagonal", diagonal}, {"largest", largest}};
        if (small) block["matrix"] = full;
        blocks.push_back(block);
        first += n;
    }
    return {{"file", k.file}, {"complete", k.complete}, {"blocks", blocks}};
}

// The modes: the rows of Modes.txt, each with its Molden mode, and every
// mode's displacement per atom in the page's frame.
json modesData(const ModelContents& m) {
    const NormalModeSet& n = *m.modes;
    json rows = json::array(), vectors = json::array();
    for (std::size_t r = 0; r < n.rows.size(); ++r) {
        const ModeListRow& row = n.rows[r];
        rows.push_back({{"nu", row.nu}, {"species", row.species}, {"frequency", row.frequency}, {"IR", row.IR},
                        {"Raman", row.Raman}, {"ped", row.ped}, {"mode", n.modeOfRow[r] + 1}});
    }
    // vectors is indexed by Molden mode, so a row's displacement is vectors[mode - 1].
    for (const auto& d : n.displacements) {
        json v = json::array();
        for (const Vec3& x : d)
            for (float c : toStandard(m, x, false)) v.push_back(jsonReal(c));
        vectors.push_back(v);
    }
    return {{"rows", rows}, {"frequencies", n.frequencies}, {"vectors", vectors}};
}

}  // namespace

double jsonReal(float value) {
    char text[32];
    // to_chars without a precision writes the shortest text that reads back as the same float.
    // strtod then gives the double nearest that text, which prints the same way: 1.1f gives "1.1"
    // and then 1.1.
    const auto result = std::to_chars(text, text + sizeof text, value);
    *result.ptr = '\0';
    return std::strtod(text, nullptr);
}

std::string formulaOf(const ModelContents& model) {
    std::map<std::string, int> count;
    for (float mass : model.masses) {
        const std::string s = symbolOf(mass);
        // Atoms are keyed by symbol in an ordered map, so the remaining symbols come out
        // alphabetically.
        ++count[s.empty() ? "X" : s];
    }
    std::string f;
    // put writes a count only above 1 and erases the symbol, which lets the loop below end. Absent
    // symbols are skipped.
    auto put = [&](const std::string& symbol) {
        const auto it = count.find(symbol);
        if (it == count.end()) return;
        f += symbol;
        if (it->second > 1) f += std::to_string(it->second);
        count.erase(it);
    };
    // H goes second only when there is carbon; otherwise it keeps its alphabetical place, as in
    // H2O.
    if (count.count("C")) put("C"), put("H");
    while (!count.empty()) put(count.begin()->first);
    return f;
}

json pageData(const ModelContents& m) {
    json d;
    d["model"] = m.name;
    d["formula"] = formulaOf(m);
    d["counts"] = {{"atoms", m.info.NAt}, {"q", m.info.Nq}, {"a", m.info.Na}, {"g", m.info.Ng},
                   {"r", m.info.Nr},      {"h", m.info.Nh}, {"coordinates", m.info.N}};
    // "blocks" is only sent when InfTable.txt held the eighth value.
    if (m.hasBlockCount) d["counts"]["blocks"] = m.info.Nblk;
    d["atoms"] = atomsData(m);
    d["coordinates"] = coordinatesData(m);
    d["symmetry"] = (m.cmatrix || m.symmetry) ? symmetryData(m) : json(nullptr);
    if (m.group)
        d["orientation"] = {{"frame", "standard"}, {"group", m.group->name}, {"centre", {0.0, 0.0, 0.0}},
                            {"elements", symmetryElements(*m.group)}};
    else
        d["orientation"] = nullptr;
    if (m.species)
        d["species"] = {{"header", m.species->header}, {"columns", m.species->columns},
                        {"rows", m.species->rows}, {"summary", m.species->summary}};
    else
        d["species"] = nullptr;
    d["kinetic"] = m.kinetic ? kineticData(m) : json(nullptr);
    d["modes"] = m.modes ? modesData(m) : json(nullptr);
    d["errors"] = m.errors ? json{{"text", m.errors->text}, {"code", m.errors->code}, {"coordinate", m.errors->coordinate}}
                           : json(nullptr);
    json unreadable = json::array();
    for (const Unreadable& u : m.unreadable) unreadable.push_back({{"file", u.file}, {"message", u.message}});
    d["unreadable"] = unreadable;
    return d;
}

std::string pageDataText(const json& data) {
    // Compact output. Invalid UTF-8 is replaced by U+FFFD instead of throwing.
    std::string text = data.dump(-1, ' ', false, json::error_handler_t::replace);
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A JSON parser reads "\/" as "/", so the data is unchanged while no "</" can end the
        // enclosing script element. ++i skips the '/' already written.
        if (text[i] == '<' && i + 1 < text.size() && text[i + 1] == '/') {
            out += "<\\/";
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

}  // namespace qv::report
