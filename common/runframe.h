// Run frame shared by both programs: start-up (configuration files, model
// directory), the file opener, the error report and the stop.
// Stages report what happened by returning a value or throwing Failure with the
// exact message text; each program's main flow turns that into a RunEnd, and
// finishRun alone writes Errors.txt, starts the viewer, writes the stop line
// and gives the exit status.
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
// message that goes to Errors.txt; explanation() holds lines for people (each
// ending in a line end, may be empty) that follow the system's lines.
// hint() is the fix in a few words when one is known ("run Orvane on this
// model first"); it goes on the line on stderr.
class Failure : public std::runtime_error {
public:
    explicit Failure(const std::string& message, std::string explanation = {}, std::string hint = {})
        : std::runtime_error(message), explanation_(std::move(explanation)), hint_(std::move(hint)) {}
    const std::string& explanation() const { return explanation_; }
    const std::string& hint() const { return hint_; }

private:
    std::string explanation_;
    std::string hint_;
};

// Whether a failing run starts the viewer on its report. Skip: --no-viewer.
// QUENVALDRIX_NO_VIEWER=1 in the environment skips it as well (batches).
enum class Viewer { Show, Skip };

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

// Orvane's error channel: the lines the analysis stage logs into Errors.txt,
// and apart from them the lines for people that explain them. The main flow
// hands both on in its RunEnd; close() writes them as that does.
class ErrorChannel {
public:
    void write(std::string_view lines) { text_ += lines; }
    void explain(std::string_view lines) { explanation_ += lines; }
    const std::string& text() const { return text_; }
    const std::string& explanation() const { return explanation_; }
    bool empty() const { return text_.empty(); }
    // Replaces Errors.txt when lines were written; without lines an existing
    // file is kept and a missing one created.
    void close();

private:
    std::string text_;
    std::string explanation_;
};

// How a run ends: everything the user is told, decided by a program's main
// flow and carried out by finishRun only.
struct RunEnd {
    enum class Report {
        None,     // Errors.txt is not touched
        Channel,  // the logged lines replace Errors.txt; without lines it is kept, or created empty
        Fresh,    // the error report: a stale ordinary Errors.txt is deleted, then the lines written
    };
    Report report = Report::None;
    std::string lines;        // the system's lines of Errors.txt
    std::string explanation;  // lines for people, written after the system's lines
    // Goes to stderr when Errors.txt cannot be written; with Report::None it
    // always does (a failure that has no Errors.txt).
    std::string diagnostic;
    // The failure in one line for stderr (the first line of the message), or a
    // notice of a run that wrote its outputs but was not clean; empty: none.
    // finishRun prints it with the program and the path of Errors.txt once
    // that file is written.
    std::string summary;
    std::string hint;     // the fix, when known: follows the summary on stderr
    bool viewer = false;  // the viewer is started on Errors.txt and waited for
    bool stop = true;     // "Stop - Program terminated." on the console
    int exitCode = 0;

    // A successful run that ends with the stop line.
    static RunEnd success();
    // The error report of `message`: the lines logged so far (may be empty)
    // stay in front of it; viewer, stop, exit status 1.
    static RunEnd errorReport(std::string_view message, std::string_view logged = {}, std::string explanation = {},
                              std::string hint = {});
    // A failure whose lines were logged on the error channel: they replace
    // Errors.txt; viewer, stop, exit status 1. `headline` is the message that
    // ended the run (default: the first line of `lines` that is not empty).
    static RunEnd loggedFailure(std::string lines, std::string explanation = {}, std::string_view headline = {});
    // A failure told on stderr only (Errors.txt untouched): stop, exit status 1.
    static RunEnd withoutReport(std::string diagnostic);
    // A run that ends silently (no viewer, no stop line) with `exitCode`: the
    // channel's lines replace Errors.txt; without lines it is kept, or
    // created empty.
    static RunEnd silent(const ErrorChannel& errors, int exitCode);
};

// Carries out a RunEnd of `program` and returns the exit status for the
// program's main. Errors.txt holds the system's lines, then, when there is an
// explanation, kExplanationHeader and the lines for people. With a summary and
// Errors.txt written, one line goes to stderr:
// "<program>: <summary> -- see <full path of Errors.txt>", with "; <hint>"
// after the summary when the end has a hint. An Errors.txt that cannot be written in the current directory (read-only,
// hidden, a directory of that name, a folder that takes no new files) is
// written to the temporary folder instead, and a line on stderr says so and
// why. The viewer is started only on a file this run wrote, and not at all
// with Viewer::Skip or QUENVALDRIX_NO_VIEWER=1.
int finishRun(const RunEnd& end, std::string_view program = {}, Viewer viewer = Viewer::Show);

// The first line of `lines` that is not empty, without its leading and
// trailing blanks.
std::string firstLine(std::string_view lines);

// Runs a program body with floating-point traps enabled and the file-size
// signal ignored (a write beyond the limit then fails and is reported). The
// body returns how the run ends; a Failure escaping it becomes the error
// report, and memory that cannot be had ends the run without Errors.txt (one
// line on stderr, the stop, exit status 1). Returns the exit status.
template <class Body>
int runProgram(std::string_view program, Body&& body, Viewer viewer = Viewer::Show) {
    platform::ignoreFileSizeSignal();
    platform::enableFloatingPointTraps();
    RunEnd end;
    try {
        end = body();
    } catch (const Failure& failure) {
        end = RunEnd::errorReport(failure.what(), {}, failure.explanation(), failure.hint());
    } catch (const std::bad_alloc&) {
        end = RunEnd::withoutReport("Not enough memory for the model arrays");
    }
    return finishRun(end, program, viewer);
}

}  // namespace qv
