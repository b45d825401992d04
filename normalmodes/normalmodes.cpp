/*
 * Runs the NormalModes command line: it parses the arguments, reads the Hessian or force-field
 * file (and any --geometry file) from the start directory, then enters the model directory, loads
 * the model and runs one of the two analyses. Modes.txt and Modes.molden are written in the model
 * directory, after which warnings and the head of Modes.txt are printed. The caught input, model
 * and analysis errors become one message and status 1; command-line problems become status 2 with
 * the usage text.
 */
#include "normalmodes/normalmodes.h"

#include <cmath>
#include <optional>

#include "common/platform.h"
#include "common/runframe.h"
#include "common/version.h"
#include "makemodel/elements.h"
#include "makemodel/xyz_reader.h"
#include "normalmodes/input_files.h"
#include "normalmodes/mode_files.h"
#include "normalmodes/model_files.h"
#include "normalmodes/normal_modes.h"

namespace qv::nm {

namespace {

// Exit statuses returned by NormalModesMain; 0 means both files were written.
constexpr int kInputError = 1;
constexpr int kUsageError = 2;

constexpr const char* kUsage =
    "Usage: NormalModes MODEL_DIR --hessian FILE [--geometry XYZ]\n"
    "       NormalModes MODEL_DIR --force-field FILE";

// Splits on '\n' and writes each piece as its own line; because the loop runs while start equals
// the size, "a\n" gives "a" and then an empty line, while "a\nb" gives just "a" and "b".
void printLines(const std::string& text, bool toStderr) {
    std::size_t start = 0;
    while (start <= text.size()) {
        const auto end = text.find('\n', start);
        const std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (toStderr) platform::writeDiagnosticLine(line);
        else platform::writeConsoleLine(line);
        if (end == std::string::npos) break;
        start = end + 1;
    }
}

void printHelp() {
    printLines(kUsage, false);
    for (const char* line : {
             "",
             "Writes Modes.txt (frequencies by symmetry species with the potential-energy distribution",
             "over the model's symmetry coordinates) and Modes.molden into the model directory, which",
             "Orvane must have analysed.",
             "",
             "  --hessian FILE      Cartesian Hessian in hartree/bohr^2: xtb's hessian, psi4's",
             "                      hessian_write file, ORCA's .hess, a Gaussian formatted checkpoint",
             "                      or a plain 3N x 3N matrix (recognised by their content)",
             "  --geometry XYZ      the geometry at which the Hessian was computed (needed for xtb,",
             "                      psi4 and plain matrices; atoms in the order of the model)",
             "  --force-field FILE  force constants in internal coordinates, lines 'i j f'",
             "  --help              show this text",
             "  --version           show the version",
         })
        platform::writeConsoleLine(line);
}

// The message goes to stderr followed by the usage text, so the user sees both forms of the
// command.
int usageError(const std::string& message) {
    platform::writeDiagnosticLine("NormalModes: " + message);
    printLines(kUsage, true);
    return kUsageError;
}

int inputError(const std::string& message) {
    platform::writeDiagnosticLine("NormalModes: " + message);
    return kInputError;
}

// Strips trailing spaces only, which Failure messages can carry; leading spaces and other
// whitespace stay.
std::string trimmed(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

struct Options {
    std::string modelDir;
    std::optional<std::string> hessian, geometry, forceField;
};

// The model's name: the last component of its directory.
std::string modelName(const std::string& dir) {
    // Trailing separators are dropped but one character is kept, so "models/benzene/" gives
    // "benzene" and "/" reduces to an empty name, which falls back to the current directory like
    // "." and "..". If the current directory is unknown the name stays empty, "." or "..".
    std::string d = dir;
    while (d.size() > 1 && (d.back() == '/' || d.back() == '\\')) d.pop_back();
    const auto slash = d.find_last_of("/\\");
    std::string name = slash == std::string::npos ? d : d.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") {
        const auto cwd = platform::currentDirectory();
        if (cwd) {
            std::string c = *cwd;
            while (c.size() > 1 && (c.back() == '/' || c.back() == '\\')) c.pop_back();
            const auto s = c.find_last_of("/\\");
            name = s == std::string::npos ? c : c.substr(s + 1);
        }
    }
    return name;
}

// The nearest element of a model mass.
int elementOfMass(double mass) {
    // A linear scan over every element; the strict comparison keeps the lower Z on a tie, and Z 1
    // is the result when nothing is closer.
    int best = 1;
    for (int Z = 1; Z <= mm::kLastElement; ++Z)
        if (std::fabs(mm::findElement(Z)->mass - mass) < std::fabs(mm::findElement(best)->mass - mass)) best = Z;
    return best;
}

// Same atoms as the model, in the same order.
void checkAtoms(const Model& m, const Geometry& g, const std::string& file) {
    // The atom count must match exactly; an entry with Z of zero or less carries no element and is
    // not compared.
    if (g.r.size() != m.mass.size())
        throw InputError(file + ": " + std::to_string(g.r.size()) + " atoms, the model has " +
                         std::to_string(m.mass.size()));
    for (std::size_t i = 0; i < g.Z.size(); ++i)
        if (g.Z[i] > 0 && g.Z[i] != elementOfMass(m.mass[i]))
            throw InputError(file + ": atom " + std::to_string(i + 1) + " is " +
                             std::string(mm::findElement(g.Z[i])->symbol) + ", the model's atom " +
                             std::to_string(i + 1) + " is " +
                             std::string(mm::findElement(elementOfMass(m.mass[i]))->symbol) +
                             " (the atoms must come in the order of the model)");
}

}  // namespace

int NormalModesMain(const std::vector<std::string>& args) {
    Options o;
    std::vector<std::string> positional;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Fails when there is no next argument or the option was already given, so a repeated
        // option is a usage error; the next argument is taken as the value even if it starts with
        // '-'.
        auto value = [&](std::optional<std::string>& into) -> bool {
            if (i + 1 >= args.size() || into) return false;
            into = args[++i];
            return true;
        };
        if (a == "--help" || a == "-h") {
            printHelp();
            return 0;
        } else if (a == "--version") {
            platform::writeConsoleLine("NormalModes " + std::string(kVersion));
            return 0;
        } else if (a == "--hessian") {
            if (!value(o.hessian)) return usageError("--hessian needs one file name");
        } else if (a == "--geometry") {
            if (!value(o.geometry)) return usageError("--geometry needs one file name");
        } else if (a == "--force-field") {
            if (!value(o.forceField)) return usageError("--force-field needs one file name");
        } else if (a.size() > 1 && a[0] == '-') {
            return usageError("unknown option '" + a + "'");
        } else {
            positional.push_back(a);
        }
    }
    if (positional.size() != 1) return usageError("expected one model directory");
    // Exactly one of the two routes must be chosen: both or neither is rejected.
    if (o.hessian.has_value() == o.forceField.has_value()) return usageError("give either --hessian or --force-field");
    if (o.geometry && !o.hessian) return usageError("--geometry goes with --hessian");
    o.modelDir = positional[0];

