#include "common/runframe.h"

#include <stdexcept>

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
    if (reader.read({ReadItem::text(value, reader.contentSize())}) != ReadStatus::Ok)
        throw Failure("Error reading file " + file);
    value = trimTrailingBlanks(value);
    // A null value leaves nothing to name a directory with.
    if (value.empty()) throw Failure("Error reading file " + file);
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

void ErrorChannel::close() {
    bool exists = platform::fileKind(kErrorsFile) != platform::FileKind::Missing;
    if (text_.empty() && exists) return;  // nothing logged: the file stays as it is
    bool ok = false;
    if (platform::canWrite(kErrorsFile)) {
        platform::AtomicFile file;
        ok = file.open(kErrorsFile) && file.write(text_) && file.commit();
    }
    // Messages that cannot reach Errors.txt are not lost.
    if (!ok && !text_.empty()) platform::writeDiagnosticLine(text_);
}

void writeErrorReport(std::string_view message, std::string_view leading) {
    platform::deleteOrdinaryFile(kErrorsFile);
    std::string content(leading);
    FreeRecord().add(message).finishInto(content);
    bool ok = false;
    if (platform::canWrite(kErrorsFile)) {
        platform::AtomicFile file;
        ok = file.open(kErrorsFile) && file.write(content) && file.commit();
    }
    if (!ok) platform::writeDiagnosticLine(std::string(message));
    platform::runViewer(kErrorsFile);
}

int stopProgram(int exitCode) {
    platform::writeConsoleLine("Stop - Program terminated.");
    return exitCode;
}

}  // namespace qv
