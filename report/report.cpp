/*
 * Parses the report program's command line, reads the model in the given directory and writes one
 * HTML page built from a summary line, the JSON data, the embedded viewer library and its licence
 * text. Arguments are checked first. A relative --out path is then joined to the starting
 * directory before the process enters the model directory, because later paths are resolved from
 * there. A failure to read the model ends with status 1 and no page, while files listed as
 * unreadable only add stderr lines. The page goes out through an atomic file, and its path is
 * printed.
 */
#include "report/report.h"

#include <cstdio>
#include <string_view>

#include "common/platform.h"
#include "common/runframe.h"
#include "common/version.h"
#include "report/model_contents.h"
#include "report/page_data.h"
#include "report/page_template.h"
#include "report/viewer_library.h"

namespace qv::report {
namespace {

constexpr std::string_view kProgram = "ModelReport";
constexpr std::string_view kDefaultPage = "Report.html";

constexpr std::string_view kUsage =
    "Usage: ModelReport MODEL_DIR [--out FILE] [--open]\n"
    "Writes one self-contained web page about the model in MODEL_DIR: the molecule with numbered atoms,\n"
    "its internal coordinates and, after Orvane and Telmark, its symmetry and kinetic blocks.\n"
    "  --out FILE   write the page to FILE (default: MODEL_DIR/Report.html)\n"
    "  --open       open the page in the default browser once written\n"
    "  --help       this text;  --version  the package version\n"
    "Exit status: 0 page written, 1 no page (message on stderr), 2 bad arguments.\n";

// Every diagnostic starts with the program name, e.g. "ModelReport: cannot write X; no page
// written".
void errorLine(const std::string& text) { platform::writeDiagnosticLine(std::string(kProgram) + ": " + text); }

// Prints the problem, then the usage text, both on stderr, and returns 2 for the caller to use as
// the exit status.
int usageError(const std::string& problem) {
    errorLine(problem);
    std::fputs(kUsage.data(), stderr);
    return 2;
}

// A leading slash or backslash, or a colon as the second character (as in "C:x"), counts as
// absolute. Any other path is joined to the starting directory.
bool isAbsolute(std::string_view path) {
    return (!path.empty() && (path[0] == '/' || path[0] == '\\')) || (path.size() >= 2 && path[1] == ':');
}

// The last part of a directory path, either separator.
std::string lastPart(std::string path) {
    while (path.size() > 1 && (path.back() == '/' || path.back() == '\\')) path.pop_back();
    // Trailing separators were stripped first, so "models/h2o/" gives "h2o". A path without a
    // separator is returned whole.
    const auto at = path.find_last_of("/\\");
    return at == std::string::npos ? path : path.substr(at + 1);
}

// Example: "H2O: 3 atoms, 3 internal coordinates (q 2, a 1, g 0, r 0, h 0)". The point group comes
// from the group's name when present, else from the symmetry's group field. The block count and a
// non-zero error code are added only when those parts exist.
std::string summaryLine(const ModelContents& m, const std::string& formula) {
    std::string s = formula + ": " + std::to_string(m.info.NAt) + (m.info.NAt == 1 ? " atom, " : " atoms, ") +
                    std::to_string(m.info.N) + " internal coordinates (q " + std::to_string(m.info.Nq) + ", a " +
                    std::to_string(m.info.Na) + ", g " + std::to_string(m.info.Ng) + ", r " +
                    std::to_string(m.info.Nr) + ", h " + std::to_string(m.info.Nh) + ")";
    if (m.symmetry) s += "; point group " + (m.group ? m.group->name : m.symmetry->group);
    if (m.cmatrix) s += "; " + std::to_string(m.cmatrix->Nblk) + (m.cmatrix->Nblk == 1 ? " block" : " blocks");
    if (m.errors && m.errors->code != 0) s += "; Orvane failed with code " + std::to_string(m.errors->code);
    return s;
}

}  // namespace

// Arguments are read left to right, and --help or --version returns at once without checking the
// rest. After "--", every argument, even one starting with "-", is taken as the directory; a lone
// "-" is one too.
int ModelReportMain(const std::vector<std::string>& args) {
    std::string modelDir, out;
    bool haveDir = false, haveOut = false, openAfter = false, onlyPositional = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (!onlyPositional && (a == "--help" || a == "-h")) {
            std::fputs(kUsage.data(), stdout);
            return 0;
        } else if (!onlyPositional && a == "--version") {
            platform::writeConsoleLine("ModelReport " + std::string(kVersion));
            return 0;
        } else if (!onlyPositional && a == "--out") {
            // A missing or empty name after --out is refused, so the next option is never taken as
            // the file name.
            if (i + 1 >= args.size() || args[i + 1].empty()) return usageError("--out needs a file name");
            out = args[++i];
            haveOut = true;
        } else if (!onlyPositional && a == "--open") {
            openAfter = true;
        } else if (!onlyPositional && a == "--") {
            onlyPositional = true;
        } else if (!onlyPositional && a.size() > 1 && a[0] == '-') {
            return usageError("unknown option '" + a + "'");
        } else if (haveDir) {
            return usageError("one model directory only");
        } else {
            modelDir = a;
            haveDir = true;
        }
    }
    if (!haveDir || modelDir.empty()) return usageError("expected a model directory");

