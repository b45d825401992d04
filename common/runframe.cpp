#include "common/runframe.h"

#include <stdexcept>

#include "common/diagnostics.h"

namespace qv {

namespace {

constexpr char kConfigDirectory[] = "\\Quenvaldrix\\Config\\";
constexpr char kErrorsFile[] = "Errors.txt";

std::string trimTrailingBlanks(std::string_view text) {
    std::size_t end = text.find_last_not_of(' ');
    return end == std::string_view::npos ? std::string() : std::string(text.substr(0, end + 1));
}

std::string openErrorMessage(std::string_view name, std::size_t fieldLength) {
    return "Error opening file " + fileNameField(name, fieldLength);
}

}  // namespace

std::string readConfigurationText(const std::string& drive, const std::string& file) {
    std::optional<std::string> content = platform::readFile(drive + kConfigDirectory + file);
    if (!content) throw Failure("Error opening file " + file);
    std::string value;
    FreeReader reader(std::move(*content));
    // No value is longer than the file that holds it: read into a text of the
    // file's length, so that nothing is cut.
    const std::string expected = file == "Molecules.ini"
                                     ? "a text: the directory that holds the models, ending with a backslash"
                                     : "a text: the directory of the model, within the models' directory";
    if (reader.read({ReadItem::text(value, reader.contentSize())}) != ReadStatus::Ok)
        throw Failure("Error reading file " + file, readFailureLine(file, 1, reader.lastFailure(), expected));
    value = trimTrailingBlanks(value);
    // A null value leaves nothing to name a directory with.
    if (value.empty())
        throw Failure("Error reading file " + file,
                      explanationLine(file + ", record 1: the value is empty (blanks, a null value or a slash); expected " +
                                      expected));
    return value;
}

OpenStatus parseOpenStatus(std::string_view word) {
    std::string upper = trimTrailingBlanks(word);
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (upper == "OLD") return OpenStatus::Old;
    if (upper == "UNKNOWN" || upper.empty()) return OpenStatus::Unknown;
    throw std::invalid_argument("unknown open status: " + std::string(word));
}

std::string fileNameField(std::string_view name, std::size_t length) {
    std::string field(name.substr(0, length));
    field.resize(length, ' ');
    return field;
}

std::string startUp() {
    std::optional<std::string> drive = platform::currentDrive();
    if (!drive) throw Failure("Failed to get current drive");
    std::string models = readConfigurationText(*drive, "Molecules.ini");
    std::string model = readConfigurationText(*drive, "ToCalculate.ini");
    // No separator is inserted: the first text ends with its own backslash.
    std::string directory = models + model;
    if (!platform::changeDirectory(directory)) throw Failure("Error changing to processed model directory");
    return directory;
}

FreeReader openForReading(std::string_view name, std::size_t fieldLength) {
    std::optional<std::string> content = platform::readFile(trimTrailingBlanks(name));
    if (!content) throw Failure(openErrorMessage(name, fieldLength));
    return FreeReader(std::move(*content));
}

OutputFile::OutputFile(std::string_view name, std::size_t fieldLength, OpenStatus status)
    : name_(trimTrailingBlanks(name)) {
    platform::FileKind kind = platform::fileKind(name_);
    bool usable = !name_.empty() && kind != platform::FileKind::Other && platform::canWrite(name_) &&
                  !(status == OpenStatus::Old && kind == platform::FileKind::Missing);
    if (!usable || !file_.open(name_)) throw Failure(openErrorMessage(name, fieldLength));
}

OutputFile::~OutputFile() = default;

void OutputFile::write(std::string_view lines) {
    if (!file_.isOpen() || !file_.write(lines)) failed_ = true;
}

void OutputFile::close() {
    bool ok = !failed_ && file_.isOpen() && file_.commit();
    file_.abandon();
    if (!ok) throw Failure("Error writing file " + name_);
}

namespace {

// Writes Errors.txt as a whole; false when it cannot be written.
bool writeErrorsFile(const std::string& content) {
    if (!platform::canWrite(kErrorsFile)) return false;
    platform::AtomicFile file;
    return file.open(kErrorsFile) && file.write(content) && file.commit();
}

}  // namespace

void ErrorChannel::close() { finishRun(RunEnd::silent(*this, 0)); }

RunEnd RunEnd::success() { return RunEnd{}; }

RunEnd RunEnd::errorReport(std::string_view message, std::string_view logged, std::string explanation) {
    RunEnd end;
    end.report = Report::Fresh;
    end.lines = std::string(logged);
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
    end.diagnostic = lines;
    end.lines = std::move(lines);
    end.explanation = std::move(explanation);
    end.viewer = true;
    end.exitCode = 1;
    return end;
}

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
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        const std::size_t first = line.find_first_not_of(' ');
        if (first != std::string_view::npos) return trimTrailingBlanks(line.substr(first));
        at = end + 1;
    }
    return {};
}

int finishRun(const RunEnd& end, std::string_view program) {
    std::string content = end.lines;
    if (!end.explanation.empty()) {
        content += kExplanationHeader;
        content += "\r\n";
        content += end.explanation;
    }
    bool written = false;
    switch (end.report) {
        case RunEnd::Report::None:
            if (!end.diagnostic.empty()) platform::writeDiagnosticLine(end.diagnostic);
            break;
        case RunEnd::Report::Channel: {
            const bool exists = platform::fileKind(kErrorsFile) != platform::FileKind::Missing;
            if (content.empty() && exists) break;  // nothing logged: the file stays as it is
            written = writeErrorsFile(content);
            // Lines that cannot reach Errors.txt are not lost.
            if (!written && !end.diagnostic.empty()) platform::writeDiagnosticLine(end.diagnostic);
            break;
        }
        case RunEnd::Report::Fresh:
            platform::deleteOrdinaryFile(kErrorsFile);
            written = writeErrorsFile(content);
            if (!written) platform::writeDiagnosticLine(end.diagnostic);
            break;
    }
    if (written && !end.summary.empty() && !program.empty()) {
        std::string line(program);
        line += ": " + end.summary + " -- see " + platform::pathInCurrentDirectory(kErrorsFile);
        platform::writeDiagnosticLine(line);
    }
    if (end.viewer) platform::runViewer(kErrorsFile);
    if (end.stop) platform::writeConsoleLine("Stop - Program terminated.");
    return end.exitCode;
}

}  // namespace qv