    // The inputs are named relative to the start directory: read them first.
    const std::string inputName = o.hessian ? *o.hessian : *o.forceField;
    const auto inputText = platform::readFile(inputName);
    if (!inputText) return inputError(inputName + ": cannot be read");
    std::optional<std::string> geometryText;
    if (o.geometry) {
        geometryText = platform::readFile(*o.geometry);
        if (!geometryText) return inputError(*o.geometry + ": cannot be read");
    }
    // Taken before the directory change so that a relative "." or ".." resolves against the start
    // directory.
    const std::string name = modelName(o.modelDir);
    if (platform::fileKind(o.modelDir) == platform::FileKind::Missing || !platform::changeDirectory(o.modelDir))
        return usageError(o.modelDir + ": not a directory that can be entered");

    try {
        const Model model = loadModel(name);
        Source source;
        source.file = inputName;
        Analysis analysis;
        if (o.hessian) {
            const HessianFile h = readHessianFile(*inputText, inputName);
            source.format = formatName(h.format);
            // Checked here before any geometry is read, so a size mismatch is reported against the
            // Hessian file itself.
            if (h.atoms != model.mass.size())
                throw InputError(inputName + ": the Hessian is for " + std::to_string(h.atoms) +
                                 " atoms, the model has " + std::to_string(model.mass.size()));
            Geometry g;
            // A --geometry file takes precedence over a geometry carried in the Hessian file;
            // source.geometry records which one was used and names it in later messages.
            if (geometryText) {
                const mm::Geometry xyz = mm::readXyz(*geometryText, *o.geometry);
                for (const mm::Atom& atom : xyz.atoms) g.Z.push_back(atom.Z), g.r.push_back(atom.r);
                source.geometry = *o.geometry;
            } else if (h.geometry) {
                g = *h.geometry;
                source.geometry = inputName;
            } else {
                // A Hessian format without a geometry and no --geometry is a command-line problem:
                // status 2 with the usage text, even though it is found only after reading the
                // file.
                platform::writeDiagnosticLine("NormalModes: " + inputName + " is a Hessian file of " + source.format +
                                              ", which carries no geometry: give the one it was computed at with "
                                              "--geometry");
                printLines(kUsage, true);
                return kUsageError;
            }
            checkAtoms(model, g, source.geometry);
            analysis = analyseHessian(model, h, g, source.geometry);
        } else {
            source.forceField = true;
            // The row count of B, one row per s-vector, is passed so the reader can check the
            // coordinate indices in the force-field lines.
            const ForceField ff = readForceFieldFile(*inputText, inputName, model.B.rows);
            source.terms = ff.terms;
            analysis = analyseForceField(model, ff, inputName);
        }
        // Both texts are built before either output file is opened, so an exception while
        // formatting leaves neither file written.
        const std::string modes = modesText(model, source, analysis);
        const std::string molden = moldenText(model, analysis);
        OutputFile modesFile("Modes.txt", kStageFieldLength, OpenStatus::Unknown);
        OutputFile moldenFile("Modes.molden", kStageFieldLength, OpenStatus::Unknown);
        modesFile.write(modes);
        moldenFile.write(molden);
        modesFile.close();
        moldenFile.close();
        // Warnings go to stderr only after both files are closed; they do not change the exit
        // status.
        for (const std::string& w : analysis.warnings) platform::writeDiagnosticLine("NormalModes: warning: " + w);
        // Prints Modes.txt up to its first blank line (two CRLFs); if there is none, find gives
        // npos and the whole text is printed.
        printLines(modes.substr(0, modes.find("\r\n\r\n")), false);
        return 0;
    } catch (const Failure& f) {
        return inputError(o.modelDir + ": " + trimmed(f.what()));
    } catch (const InputError& e) {
        return inputError(e.what());
    } catch (const mm::InputError& e) {
        return inputError(e.what());
    } catch (const AnalysisError& e) {
        return inputError(e.what());
    }
}

}  // namespace qv::nm