    // Read before changing directory. If it cannot be read, a relative --out stays relative and so
    // lands inside the model directory.
    const std::string start = platform::currentDirectory().value_or("");
    if (haveOut && !isAbsolute(out) && !start.empty()) {
        // The separator is the one the starting path itself uses: backslash if it contains one,
        // else slash.
        const char separator = start.find('\\') != std::string::npos ? '\\' : '/';
        out = start + (start.back() == separator ? "" : std::string(1, separator)) + out;
    }
    if (!platform::changeDirectory(modelDir)) {
        errorLine("cannot enter the model directory " + modelDir);
        return 1;
    }
    // Taken from the resolved directory, so an argument of "." still yields the folder's real
    // name; the argument is the fallback.
    const std::string name = lastPart(platform::currentDirectory().value_or(modelDir));

    ModelContents model;
    try {
        model = readModelContents(name);
    } catch (const Failure& f) {
        // Trailing spaces are trimmed so the model name follows directly. The explanation, if any,
        // is printed after that line as it stands.
        std::string message = f.what();
        while (!message.empty() && message.back() == ' ') message.pop_back();
        errorLine(message + " (model " + modelDir + "); no page written");
        if (!f.explanation().empty()) std::fputs(f.explanation().c_str(), stderr);
        return 1;
    } catch (const std::bad_alloc&) {
        errorLine("not enough memory for the model " + modelDir + "; no page written");
        return 1;
    }
    // Unreadable files do not stop the page; each one gets a stderr line.
    for (const Unreadable& u : model.unreadable) errorLine(u.message + " (named in the page)");

    const std::string formula = formulaOf(model);
    const std::string summary = summaryLine(model, formula);
    const std::string data = pageDataText(pageData(model));
    // The licence and the bundled notices are joined by a newline.
    std::string licence(kViewerLicence);
    licence += "\n";
    licence += kViewerNotices;
    const std::string page = renderPage({name, summary, data, kViewerLibrary, licence}, kPageScript);

    // The default name is relative, so the page lands in the model directory, which is now the
    // current one.
    const std::string target = haveOut ? out : std::string(kDefaultPage);
    platform::AtomicFile file;
    // The calls short-circuit: a target of kind Other is refused before opening, and write and
    // commit run only after the steps before them succeed.
    if (platform::fileKind(target) == platform::FileKind::Other || !file.open(target) || !file.write(page) ||
        !file.commit()) {
        errorLine("cannot write " + target + "; no page written");
        return 1;
    }
    // With --out, the path shown is the one written; otherwise it is the full path of the default
    // page.
    const std::string shown = haveOut ? target : platform::pathInCurrentDirectory(kDefaultPage);
    platform::writeConsoleLine(shown);
    // A browser that cannot be opened only gives a warning; the status stays 0.
    if (openAfter && !platform::openWithDefaultProgram(target)) errorLine("could not open " + shown + " in a browser");
    return 0;
}

}  // namespace qv::report
