// Run frame shared by both programs: start-up (configuration files, model
// directory), the file opener, the error report and the stop.
// Stages report failures by throwing Failure with the exact message text; only
// a program's main turns it into the error report and ends the process.
#pragma once
#include <cstddef>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>

#include "common/platform.h"
#include "common/textrec.h"

namespace qv {

// A failure that ends the run through the error report. what() is the exact
// message that goes to Errors.txt.
class Failure : public std::runtime_error {
public:
    explicit Failure(const std::string& message) : std::runtime_error(message) {}
};

// Lengths of the file-name field.
inline constexpr std::size_t kMainFieldLength = 140;   // Orvane's main flow
inline constexpr std::size_t kStageFieldLength = 40;   // Orvane's analysis stage, Telmark

// Open status words, compared without regard to case or trailing blanks:
// "OLD"/"Old    " (must exist), "Unknown "/"UNKNOWN"/no word (created if missing).
enum class OpenStatus { Old, Unknown };
OpenStatus parseOpenStatus(std::string_view word);

// `name` blank-padded (or cut) to `length` characters.
std::string fileNameField(std::string_view name, std::size_t length);

// One configuration file's text value, whole and without its trailing blanks:
// `file` ("Molecules.ini", "ToCalculate.ini") in the configuration directory
// of `drive`. Throws Failure("Error opening file " + file) when it cannot be
// opened, Failure("Error reading file " + file) when it holds no value.
std::string readConfigurationText(const std::string& drive, const std::string& file);

// Start-up: reads Molecules.ini and ToCalculate.ini from the configuration
// directory of the current drive and changes to the model directory.
// Throws Failure with the frame's messages. Returns the model directory.
std::string startUp();

// File opener for reading: the named file (status "Old    ") read whole into
// a free-form reader. Throws Failure("Error opening file " + field).
FreeReader openForReading(std::string_view name, std::size_t fieldLength);

// An output file opened through the file opener. Text is streamed into a
// temporary file that replaces the named file at close.
class OutputFile {
public:
    // Throws Failure("Error opening file " + field) when the file cannot be
    // opened with `status` (Old: it must exist) or is not an ordinary writable
    // file (a directory, a symbolic link, read-only).
    OutputFile(std::string_view name, std::size_t fieldLength, OpenStatus status);
    OutputFile(OutputFile&&) noexcept = default;
    ~OutputFile();  // an output never closed is abandoned: the old file stays

    void write(std::string_view lines);
    // Commits the file. Throws Failure("Error writing file " + name) when any
    // write or the commit failed.
    void close();
    const std::string& name() const { return name_; }

private:
    std::string name_;
    platform::AtomicFile file_;
    bool failed_ = false;
};

// Orvane's error channel: Errors.txt open for the analysis stage. Lines are
// collected and, at close, replace the file when any were written; without
// lines an existing file is kept and a missing one created.
class ErrorChannel {
public:
    void write(std::string_view lines) { text_ += lines; }
    const std::string& text() const { return text_; }
    bool empty() const { return text_.empty(); }
    void close();

private:
    std::string text_;
};

// The error report, steps before the stop: deletes a stale ordinary Errors.txt,
// writes `leading` (lines already logged in this run, may be empty) and the
// message as one free-form record, then starts the viewer and waits.
void writeErrorReport(std::string_view message, std::string_view leading = {});

// The stop: writes "Stop - Program terminated." and returns the exit code the
// program's main must return (0 for success, 1 for a failure).
int stopProgram(int exitCode);

// Runs a program body with floating-point traps enabled and the file-size
// signal ignored (a write beyond the limit then fails and is reported); a
// Failure escaping it becomes the error report and the stop with exit code 1.
// Memory that cannot be had ends the run without the error report (Errors.txt
// is not written): one line on stderr, then the stop with exit code 1. The
// body returns its exit code.
template <class Body>
int runProgram(Body&& body) {
    platform::ignoreFileSizeSignal();
    platform::enableFloatingPointTraps();
    try {
        return body();
    } catch (const Failure& failure) {
        writeErrorReport(failure.what());
        return stopProgram(1);
    } catch (const std::bad_alloc&) {
        platform::writeDiagnosticLine("Not enough memory for the model arrays");
        return stopProgram(1);
    }
}

}  // namespace qv
