/*
 * Command-line program that turns an XYZ geometry into a model directory. makeModel parses the
 * arguments into Options, reads the geometry, scales it from bohr when asked, and converts it into
 * a ModelInput. Unless a bond file is given, it refuses a geometry whose atoms are mostly
 * unbonded. It then builds the model and checks the result against the analyzer's rules in
 * analyzerRefusal. Only after that does it write the directory, remove outputs made from an
 * earlier geometry under --force, and print a summary. Usage problems exit with 2, input, refusal
 * and write problems with 1, and success with 0.
 */
#include "makemodel/makemodel.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <map>
#include <new>
#include <optional>
#include <sstream>
#include <string_view>

#include "common/platform.h"
#include "common/textrec.h"
#include "common/version.h"
#include "makemodel/elements.h"
#include "makemodel/model_builder.h"
#include "makemodel/xyz_reader.h"

namespace qv::mm {

namespace {

// Exit codes: 1 for unreadable or unacceptable input, a refused model or a failed write; 2 for a
// malformed command line.
constexpr int kInputError = 1;
constexpr int kUsageError = 2;

constexpr const char* kUsage = "Usage: MakeModel GEOMETRY.xyz MODEL_DIR [options]";

// Help goes to the console stream, not the diagnostic one, and makeModel exits with 0 after it.
void printHelp() {
    for (const char* line : {
             kUsage,
             "Makes a model directory for Orvane and Telmark from an XYZ geometry file: InfTable.txt,",
             "AtomMasses.txt, AtomCoords.txt and the structure files of its internal coordinates.",
             "",
             "Options:",
             "  --bond-factor F   bond two atoms closer than F times the sum of their covalent radii",
             "                    (default 1.2)",
             "  --bonds FILE      take the bonds from FILE (pairs of atom numbers) instead",
             "  --group NAME      symmetrize to this point group (for example C2v), or refuse",
             "  --keep-geometry   write the coordinates as given instead of symmetrized",
             "  --units U         angstrom (default) or bohr: the unit of the geometry's coordinates",
             "  --tolerance T     an atom's symmetry image may lie up to T angstrom from its partner",
             "                    (default 0.15)",
             "  --force           write into an existing model directory",
             "  --help            show this text",
             "  --version         show the version",
         })
        platform::writeConsoleLine(line);
}

// Both error helpers write to the diagnostic stream with the program's prefix; only usage errors
// repeat the usage line.
int usageError(const std::string& message) {
    platform::writeDiagnosticLine("MakeModel: " + message);
    platform::writeDiagnosticLine(kUsage);
    return kUsageError;
}

int inputError(const std::string& message) {
    platform::writeDiagnosticLine("MakeModel: " + message);
    return kInputError;
}

// model is handed to buildModel as a whole. bondsFile is set only by --bonds, and bohr only scales
// the coordinates as they are read.
struct Options {
    std::string geometry, modelDir;
    ModelOptions model;
    std::optional<std::string> bondsFile;
    bool force = false;
    bool bohr = false;
};

// kBohrCheckFactor is the lowest bond factor the bohr check uses, whatever --bond-factor says.
constexpr double kBohrInAngstrom = 0.529177210903;
constexpr double kBohrCheckFactor = 1.5;

// Atoms without a bonded neighbour by covalent radii: when they are most of
// the molecule, the coordinates are probably in bohr (1.89 times too large).
int unbondedAtoms(const ModelInput& in, double bondFactor) {
    // Each bond marks both of its atoms, so the count of unmarked entries is the number of atoms
    // in no bond at all.
    const BondList bonds = bondsByRadii(in.r, in.covalentRadii, bondFactor);
    std::vector<bool> bonded(in.r.size(), false);
    for (const auto& [i, j] : bonds) bonded[static_cast<std::size_t>(i)] = bonded[static_cast<std::size_t>(j)] = true;
    return static_cast<int>(std::count(bonded.begin(), bonded.end(), false));
}

// The whole text must parse as a finite number above zero. from_chars takes no leading '+' or
// whitespace, so "+1", " 1", "1.2x", "0", "-3" and "inf" all give nothing.
std::optional<double> positiveNumber(std::string_view text) {
    double v = 0;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || ptr != text.data() + text.size() || !std::isfinite(v) || v <= 0) return std::nullopt;
    return v;
}

// Formula in Hill order: C, then H, then the other elements alphabetically;
// without carbon all alphabetically. Isotopes count apart, each after its
// element's usual form: D and T for the heavy hydrogens, the mass number
// before the symbol for others (CH2DF, HD18O).
std::string formula(const Geometry& g) {
    // (element symbol, mass number or 0 for the most abundant isotope) -> atoms.
    std::map<std::pair<std::string, int>, int> count;
    // Whether any carbon is present decides between Hill order and plain alphabetical order.
    bool carbon = false;
    for (const Atom& a : g.atoms) {
        const Element* e = findElement(a.Z);
        // A mass within 1e-6 of the element's tabulated mass counts as the usual form (key 0). Any
        // other mass is keyed by its rounded mass number, so 2.014 for hydrogen becomes 2.
        const bool usual = std::fabs(a.mass - e->mass) < 1e-6;
        ++count[{std::string(e->symbol), usual ? 0 : static_cast<int>(std::lround(a.mass))}];
        carbon = carbon || a.Z == 6;
    }
    std::string f;
    // Within one symbol the map orders keys by mass number, so key 0 (the usual form) comes first
    // and the isotopes follow in rising mass number.
    auto put = [&](std::string element) {  // a copy: the key it names is erased
        for (auto it = count.begin(); it != count.end();) {
            if (it->first.first != element) {
                ++it;
                continue;
            }
            const int A = it->first.second;
            if (A == 0) f += element;
            else if (element == "H" && (A == 2 || A == 3)) f += A == 2 ? "D" : "T";
            else f += std::to_string(A) + element;
            // A count of one is left unwritten. For CH2DF: C gives "C", the two usual H give "H2",
            // the single deuterium gives "D", then F gives "F".
            if (it->second > 1) f += std::to_string(it->second);
            it = count.erase(it);
        }
    };
    // put("H") finds nothing to write when there is no hydrogen. Every other symbol then follows
    // in std::string order; each put erases at least the first entry, so the loop ends.
    if (carbon) put("C"), put("H");
    while (!count.empty()) put(count.begin()->first.first);
    return f;
}

// v in fixed notation with `decimals` digits after the point, for people.
std::string fixed(double v, int decimals) {
    // v is written through a one-field layout of width 20 with the given number of places after
    // the point, then trimmed on both sides.
    const Template layout("(F20." + std::to_string(decimals) + ")");
    const TemplateValue value = static_cast<float>(v);
    std::string text = layout.writeInto(std::span<const TemplateValue>(&value, 1), 20);
    text.erase(0, text.find_first_not_of(' '));
    text.erase(text.find_last_not_of(' ') + 1);
    // The layout leaves out the zero before the point of a value below 1.
    if (text.rfind('.', 0) == 0) text.insert(0, "0");
    return text;
}

// Files the programs make from a model, which describe the earlier geometry
// once --force has written a new one into the directory.
constexpr const char* kLaterOutputs[] = {"Symmetry.txt", "Cmatrix.txt", "Ts.txt",     "Tp.txt",      "Errors.txt",
                                         "Species.txt",  "Report.html", "Modes.txt", "Modes.molden"};

// The kind of file is checked again after the delete, so only files that really vanished are
// listed. A delete that fails leaves the file unlisted and is not reported.
std::vector<std::string> removeEarlierOutputs(const std::string& dir) {
    std::vector<std::string> removed;
    for (const char* name : kLaterOutputs) {
        const std::string path = dir + "/" + name;
        if (platform::fileKind(path) == platform::FileKind::Missing) continue;
        platform::deleteOrdinaryFile(path);
        if (platform::fileKind(path) == platform::FileKind::Missing) removed.push_back(name);
    }
    return removed;
}

// Why the analyzer would not accept the model as built, or nothing. A model
// without symmetry (C1) or with a group the analyzer cannot name is written:
// the analyzer's refusal is then by design.
std::optional<std::string> analyzerRefusal(const BuiltModel& m) {
    // The checks run in a fixed order and the first one that applies gives the message. A model
    // that is icosahedral, or that has at most one operation and which the analyzer names C1,
    // passes before any check.
    const AnalyzerVerdict& v = m.verdict;
    if (m.symmetry.icosahedral || (m.symmetry.ops.size() <= 1 && v.group == "C1")) return std::nullopt;
    if (v.zeroVector) return "an internal coordinate has an s-vector of zero length; no model written";
    // missingCoordinate is 0-based and -1 when nothing is missing; the message shows it 1-based.
    if (v.missingCoordinate >= 0)
        return "coordinate " + std::to_string(v.missingCoordinate + 1) +
               ": Orvane would not map it onto its symmetry image, as directions within about a degree of each other "
               "count as one there; no model written (a smaller --tolerance may give a lower group that works)";
    // Applies only to symmetrized, non-linear models: the operations found on the written
    // coordinates must match in number those the geometry held before symmetrizing.
    if (m.symmetrized && !m.symmetry.linear && m.symmetry.ops.size() != m.foundOrder)
        return "Orvane finds the group " + m.symmetry.group + " (" + std::to_string(m.symmetry.ops.size()) +
               " operations) on the symmetrized coordinates, where the geometry holds a group of " +
               std::to_string(m.foundOrder) + " operations; no model written";
    // Last check: the analyzer must accept the model and name the same group that was found.
    if (!v.accepted() || v.group != m.symmetry.group)
        return "Orvane would find the group " + v.group + " on the written coordinates where " + m.symmetry.group +
               " was found; no model written";
    return std::nullopt;
}

void report(const Options& o, const Geometry& g, const BuiltModel& m) {
    // c is indexed 0 to 4 in family file order: q, a, g, r, h.
    const auto& c = m.coordinates.family;
    const Symmetry& s = m.symmetry;
    std::vector<std::string> lines;
    lines.push_back("Geometry:     " + o.geometry + " (" + std::to_string(g.atoms.size()) + " atoms)");
    lines.push_back("Formula:      " + formula(g));
    std::string group = "Point group:  " + s.group;
    if (s.icosahedral)
        group += " (icosahedral: not among the groups Orvane can name; the model keeps no symmetry)";
    lines.push_back(group);
    if (m.withoutSymmetry) lines.push_back("C1: no symmetry coordinates; run Telmark for Tp.txt");
    // Four cases. Symmetrized shows the displacement. A group with more than one operation but no
    // symmetrizing, without --keep-geometry, means it held only as given. No group found and none
    // imposed means there was nothing to do. Otherwise --keep-geometry stopped it.
    if (m.symmetrized) {
        lines.push_back("Symmetrized:  largest displacement " + fixed(m.maxDisplacement, 6) + " A");
    } else if (m.symmetry.ops.size() > 1 && !o.model.keepGeometry) {
        lines.push_back("Symmetrized:  no (" + m.symmetry.group +
                        " does not hold within the tolerance; Orvane's own tests accept the coordinates as given)");
    } else if (m.foundOrder <= 1 && m.symmetry.ops.size() <= 1) {
        lines.push_back("Symmetrized:  no (no symmetry to impose)");
    } else {
        lines.push_back("Symmetrized:  no (--keep-geometry); symmetrizing would move an atom by up to " +
                        fixed(m.maxDisplacement, 6) + " A");
    }
    // %g shows the tolerance as given in its shortest form, for example 0.15, rather than with
    // fixed places.
    char shown[32];
    std::snprintf(shown, sizeof shown, "%g", o.model.tolerance);
    std::string tolerance = "Tolerance:    " + std::string(shown) + " A";
    if (m.foundOrder > 1) tolerance += "; largest deviation of an image " + fixed(m.deviation, 6) + " A";
    if (!m.looserGroup.empty()) tolerance += "; twice the tolerance would give " + m.looserGroup;
    lines.push_back(tolerance);
    std::string bonds = "Bonds:        " + std::to_string(m.bonds.size());
    bonds += o.bondsFile ? " (from " + *o.bondsFile + ")" : " (covalent radii x " + fixed(o.model.bondFactor, 2) + ")";
    if (m.fragmentLinks > 0) bonds += ", " + std::to_string(m.fragmentLinks) + " added to join fragments";
    if (m.symmetryBonds > 0) bonds += ", " + std::to_string(m.symmetryBonds) + " added as symmetry images";
    lines.push_back(bonds);
    lines.push_back("Coordinates:  q " + std::to_string(c[0].size()) + ", a " + std::to_string(c[1].size()) + ", g " +
                    std::to_string(c[2].size()) + ", r " + std::to_string(c[3].size()) + ", h " +
                    std::to_string(c[4].size()) + "; total " + std::to_string(m.coordinates.total()) +
                    (m.droppedTorsionSets > 0 ? " (" + std::to_string(m.droppedTorsionSets) +
                                                    " sets of equivalent torsions left out: Orvane cannot tell "
                                                    "their planes apart)"
                                              : ""));
    lines.push_back("Model:        " + o.modelDir);
    for (const auto& l : lines) platform::writeConsoleLine(l);
}

}  // namespace

