/*
 * Reads two configuration texts from a fixed folder on the current drive, joins them into the
 * model directory and enters it, opens input and output files by blank-padded names, and carries
 * out how a run ends. Each failure is thrown as a Failure with its message, explanation lines and
 * hint; the explanation helpers ask the file system which part of a path is missing. The RunEnd
 * factories choose what is reported, and finishRun alone writes Errors.txt (current directory
 * first, then the temporary folder), prints the stderr summary, starts the viewer and writes the
 * stop line. OutputFile writes through an AtomicFile, so the named file changes only when close
 * commits.
 */
#include "common/runframe.h"

#include <stdexcept>

#include "common/diagnostics.h"

namespace qv {

namespace {

// Appended directly to the drive text and followed by the file name, with no separator added in
// between.
constexpr char kConfigDirectory[] = "\\Quenvaldrix\\Config\\";
constexpr char kErrorsFile[] = "Errors.txt";
#ifdef _WIN32
// Used only to join the temporary folder with Errors.txt.
constexpr char kSeparator = '\\';
#else
constexpr char kSeparator = '/';
#endif

// Only spaces count as blanks, not tabs. "ab  " gives end 1 and so "ab"; an empty or all-blank
// text gives an empty string.
std::string trimTrailingBlanks(std::string_view text) {
    std::size_t end = text.find_last_not_of(' ');
    return end == std::string_view::npos ? std::string() : std::string(text.substr(0, end + 1));
}

// The name in the message is the padded or cut field, not the trimmed name.
std::string openErrorMessage(std::string_view name, std::size_t fieldLength) {
    return "Error opening file " + fileNameField(name, fieldLength);
}

// A path for people: the one the system opens (on POSIX and under a test
// drive, where the drive root lies).
std::string shownPath(const std::string& path) { return platform::translatePath(path); }

// The configuration folder of `drive` for people, without its final separator.
std::string configurationFolder(const std::string& drive) {
    // Strips trailing separators but keeps at least one character, so a root "/" survives.
    std::string folder = shownPath(drive + kConfigDirectory);
    while (folder.size() > 1 && (folder.back() == '\\' || folder.back() == '/')) folder.pop_back();
    return folder;
}

std::string configurationHint(const std::string& drive, const std::string& file) {
    return "create " + shownPath(drive + kConfigDirectory + file) + " or give the model directory as argument";
}

// Why a configuration file could not be opened: the full path tried, and
// whether its folder is missing.
std::string configurationExplanation(const std::string& drive, const std::string& file) {
    // The shown path is only for the text; the file-system checks use the untranslated path.
    const std::string path = shownPath(drive + kConfigDirectory + file);
    const std::string folder = configurationFolder(drive);
    std::string text = explanationLine("Looked for " + path + ".");
    const platform::FileKind kind = platform::fileKind(drive + kConfigDirectory + file);
    // The folder is checked first because a missing folder explains a missing file; only when it
    // exists does the file's own kind choose the message.
    if (platform::fileKind(drive + "\\Quenvaldrix\\Config") == platform::FileKind::Missing)
        text += explanationLine("The folder " + folder + " does not exist. The configuration is looked for on the drive of "
                                "the current directory (" + drive + "); start the program from the drive that holds "
                                "\\Quenvaldrix\\Config\\, or create the folder there.");
    else if (kind == platform::FileKind::Missing)
        text += explanationLine("The folder exists but holds no " + file + ".");
    else if (kind == platform::FileKind::Other)
        text += explanationLine(file + " is not an ordinary file (a folder, a link or a device).");
    else
        text += explanationLine(file + " exists but cannot be read (permissions, or held by another program).");
    // Added whatever the cause, since the command-line route avoids reading the configuration at
    // all.
    text += explanationLine("Or name the model directory on the command line; the configuration is then not read.");
    return text;
}

// Why the joined model directory could not be entered, and what was probably
// meant when the first text lacks its final separator.
std::string modelDirectoryExplanation(const std::string& models, const std::string& model, std::string& hint) {
    const std::string joined = models + model;
    std::string text = explanationLine("Molecules.ini gives " + models + " and ToCalculate.ini gives " + model +
                                       "; joined as they are: " + joined + ".");
    // When the current directory cannot be had, the "(from ...)" part is left out.
    const std::optional<std::string> start = platform::currentDirectory();
    text += explanationLine("Tried " + shownPath(joined) + (start ? " (from " + *start + ")" : std::string()) + ": " +
                            (platform::fileKind(joined) == platform::FileKind::Missing ? "no such directory."
                                                                                       : "not a directory that can be entered."));
    // An empty first text counts as ending in a backslash, so no suggestion is made. Example:
    // "D:\models" and "m1" join as "D:\modelsm1"; the last character 's' leads to "D:\models\m1".
    const char last = models.empty() ? '\\' : models.back();
    if (last != '\\' && last != '/' && last != ':') {
        const std::string meant = models + "\\" + model;
        // A directory is reported as Other, not as an ordinary file, so Other is what marks the
        // suggested path as present.
        const bool exists = platform::fileKind(meant) == platform::FileKind::Other;
        text += explanationLine("The value of Molecules.ini does not end with a backslash, so nothing separates the two "
                                "names. Probably meant: " + meant + (exists ? " (which exists)" : "") +
                                "; write '" + models + "\\' in Molecules.ini.");
        // `hint` is an out parameter and is set in both branches.
        hint = "Molecules.ini lacks its final backslash; probably meant " + meant;
    } else {
        hint = "no directory " + shownPath(joined);
    }
    return text;
}

}  // namespace

std::string readConfigurationText(const std::string& drive, const std::string& file) {
    const std::string path = drive + kConfigDirectory + file;
    std::optional<std::string> content = platform::readFile(path);
    // The thrown message names only the file; the full path goes into the explanation and the
    // hint.
    if (!content) throw Failure("Error opening file " + file, configurationExplanation(drive, file), configurationHint(drive, file));
    std::string value;
    FreeReader reader(std::move(*content));
    // No value is longer than the file that holds it: read into a text of the
    // file's length, so that nothing is cut.
    const std::string expected = file == "Molecules.ini"
                                     ? "a text: the directory that holds the models, ending with a backslash"
                                     : "a text: the directory of the model, within the models' directory";
    // Only the first record is read. A text item as wide as the whole content cannot cut the
    // value.
    if (reader.read({ReadItem::text(value, reader.contentSize())}) != ReadStatus::Ok)
        throw Failure("Error reading file " + file, readFailureLine(file, 1, reader.lastFailure(), expected));
    // Trailing blanks are trimmed after reading, so a value of blanks only becomes empty and is
    // caught below.
    value = trimTrailingBlanks(value);
    // A null value leaves nothing to name a directory with.
    if (value.empty())
        throw Failure("Error reading file " + file,
                      explanationLine(file + ", record 1: the value is empty (blanks, a null value or a slash); expected " +
                                      expected));
    return value;
}

OpenStatus parseOpenStatus(std::string_view word) {
    // Only trailing blanks are removed; a leading blank makes the word unknown.
    std::string upper = trimTrailingBlanks(word);
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (upper == "OLD") return OpenStatus::Old;
    if (upper == "UNKNOWN" || upper.empty()) return OpenStatus::Unknown;
    // This is not a Failure, so runProgram's handlers do not turn it into the error report.
    throw std::invalid_argument("unknown open status: " + std::string(word));
}

std::string fileNameField(std::string_view name, std::size_t length) {
    // substr stops at the end of a short name and resize pads with blanks: "abc" with length 5
    // gives "abc  ", and "abcdef" with length 4 gives "abcd".
    std::string field(name.substr(0, length));
    field.resize(length, ' ');
    return field;
}

std::string startUp() {
    // Steps run in order and the first that fails throws, so ToCalculate.ini is not read when
    // Molecules.ini fails.
    std::optional<std::string> drive = platform::currentDrive();
    if (!drive) throw Failure("Failed to get current drive");
    std::string models = readConfigurationText(*drive, "Molecules.ini");
    std::string model = readConfigurationText(*drive, "ToCalculate.ini");
    // No separator is inserted: the first text ends with its own backslash.
    std::string directory = models + model;
    // Returns the joined text as given, not the translated path the system opened.
    if (!platform::changeDirectory(directory)) {
        std::string hint;
        std::string explanation = modelDirectoryExplanation(models, model, hint);
        throw Failure("Error changing to processed model directory", explanation, hint);
    }
    return directory;
}

FreeReader openForReading(std::string_view name, std::size_t fieldLength) {
    // The trimmed name is opened, while the message keeps the caller's padded field.
    std::optional<std::string> content = platform::readFile(trimTrailingBlanks(name));
    if (!content) throw Failure(openErrorMessage(name, fieldLength));
    return FreeReader(std::move(*content));
}

OutputFile::OutputFile(std::string_view name, std::size_t fieldLength, OpenStatus status)
    : name_(trimTrailingBlanks(name)) {
    // The kind is taken before opening so that a directory or link is refused without touching it.
    platform::FileKind kind = platform::fileKind(name_);
    bool usable = !name_.empty() && kind != platform::FileKind::Other && platform::canWrite(name_) &&
                  !(status == OpenStatus::Old && kind == platform::FileKind::Missing);
    // Short-circuit: the AtomicFile is opened only when every check passed.
    if (!usable || !file_.open(name_)) {
        // The reason comes from the platform check first, then from the AtomicFile, and last from
        // a missing file opened as Old.
        std::string why = platform::writeProblem(name_);
        if (why.empty()) why = file_.failureCause();
        if (why.empty() && status == OpenStatus::Old && kind == platform::FileKind::Missing) why = "it does not exist";
        throw Failure(openErrorMessage(name, fieldLength),
                      explanationLine(platform::pathInCurrentDirectory(name_) + " cannot be written" +
                                      (why.empty() ? "." : ": " + why + ".")));
    }
}

OutputFile::~OutputFile() = default;

void OutputFile::write(std::string_view lines) {
    // A failure is sticky and is reported only by close; later writes are still attempted.
    if (!file_.isOpen() || !file_.write(lines)) failed_ = true;
}

void OutputFile::close() {
    // The commit runs only when no write failed. The file is abandoned whether or not the commit
    // ran, and the cause is read after that.
    bool ok = !failed_ && file_.isOpen() && file_.commit();
    file_.abandon();
    if (!ok) {
        const std::string why = file_.failureCause();
        throw Failure("Error writing file " + name_,
                      explanationLine(platform::pathInCurrentDirectory(name_) + " could not be written" +
                                      (why.empty() ? "" : ": " + why) + "; a file of that name before the run is kept as it was."));
    }
}

namespace {

// Writes an Errors.txt as a whole; false when it cannot be written.
bool writeErrorsFile(const std::string& path, const std::string& content) {
    // Open, write and commit run in order; the first that fails makes the whole write false.
    if (!platform::canWrite(path)) return false;
    platform::AtomicFile file;
    return file.open(path) && file.write(content) && file.commit();
}

// Only the exact value "1" switches the viewer off.
bool viewerSwitchedOff() { return platform::environmentVariable("QUENVALDRIX_NO_VIEWER") == "1"; }

}  // namespace

// With no program name, finishRun prints no summary line; a silent end starts no viewer and writes
// no stop line. The exit status is discarded.
void ErrorChannel::close() { finishRun(RunEnd::silent(*this, 0)); }

// Defaults: report None, an empty diagnostic, the stop line and exit status 0.
RunEnd RunEnd::success() { return RunEnd{}; }

RunEnd RunEnd::errorReport(std::string_view message, std::string_view logged, std::string explanation,
                           std::string hint) {
    RunEnd end;
    end.hint = std::move(hint);
    end.report = Report::Fresh;
    end.lines = std::string(logged);
    // The message is added as one more record after the logged lines.
    FreeRecord().add(message).finishInto(end.lines);
    end.explanation = std::move(explanation);
    end.diagnostic = std::string(message);
    end.summary = firstLine(message);
    end.viewer = true;
    end.exitCode = 1;
    return end;
}

RunEnd RunEnd::loggedFailure(std::string lines, std::string explanation, std::string_view headline) {
    RunEnd end;
    end.summary = firstLine(headline.empty() ? std::string_view(lines) : headline);
    end.report = Report::Channel;
    // The copy into diagnostic must come before `lines` is moved from on the next line.
    end.diagnostic = lines;
    end.lines = std::move(lines);
    end.explanation = std::move(explanation);
    end.viewer = true;
    end.exitCode = 1;
    return end;
}

// Leaves the summary empty, so finishRun writes no stderr line for it.
RunEnd RunEnd::silent(const ErrorChannel& errors, int exitCode) {
    RunEnd end;
    end.report = Report::Channel;
    end.lines = errors.text();
    end.explanation = errors.explanation();
    end.diagnostic = errors.text();
    end.stop = false;
    end.exitCode = exitCode;
    return end;
}

// With report None, finishRun writes this diagnostic to stderr; the stop line stays on by default.
RunEnd RunEnd::withoutReport(std::string diagnostic) {
    RunEnd end;
    end.diagnostic = std::move(diagnostic);
    end.exitCode = 1;
    return end;
}

std::string firstLine(std::string_view lines) {
    std::size_t at = 0;
    while (at < lines.size()) {
        std::size_t end = lines.find('\n', at);
        if (end == std::string_view::npos) end = lines.size();
        std::string_view line = lines.substr(at, end - at);
        // Lines may end in "\r\n"; the '\r' is dropped before the blank test. Example: "\r\n
        // Error x  \nmore" skips the first line and gives "Error x".
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        const std::size_t first = line.find_first_not_of(' ');
        if (first != std::string_view::npos) return trimTrailingBlanks(line.substr(first));
        at = end + 1;
    }
    // An empty or all-blank text gives an empty string.
    return {};
}

int finishRun(const RunEnd& end, std::string_view program, Viewer viewer) {
    std::string content = end.lines;
    if (!end.explanation.empty()) {
        content += kExplanationHeader;
        content += "\r\n";
        content += end.explanation;
    }
    const std::string name = program.empty() ? std::string() : std::string(program) + ": ";
    std::string shown;  // the Errors.txt this run wrote: "Errors.txt" or a full path
    bool attempted = false;
    // A report too large for its place (a file-size limit, a nearly full
    // disk) keeps at least the system's lines.
    const auto writeHere = [&] {
        // If the full report cannot be written, it retries with the system's lines alone, but only
        // when they differ from the content and are not empty.
        return writeErrorsFile(kErrorsFile, content) ||
               (content != end.lines && !end.lines.empty() && writeErrorsFile(kErrorsFile, end.lines));
    };
    switch (end.report) {
        case RunEnd::Report::None:
            if (!end.diagnostic.empty()) platform::writeDiagnosticLine(end.diagnostic);
            break;
        case RunEnd::Report::Channel: {
            const bool exists = platform::fileKind(kErrorsFile) != platform::FileKind::Missing;
            // When the file is missing it is created, even when empty.
            if (content.empty() && exists) break;  // nothing logged: the file stays as it is
            attempted = true;
            if (writeHere()) shown = kErrorsFile;
            break;
        }
        case RunEnd::Report::Fresh:
            // Deleted first, so a failed write cannot leave an older report in view.
            platform::deleteOrdinaryFile(kErrorsFile);
            attempted = true;
            if (writeHere()) shown = kErrorsFile;
            break;
    }
    // The fallback is used only after a write was attempted, failed, and there was something to
    // write.
    if (attempted && shown.empty() && !content.empty()) {
        if (!program.empty()) {
            const std::string why = platform::writeProblem(kErrorsFile);
            platform::writeDiagnosticLine(name + platform::pathInCurrentDirectory(kErrorsFile) + " cannot be written" +
                                          (why.empty() ? "" : ": " + why));
        }
        // A failure's report goes to the temporary folder instead, so that
        // the user (and the viewer) see this run's report, never an older one.
        const std::string elsewhere = platform::temporaryDirectory() + kSeparator + kErrorsFile;
        // Only a named program's failure with a summary goes to the temporary folder; otherwise
        // the diagnostic goes to stderr.
        if (!end.summary.empty() && !program.empty() && end.exitCode != 0 && writeErrorsFile(elsewhere, content))
            shown = elsewhere;
        else if (!end.diagnostic.empty())
            platform::writeDiagnosticLine(end.diagnostic);  // lines that cannot reach a file are not lost
    }
    if (!shown.empty() && !end.summary.empty() && !program.empty()) {
        // A report in the current directory is shown by its full path.
        const std::string path = shown == kErrorsFile ? platform::pathInCurrentDirectory(kErrorsFile) : shown;
        platform::writeDiagnosticLine(name + end.summary + (end.hint.empty() ? "" : "; " + end.hint) + " -- see " + path);
    }
    // `shown` is set only by this run's writes, so an older file is never opened in the viewer.
    if (end.viewer && !shown.empty() && viewer == Viewer::Show && !viewerSwitchedOff()) platform::runViewer(shown);
    if (end.stop) platform::writeConsoleLine("Stop - Program terminated.");
    return end.exitCode;
}

}  // namespace qv
