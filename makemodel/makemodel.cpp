#include "makemodel/makemodel.h"

#include <charconv>
#include <cmath>
#include <map>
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

constexpr int kInputError = 1;
constexpr int kUsageError = 2;

constexpr const char* kUsage = "Usage: MakeModel GEOMETRY.xyz MODEL_DIR [options]";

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
             "  --keep-geometry   write the coordinates as given instead of symmetrized",
             "  --force           write into an existing model directory",
             "  --help            show this text",
             "  --version         show the version",
         })
        platform::writeConsoleLine(line);
}

int usageError(const std::string& message) {
    platform::writeDiagnosticLine("MakeModel: " + message);
    platform::writeDiagnosticLine(kUsage);
    return kUsageError;
}

int inputError(const std::string& message) {
    platform::writeDiagnosticLine("MakeModel: " + message);
    return kInputError;
}

struct Options {
    std::string geometry, modelDir;
    ModelOptions model;
    std::optional<std::string> bondsFile;
    bool force = false;
};

std::optional<double> positiveNumber(std::string_view text) {
    double v = 0;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || ptr != text.data() + text.size() || !std::isfinite(v) || v <= 0) return std::nullopt;
    return v;
}

// Formula in Hill order: C, then H, then the other elements alphabetically;
// without carbon all alphabetically.
std::string formula(const Geometry& g) {
    std::map<std::string, int> count;
    for (const Atom& a : g.atoms) ++count[std::string(findElement(a.Z)->symbol)];
    std::string f;
    auto put = [&](const std::string& symbol) {
        const auto it = count.find(symbol);
        if (it == count.end()) return;
        f += symbol;
        if (it->second > 1) f += std::to_string(it->second);
        count.erase(it);
    };
    if (count.count("C")) put("C"), put("H");
    while (!count.empty()) put(count.begin()->first);
    return f;
}

// v in fixed notation with `decimals` digits after the point, for people.
std::string fixed(double v, int decimals) {
    const Template layout("(F20." + std::to_string(decimals) + ")");
    const TemplateValue value = static_cast<float>(v);
    std::string text = layout.writeInto(std::span<const TemplateValue>(&value, 1), 20);
    text.erase(0, text.find_first_not_of(' '));
    text.erase(text.find_last_not_of(' ') + 1);
    // The layout leaves out the zero before the point of a value below 1.
    if (text.rfind('.', 0) == 0) text.insert(0, "0");
    return text;
}

void report(const Options& o, const Geometry& g, const BuiltModel& m) {
    const auto& c = m.coordinates.family;
    const Symmetry& s = m.symmetry;
    std::vector<std::string> lines;
    lines.push_back("Geometry:     " + o.geometry + " (" + std::to_string(g.atoms.size()) + " atoms)");
    lines.push_back("Formula:      " + formula(g));
    std::string group = "Point group:  " + s.group;
    if (s.icosahedral)
        group += " (icosahedral: not among the groups Orvane can name; the model keeps no symmetry)";
    lines.push_back(group);
    if (m.symmetrized) {
        lines.push_back("Symmetrized:  largest displacement " + fixed(m.maxDisplacement, 6) + " A");
    } else if (s.ops.size() <= 1 && m.maxDisplacement == 0.0) {
        lines.push_back("Symmetrized:  no (no symmetry to impose)");
    } else if (o.model.keepGeometry) {
        lines.push_back("Symmetrized:  no (--keep-geometry); symmetrizing would move an atom by up to " +
                        fixed(m.maxDisplacement, 6) + " A");
    } else {
        lines.push_back("Symmetrized:  no; it would move an atom by " + fixed(m.maxDisplacement, 6) +
                        " A, more than the limit of " + fixed(kSymmetrizeLimit, 2) + " A");
    }
    std::string bonds = "Bonds:        " + std::to_string(m.bonds.size());
    bonds += o.bondsFile ? " (from " + *o.bondsFile + ")" : " (covalent radii x " + fixed(o.model.bondFactor, 2) + ")";
    if (m.fragmentLinks > 0) bonds += ", " + std::to_string(m.fragmentLinks) + " added to join fragments";
    if (m.symmetryBonds > 0) bonds += ", " + std::to_string(m.symmetryBonds) + " added as symmetry images";
    lines.push_back(bonds);
    lines.push_back("Coordinates:  q " + std::to_string(c[0].size()) + ", a " + std::to_string(c[1].size()) + ", g " +
                    std::to_string(c[2].size()) + ", r " + std::to_string(c[3].size()) + ", h " +
                    std::to_string(c[4].size()) + "; total " + std::to_string(m.coordinates.total()));
    lines.push_back("Model:        " + o.modelDir);
    for (const auto& l : lines) platform::writeConsoleLine(l);
}

}  // namespace

int MakeModelMain(const std::vector<std::string>& args) {
    Options o;
    std::vector<std::string> positional;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&]() -> std::optional<std::string> {
            if (i + 1 >= args.size()) return std::nullopt;
            return args[++i];
        };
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
        in.r.push_back({a.r[0], a.r[1], a.r[2]});
        in.covalentRadii.push_back(findElement(a.Z)->covalentRadius);
    }
    if (o.bondsFile) {
        const auto bondText = platform::readFile(*o.bondsFile);
        if (!bondText) return inputError(*o.bondsFile + ": cannot be read");
        try {
            o.model.bonds = readBondFile(textOfFile(*bondText), *o.bondsFile, static_cast<int>(g.atoms.size()));
        } catch (const BondFileError& e) {
            return inputError(e.what());
        }
    }

    const BuiltModel model = buildModel(in, o.model);
    switch (writeModelDirectory(o.modelDir, model.files, o.force)) {
    case WriteResult::Written:
        break;
    case WriteResult::DirectoryExists:
        return inputError(o.modelDir + ": exists already (--force writes into it)");
    case WriteResult::CannotCreate:
        return inputError(o.modelDir + ": cannot create the directory");
    case WriteResult::CannotWrite:
        return inputError(o.modelDir + ": cannot write the model files");
    }
    report(o, g, model);
    return 0;
}

}  // namespace qv::mm