// Options are read first, then the directory check, geometry, bohr check, bonds, build, refusal
// checks, write, cleanup and report. Any failure returns early.
static int makeModel(const std::vector<std::string>& args) {
    Options o;
    std::vector<std::string> positional;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // value() steps i past the option's argument, so the loop does not read it again as an
        // option. When no argument is left, it returns nothing.
        auto value = [&]() -> std::optional<std::string> {
            if (i + 1 >= args.size()) return std::nullopt;
            return args[++i];
        };
        // --help and --version end the run at once, wherever they stand and whatever else is on
        // the line.
        if (a == "--help" || a == "-h") {
            printHelp();
            return 0;
        } else if (a == "--version") {
            platform::writeConsoleLine("MakeModel " + std::string(kVersion));
            return 0;
        } else if (a == "--force") {
            o.force = true;
        } else if (a == "--keep-geometry") {
            o.model.keepGeometry = true;
        } else if (a == "--bond-factor") {
            const auto v = value();
            if (!v) return usageError("--bond-factor needs a value");
            const auto f = positiveNumber(*v);
            if (!f) return usageError("--bond-factor needs a positive number, not '" + *v + "'");
            o.model.bondFactor = *f;
        } else if (a == "--tolerance") {
            const auto v = value();
            if (!v) return usageError("--tolerance needs a value");
            const auto t = positiveNumber(*v);
            if (!t) return usageError("--tolerance needs a positive number, not '" + *v + "'");
            o.model.tolerance = *t;
        } else if (a == "--group") {
            const auto v = value();
            if (!v || v->empty()) return usageError("--group needs a group name, for example C2v");
            o.model.group = *v;
        } else if (a == "--units") {
            const auto v = value();
            if (!v || (*v != "bohr" && *v != "angstrom")) return usageError("--units needs 'angstrom' or 'bohr'");
            o.bohr = *v == "bohr";
        } else if (a == "--bonds") {
            const auto v = value();
            if (!v) return usageError("--bonds needs a file name");
            o.bondsFile = *v;
        } else if (a.size() > 1 && a[0] == '-') {
            return usageError("unknown option '" + a + "'");
        } else {
            positional.push_back(a);
        }
    }
    if (positional.size() != 2) return usageError("expected a geometry file and a model directory");
    o.geometry = positional[0];
    o.modelDir = positional[1];

    // Refused before any work, and checked again when writing.
    if (!o.force && platform::fileKind(o.modelDir) != platform::FileKind::Missing)
        return inputError(o.modelDir + ": exists already (--force writes into it)");

    const auto text = platform::readFile(o.geometry);
    if (!text) return inputError(o.geometry + ": cannot be read");
    Geometry g;
    try {
        g = readXyz(textOfFile(*text), o.geometry);
    } catch (const InputError& e) {
        return inputError(e.what());
    }
    ModelInput in;
    for (const Atom& a : g.atoms) {
        in.mass.push_back(a.mass);
        // Bohr coordinates are turned into angstrom here, before any bonding or symmetry work sees
        // them.
        const double unit = o.bohr ? kBohrInAngstrom : 1.0;
        in.r.push_back({unit * a.r[0], unit * a.r[1], unit * a.r[2]});
        in.covalentRadii.push_back(findElement(a.Z)->covalentRadius);
    }
    // The check needs bonds by covalent radii, so it is skipped when a bond file is given. With
    // the default factor 1.2, fmax makes it 1.5.
    if (!o.bondsFile) {
        // Bonds in bohr are 1.89 times too long: a looser factor than the
        // bonds' own keeps a bond that noise stretches past it from counting.
        const int unbonded = unbondedAtoms(in, std::fmax(o.model.bondFactor, kBohrCheckFactor));
        // More than half must be unbonded to refuse: 4 of 7 gives 8 > 7 and is refused, while 3 of
        // 6 gives 6 > 6 and passes.
        if (2 * unbonded > static_cast<int>(in.r.size()))
            return inputError(o.geometry + ": " + std::to_string(unbonded) + " of " + std::to_string(in.r.size()) +
                              " atoms have no bonded neighbour by covalent radii; the coordinates look like bohr, "
                              "not angstrom (--units bohr reads them so; --bond-factor or --bonds when they are "
                              "angstrom)");
    }
    if (o.bondsFile) {
        const auto bondText = platform::readFile(*o.bondsFile);
        if (!bondText) return inputError(*o.bondsFile + ": cannot be read");
        try {
            // The atom count is passed so that the reader can check the atom numbers in the file
            // against the geometry.
            o.model.bonds = readBondFile(textOfFile(*bondText), *o.bondsFile, static_cast<int>(g.atoms.size()));
        } catch (const BondFileError& e) {
            return inputError(e.what());
        }
    }

    const BuiltModel model = buildModel(in, o.model);
    // A non-empty refusal from buildModel stops the run before the analyzer checks and before
    // anything is written.
    if (!model.refusal.empty()) return inputError(model.refusal);
    if (const auto refusal = analyzerRefusal(model)) return inputError(*refusal);
    switch (writeModelDirectory(o.modelDir, model.files, o.force)) {
    case WriteResult::Written:
        break;
    // The directory may appear between the early check and the write, so its existence is reported
    // here too.
    case WriteResult::DirectoryExists:
        return inputError(o.modelDir + ": exists already (--force writes into it)");
    case WriteResult::CannotCreate:
        return inputError(o.modelDir + ": cannot create the directory");
    case WriteResult::CannotWrite:
        return inputError(o.modelDir + ": cannot write the model files");
    }
    // Earlier outputs are removed only under --force and only after the new model files are
    // written.
    const std::vector<std::string> removed = o.force ? removeEarlierOutputs(o.modelDir) : std::vector<std::string>{};
    report(o, g, model);
    if (!removed.empty()) {
        std::string line = "Removed:      ";
        for (std::size_t i = 0; i < removed.size(); ++i) line += (i ? ", " : "") + removed[i];
        platform::writeConsoleLine(line + " (made from the earlier geometry)");
    }
    return 0;
}

// Memory that cannot be had ends the run with one line, as any other failure:
// nothing is left half written (the model files are staged and committed
// all or none).
int MakeModelMain(const std::vector<std::string>& args) {
    try {
        // Input and bond-file errors are caught inside makeModel; only std::bad_alloc is turned
        // into an error line here.
        return makeModel(args);
    } catch (const std::bad_alloc&) {
        return inputError("not enough memory for the model");
    }
}

}  // namespace qv::mm
