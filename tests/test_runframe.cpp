// Run frame: open status, file opener, output files, error channel, path
// translation; whole start-up runs of a small program on the frame.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/runframe.h"
#include "tests/support/errors_file.h"
#include "tests/support/program_runner.h"
#include "tests/support/test_env.h"

using namespace qv;
using qv::test::setEnvironment;
using qv::test::unsetEnvironment;
using qv::test::ProgramRunner;
using qv::test::RunResult;

namespace {

// The exact stdout line, CR LF included, that the whole-run tests compare against. Successful runs
// and reported failures both end with it, while the floating-point fault test expects stdout to
// stay empty.
const std::string kStop = "Stop - Program terminated.\r\n";

// Replaces the permission bits with read bits for owner, group and others, so every write and
// execute bit is cleared. The tests use it to make a file that the program must refuse to replace.
void makeReadOnly(const std::string& path) {
    std::filesystem::permissions(qv::test::fsPath(path),
                                 std::filesystem::perms::owner_read | std::filesystem::perms::group_read |
                                     std::filesystem::perms::others_read);
}

#ifdef _WIN32
// Sets the file's attribute word to the one attribute given, passing the path in wide-character
// form obtained from fsPath.
void setAttribute(const std::string& path, DWORD attribute) {
    SetFileAttributesW(qv::test::fsPath(path).wstring().c_str(), attribute);
}

// Skip reason shared by the two tests that depend on the POSIX file-size limit.
constexpr const char* kNoFileSizeLimit = "needs a file-size limit (RLIMIT_FSIZE), which Windows does not have";
#endif

// Expected Errors.txt content for a single message: one FreeRecord holding only that text. It is
// compared with what the program wrote after systemLines has been applied.
std::string freeLine(const std::string& message) { return FreeRecord().add(message).finish(); }

// Runs a test body with the working directory and QUENVALDRIX_DRIVE set to a
// fresh drive root, restoring both afterwards.
class InDrive : public ::testing::Test {
protected:
    // Both values are saved before anything changes so TearDown can restore them. After this, "C:"
    // and relative names used in a test body resolve against runner.root().
    void SetUp() override {
        saved_ = std::filesystem::current_path();
        savedDrive_ = qv::test::getEnvironment("QUENVALDRIX_DRIVE");
        setEnvironment("QUENVALDRIX_DRIVE", runner.root());
        std::filesystem::current_path(qv::test::fsPath(runner.root()));
    }
    // The working directory is restored first, then the variable. An originally unset
    // QUENVALDRIX_DRIVE is unset again rather than set empty, so the next test sees the
    // environment exactly as it was.
    void TearDown() override {
        std::filesystem::current_path(saved_);
        if (savedDrive_) setEnvironment("QUENVALDRIX_DRIVE", *savedDrive_);
        else unsetEnvironment("QUENVALDRIX_DRIVE");
    }
    // Runs the action and returns the what() text of a Failure it throws; any other exception
    // passes through. A normal return yields the marker "<no failure>", so a mismatch prints
    // readably in EXPECT_EQ.
    std::string failureOf(const std::function<void()>& action) {
        try {
            action();
        } catch (const Failure& failure) {
            return failure.what();
        }
        return "<no failure>";
    }
    // As a member it is constructed before SetUp runs, so root() is available when SetUp points
    // the environment and working directory at it.
    ProgramRunner runner;

private:
    std::filesystem::path saved_;
    std::optional<std::string> savedDrive_;
};

TEST(OpenStatus, WordsWithoutRegardToCaseOrTrailingBlanks) {
    // Case is ignored and trailing blanks are dropped, so "Old    " still gives Old.
    for (const char* word : {"OLD", "Old    ", "old"}) EXPECT_EQ(parseOpenStatus(word), OpenStatus::Old) << word;
    // An empty word counts as Unknown, like any spelling of UNKNOWN.
    for (const char* word : {"Unknown ", "UNKNOWN", ""}) EXPECT_EQ(parseOpenStatus(word), OpenStatus::Unknown) << word;
    // Any other word, such as NEW, is rejected with std::invalid_argument.
    EXPECT_THROW(parseOpenStatus("NEW"), std::invalid_argument);
}

TEST(FileNameField, PaddedOrCut) {
    // Worked width: "Symmetry.txt" has 12 characters, so 28 blanks bring it to 40. A name longer
    // than the width is cut instead, as "abcdef" to "abc".
    EXPECT_EQ(fileNameField("Symmetry.txt", 40), "Symmetry.txt" + std::string(28, ' '));
    EXPECT_EQ(fileNameField("abcdef", 3), "abc");
}

TEST(Label, FirstCharacterInTheLowestAddressedByte) {
    unsigned char bytes[4];
    Label abcd = makeLabel("ABCD");
    // Copying the cell's bytes out shows the in-memory order: "A" must sit at the lowest address
    // whatever the host byte order.
    std::memcpy(bytes, &abcd.cell, 4);
    EXPECT_EQ(std::string(bytes, bytes + 4), "ABCD");
    Label fromBytes;
    // The reverse direction: bytes written straight into the cell read back through Char4 and
    // compare equal to the label that makeLabel builds.
    std::memcpy(&fromBytes.cell, "wxyz", 4);
    EXPECT_EQ(Char4(fromBytes), "wxyz");
    EXPECT_EQ(fromBytes, makeLabel("wxyz"));
    // Shorter texts are blank-padded, longer ones cut.
    Label c2 = makeLabel("C2");
    std::memcpy(bytes, &c2.cell, 4);
    EXPECT_EQ(std::string(bytes, bytes + 4), "C2  ");
    // "ABCDE" is cut to four characters and so equals the label of "ABCD".
    EXPECT_EQ(makeLabel("ABCDE"), abcd);
    // A default-constructed Label reads as four blanks.
    EXPECT_EQ(Char4(Label{}), "    ");
}

TEST_F(InDrive, ConfigurationTextsAreNeverCut) {
    // A value of over 10000 characters checks that no fixed-width field truncates the
    // configuration text.
    const std::string longName = "C:\\" + std::string(10000, 'm') + "\\";
    // Three layouts of the same value: quoted with CR LF; unquoted with trailing blanks and a bare
    // LF; and preceded by blank lines and an indent, with no line end at all. Each must yield the
    // bare path.
    const std::string cases[] = {"'" + longName + "'\r\n", longName + "   \n", "\n\n  " + longName};
    for (const std::string& content : cases) {
        runner.writeMolecules(content);
        EXPECT_EQ(readConfigurationText("C:", "Molecules.ini"), longName);
    }
    runner.writeToCalculate("'a b''c'");
    // Inside quotes the blank is kept and a doubled quote stands for one, so 'a b''c' reads as a
    // b'c.
    EXPECT_EQ(readConfigurationText("C:", "ToCalculate.ini"), "a b'c");
}

TEST_F(InDrive, PathTranslation) {
    const std::string& root = runner.root();
    struct Case {
        std::string path, expected;
    };
#ifdef _WIN32
    // The drive root is remapped only while QUENVALDRIX_DRIVE is set; a
    // network path is never a drive root.
    const Case cases[] = {
        {"C:\\Quenvaldrix\\Config\\Molecules.ini", root + "\\Quenvaldrix\\Config\\Molecules.ini"},
        {"d:\\models\\", root + "\\models\\"},
        {"\\models\\CH4", root + "\\models\\CH4"},
        {"C:", root},
        {"\\\\server\\share\\m", "\\\\server\\share\\m"},
        {"InfTable.txt", "InfTable.txt"},
        {"sub\\file.txt", "sub\\file.txt"},
    };
    // Any drive letter in either case, and a rooted path without a drive, map under the drive
    // root. A network path and relative names come back unchanged.
    for (const Case& c : cases) EXPECT_EQ(platform::translatePath(c.path), c.expected) << c.path;
    // Each entry selects one state: the empty string sets the variable empty, and nullptr unsets
    // it. With either state, drive paths and rooted paths are left as given.
    const char* const unsetOrEmpty[] = {"", nullptr};
    for (const char* drive : unsetOrEmpty) {
        if (drive) setEnvironment("QUENVALDRIX_DRIVE", drive);
        else unsetEnvironment("QUENVALDRIX_DRIVE");
        EXPECT_EQ(platform::translatePath("C:\\Users\\a\\b"), "C:\\Users\\a\\b");
        EXPECT_EQ(platform::translatePath("\\a"), "\\a");
    }
    // The drive is the real one of the current directory.
    EXPECT_EQ(platform::currentDrive(), root.substr(0, 2));
#else
    // On POSIX, any drive letter and any drive-less rooted path map under the drive root, with
    // backslashes turned into slashes. An absolute POSIX path stays as it is, and a relative name
    // keeps its place but gets slashes.
    const Case cases[] = {
        {"C:\\Quenvaldrix\\Config\\Molecules.ini", root + "/Quenvaldrix/Config/Molecules.ini"},
        {"d:\\models\\", root + "/models/"},
        {"\\models\\CH4", root + "/models/CH4"},
        {"C:", root},
        {"/usr/x", "/usr/x"},
        {"InfTable.txt", "InfTable.txt"},
        {"sub\\file.txt", "sub/file.txt"},
    };
    for (const Case& c : cases) EXPECT_EQ(platform::translatePath(c.path), c.expected) << c.path;
    setEnvironment("QUENVALDRIX_DRIVE", "");
    // With the variable set but empty, the drive prefix is dropped and nothing is put in front, so
    // C:\a\b becomes /a/b.
    EXPECT_EQ(platform::translatePath("C:\\a\\b"), "/a/b");
    unsetEnvironment("QUENVALDRIX_DRIVE");
    // With the variable unset, a rooted path only has its separators turned, so \a becomes /a.
    EXPECT_EQ(platform::translatePath("\\a"), "/a");
    // Without real drives, the current drive is reported as C:.
    EXPECT_EQ(platform::currentDrive(), std::optional<std::string>("C:"));
#endif
}

TEST_F(InDrive, OpenForReadingNeedsAnExistingRegularFile) {
    runner.writeFile("Data.txt", "1 2\n");
    std::int32_t a = 0, b = 0;
    // The name carries trailing blanks, as a fixed-width field would, and still opens Data.txt.
    // The reader then yields both integers.
    FreeReader reader = openForReading("Data.txt    ", kStageFieldLength);
    EXPECT_EQ(reader.read({ReadItem::of(a), ReadItem::of(b)}), ReadStatus::Ok);
    EXPECT_EQ(b, 2);
    runner.makeDirectory("Dir.txt");
    // A missing name and a directory fail alike. The message pads the name to the width passed to
    // openForReading.
    for (const char* name : {"Missing.txt", "Dir.txt"}) {
        EXPECT_EQ(failureOf([&] { openForReading(name, kMainFieldLength); }),
                  "Error opening file " + fileNameField(name, kMainFieldLength));
    }
    // Worked length: "Error opening file " is 19 characters, so a total of 159 means
    // kMainFieldLength is 140. The multi-line report test below relies on this 159.
    EXPECT_EQ(("Error opening file " + fileNameField("x", kMainFieldLength)).size(), 159u);
}

TEST_F(InDrive, OutputFileRefusesWhatItMustNotWrite) {
    runner.makeDirectory("Dir.txt");
    runner.writeFile("ReadOnly.txt", "keep\n");
    makeReadOnly(runner.path("ReadOnly.txt"));
    runner.writeFile("Target.txt", "target\n");
    struct Case {
        const char* name;
        OpenStatus status;
    };
    // Each case must fail at construction: a missing file under Old, and under Unknown a directory
    // and a read-only file. Below, a symbolic link (POSIX) or a hidden and a system file (Windows)
    // are added.
    std::vector<Case> cases = {Case{"Missing.txt", OpenStatus::Old}, Case{"Dir.txt", OpenStatus::Unknown},
                               Case{"ReadOnly.txt", OpenStatus::Unknown}};
#ifdef _WIN32
    // Hidden and system files are not ours to replace either.
    for (const char* name : {"Hidden.txt", "System.txt"}) {
        runner.writeFile(name, "keep\n");
        // The first letter picks the attribute: Hidden.txt becomes hidden and System.txt becomes
        // system.
        setAttribute(runner.path(name), name[0] == 'H' ? FILE_ATTRIBUTE_HIDDEN : FILE_ATTRIBUTE_SYSTEM);
        cases.push_back(Case{name, OpenStatus::Unknown});
    }
#else
    // The link points to a writable file, so its refusal does not come from the target's
    // permissions. Target.txt is checked unchanged afterwards.
    std::filesystem::create_symlink(runner.path("Target.txt"), runner.path("Link.txt"));
    cases.push_back(Case{"Link.txt", OpenStatus::Unknown});
#endif
    for (const Case& c : cases) {
        // The error text pads the name to the width given to the constructor, here
        // kStageFieldLength.
        EXPECT_EQ(failureOf([&] { OutputFile file(c.name, kStageFieldLength, c.status); }),
                  "Error opening file " + fileNameField(c.name, kStageFieldLength))
            << c.name;
    }
    // The refused files keep their content, and the missing file is not created as a side effect.
    EXPECT_EQ(runner.readFile("ReadOnly.txt"), "keep\n");
    EXPECT_EQ(runner.readFile("Target.txt"), "target\n");
    EXPECT_FALSE(runner.exists("Missing.txt"));
}

TEST_F(InDrive, OutputFileReplacesAtCloseOnly) {
    runner.writeFile("Out.txt", "old content that is longer\r\n");
    {
        OutputFile file("Out.txt", kStageFieldLength, OpenStatus::Old);
        file.write("new\r\n");
        // Until close, the writes are not visible in Out.txt: the old, longer content is still
        // what a reader sees.
        EXPECT_EQ(runner.readFile("Out.txt"), "old content that is longer\r\n");
        file.close();
    }
    // The file now holds exactly the new text, with none of the longer old content left past it.
    EXPECT_EQ(runner.readFile("Out.txt"), "new\r\n");
    {
        // Destroyed without close, the file leaves the previous content in place.
        OutputFile file("Out.txt", kStageFieldLength, OpenStatus::Unknown);
        file.write("abandoned\r\n");
    }  // never closed: the old file stays
    EXPECT_EQ(runner.readFile("Out.txt"), "new\r\n");
    {
        // Closing without writing creates an empty file.
        OutputFile file("Fresh.txt", kStageFieldLength, OpenStatus::Unknown);
        file.close();
    }
    EXPECT_EQ(runner.readFile("Fresh.txt"), "");
    // The sorted listing holds only the two outputs and the runner's Quenvaldrix directory. So no
    // temporary file survives either the completed or the abandoned write.
    EXPECT_EQ(runner.listDirectory(""), (std::vector<std::string>{"Fresh.txt", "Out.txt", "Quenvaldrix"}));
}

TEST_F(InDrive, ErrorChannelKeepsCreatesOrReplaces) {
    {
        // With no Errors.txt present, closing an unwritten channel creates an empty one.
        ErrorChannel channel;
        channel.close();
    }
    EXPECT_EQ(runner.readFile("Errors.txt"), "");
    runner.writeFile("Errors.txt", "earlier\r\n");
    // With an existing file and nothing written, close keeps the old content.
    ErrorChannel().close();
    EXPECT_EQ(runner.readFile("Errors.txt"), "earlier\r\n");
    // Once something is written, close replaces the file entirely.
    ErrorChannel channel;
    channel.write("now\r\n");
    channel.close();
    EXPECT_EQ(runner.readFile("Errors.txt"), "now\r\n");
}

// ------------------------------------------------------------------ whole runs

struct StartupFailure {
    // Case name, used both as the gtest parameter name and by PrintTo.
    const char* name;
    // Prepares the drive for the failure. Most cases start from goodModel and then damage one
    // part.
    std::function<void(ProgramRunner&)> setup;
    // The failure message expected both in Errors.txt and in the stderr summary.
    std::string message;
    // The program to run. Two cases override it with one of the real programs.
    const char* program = QV_FRAME_PROBE_PATH;
};

// One model, Models/CH4, with an InfTable.txt, and the configuration pointing at it. On its own
// this setup lets the probe start up successfully.
void goodModel(ProgramRunner& r) {
    r.makeModel("Models/CH4", {{"InfTable.txt", "5 1\r\n"}});
    r.configure("Models", "CH4");
}

// Makes gtest print the case name, instead of raw bytes, when a parameter appears in a failure.
void PrintTo(const StartupFailure& c, std::ostream* os) { *os << c.name; }

class StartupFailures : public ::testing::TestWithParam<StartupFailure> {};

TEST_P(StartupFailures, ReportInTheStartDirectory) {
    ProgramRunner runner;
    runner.makeDirectory("Start");
    // The program starts in Start, so a failure before the model directory is reached is reported
    // there.
    GetParam().setup(runner);
    RunResult result = runner.run(GetParam().program, "Start");
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.out, kStop);
    // One line: the summary, where known "; " and the fix, then the path.
    const std::string line = qv::test::summaryLine(GetParam().program, GetParam().message, runner.path("Start"));
    // The summary line is checked in two halves around " -- see ". Stderr must begin with the part
    // before it and end with the part from it on, which leaves room for any text between them.
    const std::size_t see = line.find(" -- see ");
    EXPECT_EQ(result.err.rfind(line.substr(0, see), 0), 0u) << result.err;
    EXPECT_TRUE(result.err.ends_with(line.substr(see))) << result.err;
    // Exactly one newline, so the whole report is a single line.
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_EQ(qv::test::systemLines(runner.readFile("Start/Errors.txt").value_or("")), freeLine(GetParam().message));
    // The viewer is started once, in Start, on Errors.txt.
    ASSERT_EQ(result.viewerCalls.size(), 1u);
    EXPECT_EQ(result.viewerCalls[0].directory, runner.path("Start"));
    EXPECT_EQ(result.viewerCalls[0].arguments, "Errors.txt");
    // Nothing else written anywhere.
    EXPECT_EQ(runner.listDirectory("Start"), std::vector<std::string>{"Errors.txt"});
    // Not every setup creates Models/CH4. Where it exists, its only file must still be
    // InfTable.txt.
    if (runner.exists("Models/CH4")) {
        EXPECT_EQ(runner.listDirectory("Models/CH4"), std::vector<std::string>{"InfTable.txt"});
    }
}

// Test names come from each case's name field, so a case shows up as
// Cases/StartupFailures.ReportInTheStartDirectory/<name>.
INSTANTIATE_TEST_SUITE_P(
    Cases, StartupFailures,
    ::testing::Values(
        StartupFailure{"molecules_missing",
                       [](ProgramRunner& r) {
                           goodModel(r);
                           // The configuration file is absent, so opening it fails.
                           r.removeConfiguration("Molecules.ini");
                       },
                       "Error opening file Molecules.ini"},
        StartupFailure{"molecules_is_a_directory",
                       [](ProgramRunner& r) {
                           goodModel(r);
                           r.removeConfiguration("Molecules.ini");
                           // A directory in place of the file is an open failure too, not a read
                           // failure.
                           r.makeDirectory("Quenvaldrix/Config/Molecules.ini");
                       },
                       "Error opening file Molecules.ini"},
        StartupFailure{"molecules_empty",
                       [](ProgramRunner& r) {
                           goodModel(r);
                           // An empty file opens but has no value to read.
                           r.writeMolecules("");
                       },
                       "Error reading file Molecules.ini"},
        StartupFailure{"molecules_blanks_only",
                       [](ProgramRunner& r) {
                           goodModel(r);
                           // Blanks and line ends alone give no value either.
                           r.writeMolecules("     \r\n\r\n");
                       },
                       "Error reading file Molecules.ini"},
        StartupFailure{"molecules_null_value",
                       [](ProgramRunner& r) {
                           goodModel(r);
                           // A lone comma is a null value, and it is reported like a missing one.
                           r.writeMolecules(",\r\n");
                       },
                       "Error reading file Molecules.ini"},
        StartupFailure{"tocalculate_missing",
                       [](ProgramRunner& r) {
                           goodModel(r);
                           r.removeConfiguration("ToCalculate.ini");
                       },
                       "Error opening file ToCalculate.ini"},
        StartupFailure{"tocalculate_is_a_directory",
                       [](ProgramRunner& r) {
                           goodModel(r);
                           r.removeConfiguration("ToCalculate.ini");
                           r.makeDirectory("Quenvaldrix/Config/ToCalculate.ini");
                       },
                       "Error opening file ToCalculate.ini"},
        StartupFailure{"molecules_unterminated_quote",
                       [](ProgramRunner& r) {
                           goodModel(r);
                           // A quote is opened but never closed before the line end.
                           r.writeMolecules("'C:\\Models\\\r\n");
                       },
                       "Error reading file Molecules.ini"},
        StartupFailure{"molecules_unquoted_slash_first",
                       [](ProgramRunner& r) {
                           goodModel(r);
                           // Unquoted, a value that starts with a slash cannot be read.
                           r.writeMolecules("/Models/\r\n");
                       },
                       "Error reading file Molecules.ini"},
        StartupFailure{"tocalculate_text_after_closing_quote",
                       [](ProgramRunner& r) {
                           goodModel(r);
                           // Any character right after the closing quote makes the value
                           // unreadable.
                           r.writeToCalculate("'CH4'x\r\n");
                       },
                       "Error reading file ToCalculate.ini"},
        StartupFailure{"tocalculate_empty",
                       [](ProgramRunner& r) {
                           goodModel(r);
                           r.writeToCalculate("");
                       },
                       "Error reading file ToCalculate.ini"},
        StartupFailure{"tocalculate_blanks_only",
                       [](ProgramRunner& r) {
                           goodModel(r);
                           r.writeToCalculate("   \n");
                       },
                       "Error reading file ToCalculate.ini"},
        StartupFailure{"model_directory_missing",
                       [](ProgramRunner& r) {
                           goodModel(r);
                           // The configuration reads cleanly but names a model directory that does
                           // not exist, so the failure moves to the change of directory.
                           r.writeToCalculate("NoSuchModel\r\n");
                       },
                       "Error changing to processed model directory"},
        StartupFailure{"no_trailing_separator",
                       [](ProgramRunner& r) {
                           goodModel(r);
                           // Without the closing backslash, the model directory is not found.
                           r.writeMolecules("'C:\\Models'\r\n");
                       },
                       "Error changing to processed model directory"},
        StartupFailure{"blank_in_unquoted_value",
                       [](ProgramRunner& r) {
                           r.makeModel("My Models/CH4", {{"InfTable.txt", "5 1\r\n"}});
                           // Unquoted, the value does not reach the directory whose name has a
                           // blank. The quoted form succeeds in
                           // FrameRun.StartUpChangesToTheModelDirectory.
                           r.writeMolecules("C:\\My Models\\\r\n");
                           r.writeToCalculate("CH4\r\n");
                       },
                       "Error changing to processed model directory"},
        StartupFailure{"model_is_a_file",
                       [](ProgramRunner& r) {
                           goodModel(r);
                           // A plain file named as the model cannot be changed into.
                           r.writeFile("Models/Flat", "x");
                           r.writeToCalculate("Flat\r\n");
                       },
                       "Error changing to processed model directory"},
        // Taken whole, the value names a path too long for the system.
        // (Windows folds a run of separators into one: there a name of 5000
        // characters is too long.)
        StartupFailure{"overlong_value",
                       [](ProgramRunner& r) {
                           goodModel(r);
#ifdef _WIN32
                           r.writeMolecules("'C:\\Models\\" + std::string(5000, 'x') + "\\'\r\n");
#else
                           // Here 5000 backslashes, each translated into a slash, make the path
                           // itself over 5000 characters long.
                           r.writeMolecules("'C:\\Models\\" + std::string(5000, '\\') + "'\r\n");
#endif
                       },
                       "Error changing to processed model directory"},
        StartupFailure{"orvane_molecules_missing",
                       [](ProgramRunner& r) {
                           goodModel(r);
                           // The same start-up failure, reported by a real program rather than the
                           // probe.
                           r.removeConfiguration("Molecules.ini");
                       },
                       "Error opening file Molecules.ini", QV_ORVANE_PATH},
        StartupFailure{"telmark_model_directory_missing",
                       [](ProgramRunner& r) {
                           goodModel(r);
                           // A quoted model name that names no directory, checked in the other
                           // real program.
                           r.writeToCalculate("'NoSuchModel'\r\n");
                       },
                       "Error changing to processed model directory", QV_TELMARK_PATH}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FrameRun, StartUpChangesToTheModelDirectory) {
    struct Case {
        std::string molecules, model, directory;
    };
    // Longer than forty characters, as is the model name used with it below.
    const std::string longDir = "Models/A directory name well beyond forty characters";
    // The cases cover single and double quotes, a quoted model name, a path without a drive
    // letter, and a blank inside a quoted path. Each must reach the model directory.
    const Case cases[] = {
        {"'C:\\Models\\'", "CH4", "Models/CH4"},
        {"C:\\Models\\", "'CH4'", "Models/CH4"},
        {"\"C:\\My Models\\\"", "CH4", "My Models/CH4"},
        {"\\Models\\", "CH4", "Models/CH4"},
        {"'C:\\" + std::string("Models\\A directory name well beyond forty characters\\") + "'",
         "Model_with_a_rather_long_name_too", longDir + "/Model_with_a_rather_long_name_too"},
    };
    for (const Case& c : cases) {
        ProgramRunner runner;
        runner.makeDirectory("Start");
        runner.makeModel(c.directory, {{"InfTable.txt", "5 1\r\n"}});
        runner.writeMolecules(c.molecules + "\r\n");
        // The model line ends with a bare LF, to check that it ends the value as well.
        runner.writeToCalculate(c.model + "\n");
        RunResult result = runner.run(QV_FRAME_PROBE_PATH, "Start");
        EXPECT_EQ(result.exitCode, 0) << c.directory << result.err;
        EXPECT_EQ(result.out, kStop);
        EXPECT_TRUE(result.viewerCalls.empty());
        // Probe.txt in the model directory must contain that directory's full path ending a line,
        // which shows the change of directory took place.
        auto probe = runner.readFile(c.directory + "/Probe.txt");
        ASSERT_TRUE(probe) << c.directory;
        EXPECT_NE(probe->find(runner.path(c.directory) + "\r\n"), std::string::npos) << *probe;
        // Start is left empty: a successful run writes nothing where it started.
        EXPECT_EQ(runner.listDirectory("Start"), std::vector<std::string>{});
    }
}

TEST(FrameRun, OpenFailureAfterStartUpIsReportedInTheModelDirectory) {
    ProgramRunner runner;
    runner.makeDirectory("Start");
    goodModel(runner);
    // After a normal start-up, the probe is asked to read a file that does not exist.
    RunResult result = runner.run(QV_FRAME_PROBE_PATH, "Start", {"read", "Missing.txt"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.out, kStop);
    // 159 characters: three lines, the second and third of blanks only.
    std::string message = "Error opening file " + fileNameField("Missing.txt", kMainFieldLength);
    // Worked split: the 159-character message is written as lines of at most 79 characters, each
    // led by a blank. They hold characters 0 to 78, then 79 to 157 (all blanks, since the text
    // ends at character 30), then the single last blank.
    std::string expected = " " + message.substr(0, 79) + "\r\n " + std::string(79, ' ') + "\r\n  \r\n";
    // Errors.txt goes to the model directory, which is current at the time of the failure, not to
    // Start.
    EXPECT_EQ(runner.readFile("Models/CH4/Errors.txt"), expected);
    ASSERT_EQ(result.viewerCalls.size(), 1u);
    EXPECT_EQ(result.viewerCalls[0].directory, runner.path("Models/CH4"));
    EXPECT_EQ(result.viewerCalls[0].arguments, "Errors.txt");
    EXPECT_EQ(runner.listDirectory("Start"), std::vector<std::string>{});
}

TEST(FrameRun, StaleErrorsFileIsReplaced) {
    ProgramRunner runner;
    runner.makeDirectory("Start");
    goodModel(runner);
    runner.removeConfiguration("ToCalculate.ini");
    // A stale report of several lines must be replaced whole, not appended to or merged.
    runner.writeFile("Start/Errors.txt", " an old message\r\n more of it\r\n");
    RunResult result = runner.run(QV_FRAME_PROBE_PATH, "Start");
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(qv::test::systemLines(runner.readFile("Start/Errors.txt").value_or("")),
              freeLine("Error opening file ToCalculate.ini"));
}

// A directory, a read-only file and (on Windows) a hidden or system file
// named Errors.txt are left alone; the message goes to stderr.
TEST(FrameRun, UnwritableErrorsFileStillFailsWithTheMessageOnStderr) {
    std::vector<std::string> kinds = {"directory", "read-only"};
#ifdef _WIN32
    kinds.insert(kinds.end(), {"hidden", "system"});
#endif
    for (const std::string& kind : kinds) {
        // Each failure is marked with the kind of unwritable Errors.txt being tested.
        SCOPED_TRACE(kind);
        ProgramRunner runner;
        runner.makeDirectory("Start");
        goodModel(runner);
        runner.removeConfiguration("Molecules.ini");
        const std::string errors = runner.path("Start/Errors.txt");
        if (kind == "directory") {
            runner.makeDirectory("Start/Errors.txt");
        } else {
            runner.writeFile("Start/Errors.txt", kind + "\r\n");
            if (kind == "read-only") makeReadOnly(errors);
#ifdef _WIN32
            if (kind != "read-only") setAttribute(errors, kind == "hidden" ? FILE_ATTRIBUTE_HIDDEN : FILE_ATTRIBUTE_SYSTEM);
#endif
        }
        RunResult result = runner.run(QV_FRAME_PROBE_PATH, "Start");
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.out, kStop);
        // The message still reaches stderr even though Errors.txt could not be written.
        EXPECT_NE(result.err.find("Error opening file Molecules.ini"), std::string::npos) << result.err;
        // A directory has no content to compare. The other kinds must keep their one line
        // untouched.
        if (kind != "directory") {
            EXPECT_EQ(runner.readFile("Start/Errors.txt"), kind + "\r\n");
        }
        // No other file appears in Start in place of Errors.txt.
        EXPECT_EQ(runner.listDirectory("Start"), std::vector<std::string>{"Errors.txt"});
    }
}

TEST(FrameRun, ViewerIsNeverTakenFromTheCurrentDirectory) {
    ProgramRunner runner;
    runner.makeDirectory("Start");
    goodModel(runner);
    // A planted viewer in the model and start directories, an empty and a
    // relative PATH entry before the real one. On Windows the planted
    // viewer is a copy of the stub (Windows looks in the program's and the
    // current directory first when it searches itself).
    for (const char* dir : {"Models/CH4", "Start"}) {
        const std::string planted = runner.path(std::string(dir) + "/Notepad.exe");
#ifdef _WIN32
        std::filesystem::copy_file(qv::test::fsPath(QV_STUB_VIEWER_PATH), qv::test::fsPath(planted));
#else
        // On POSIX, the planted viewer is a script that leaves a marker file in its current
        // directory if it is ever run.
        runner.writeFile(std::string(dir) + "/Notepad.exe", "#!/bin/sh\ntouch planted-viewer-ran\n");
        // owner_all makes the script executable by its owner and clears the group and other bits.
        std::filesystem::permissions(planted, std::filesystem::perms::owner_all);
#endif
    }
    const std::string sep(1, qv::test::kPathListSeparator);
    // With ':' as separator, this prepends ":.:Models/CH4:": an empty entry, the current directory
    // and a relative directory. Each of these resolves against the current directory, where a
    // viewer is planted.
    runner.prependPath(sep + "." + sep + "Models" + (sep == ":" ? "/" : "\\") + "CH4" + sep);
    RunResult result = runner.run(QV_FRAME_PROBE_PATH, "Start", {"read", "Missing.txt"});
    EXPECT_EQ(result.exitCode, 1);
    // Neither marker exists, so neither planted viewer ran.
    EXPECT_FALSE(runner.exists("Models/CH4/planted-viewer-ran"));
    EXPECT_FALSE(runner.exists("Start/planted-viewer-ran"));
    ASSERT_EQ(result.viewerCalls.size(), 1u);  // the stub on PATH
    EXPECT_EQ(result.viewerCalls[0].directory, runner.path("Models/CH4"));
    // The program that ran lies outside the drive root, which rules out every planted copy.
    EXPECT_EQ(result.viewerCalls[0].program.rfind(runner.root(), 0), std::string::npos)
        << result.viewerCalls[0].program;
}

TEST(FrameRun, NoCurrentDirectory) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows cannot remove a process's current directory";
#endif
    ProgramRunner runner;
    runner.makeDirectory("Start");
    goodModel(runner);
    // The start directory is removed, so the probe starts with no current directory.
    runner.removeStartDirectory(true);
    RunResult result = runner.run(QV_FRAME_PROBE_PATH, "Start");
    // The run ends by itself with exit code 1, not through a signal.
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.out, kStop);
    // Errors.txt cannot be written where there is no directory: the message
    // goes to stderr instead.
    EXPECT_NE(result.err.find("Failed to get current drive"), std::string::npos) << result.err;
    // The root keeps only the two directories the setup made: Start is gone and no Errors.txt was
    // written anywhere.
    EXPECT_EQ(runner.listDirectory(""), (std::vector<std::string>{"Models", "Quenvaldrix"}));
    EXPECT_EQ(runner.listDirectory("Models/CH4"), std::vector<std::string>{"InfTable.txt"});
}

// A write beyond the file-size limit fails and is reported; it does not end
// the process. The old file stays and no temporary file is left.
TEST(FrameRun, FileSizeLimitGivesAWriteError) {
#ifdef _WIN32
    GTEST_SKIP() << kNoFileSizeLimit;
#endif
    ProgramRunner runner;
    goodModel(runner);
    runner.writeFile("Models/CH4/Big.txt", "old\r\n");
    // Writes in the run are capped at 4096 bytes, and the 20000-byte write crosses that cap.
    runner.limitFileSize(4096);
    RunResult result = runner.run(QV_FRAME_PROBE_PATH, "", {"write", "Big.txt", "20000"});
    // On POSIX, a write past RLIMIT_FSIZE raises SIGXFSZ, whose default action ends the process.
    // Signal 0 shows the run ended with its own exit code instead.
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.out, kStop);
    // Here stderr must equal the summary line exactly.
    EXPECT_EQ(result.err,
              qv::test::summaryLine(QV_FRAME_PROBE_PATH, "Error writing file Big.txt", runner.path("Models/CH4")));
    EXPECT_EQ(qv::test::systemLines(runner.readFile("Models/CH4/Errors.txt").value_or("")),
              freeLine("Error writing file Big.txt"));
    // The old file is kept whole.
    EXPECT_EQ(runner.readFile("Models/CH4/Big.txt"), "old\r\n");
    // Probe.txt and the new Errors.txt are the only additions; nothing from the failed write
    // remains.
    EXPECT_EQ(runner.listDirectory("Models/CH4"),
              (std::vector<std::string>{"Big.txt", "Errors.txt", "InfTable.txt", "Probe.txt"}));
    ASSERT_EQ(result.viewerCalls.size(), 1u);
    EXPECT_EQ(result.viewerCalls[0].directory, runner.path("Models/CH4"));

    // Within the limit the same write succeeds.
    std::filesystem::remove(runner.path("Models/CH4/Errors.txt"));
    // Errors.txt was removed just before, so the next listing shows a successful run creates none.
    // 4000 bytes fits under the 4096-byte limit.
    result = runner.run(QV_FRAME_PROBE_PATH, "", {"write", "Big.txt", "4000"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(runner.readFile("Models/CH4/Big.txt")->size(), 4000u);
    EXPECT_EQ(runner.listDirectory("Models/CH4"), (std::vector<std::string>{"Big.txt", "InfTable.txt", "Probe.txt"}));
}

TEST(FrameRun, FileSizeLimitInTheRealPrograms) {
#ifdef _WIN32
    GTEST_SKIP() << kNoFileSizeLimit;
#endif
    struct Case {
        const char* program;
        const char* model;      // under tests/data/models
        unsigned long limit;    // enough for Errors.txt, not for the output
        const char* output;
    };
    const Case cases[] = {{QV_ORVANE_PATH, "CH4", 100, "Symmetry.txt"}, {QV_TELMARK_PATH, "CH4", 100, "Ts.txt"}};
    for (const Case& c : cases) {
        ProgramRunner runner;
        runner.copyModel("Models/M", std::string(QV_TEST_DATA_DIR) + "/models/" + c.model);
        runner.configure("Models", "M");
        // Telmark works from Orvane's outputs, so Orvane runs first, before any limit is set.
        if (std::string(c.program) == QV_TELMARK_PATH) {
            RunResult first = runner.run(QV_ORVANE_PATH);
            ASSERT_EQ(first.exitCode, 0) << first.err;
        }
        const std::string old = "old content\r\n";
        runner.writeFile("Models/M/" + std::string(c.output), old);
        // The expected listing is taken before the limited run. Errors.txt is added because the
        // failed run writes one, and sorting matches the order listDirectory returns.
        std::vector<std::string> before = runner.listDirectory("Models/M");
        if (!runner.exists("Models/M/Errors.txt")) before.push_back("Errors.txt");
        std::sort(before.begin(), before.end());
        runner.limitFileSize(c.limit);
        RunResult result = runner.run(c.program);
        EXPECT_EQ(result.signal, 0) << c.program;
        EXPECT_EQ(result.exitCode, 1) << c.program;
        EXPECT_EQ(result.out, kStop) << c.program;
        // Errors.txt must begin with the write error for the program's output, led by the record's
        // blank.
        EXPECT_EQ(runner.readFile("Models/M/Errors.txt").value_or("").rfind(" Error writing file " + std::string(c.output), 0), 0u)
            << runner.readFile("Models/M/Errors.txt").value_or("<none>");
        // The output's previous content survives the failed write, and the listing check below
        // shows no other file appeared.
        EXPECT_EQ(runner.readFile("Models/M/" + std::string(c.output)), old);
        EXPECT_EQ(runner.listDirectory("Models/M"), before) << c.program;
    }
}

// Memory that cannot be had: no Errors.txt, the message on stderr, and the
// stop as on every other end of a failed run.
TEST(FrameRun, OutOfMemoryEndsWithTheStopLine) {
    ProgramRunner runner;
    goodModel(runner);
    // The probe is asked to fail for lack of memory.
    RunResult result = runner.run(QV_FRAME_PROBE_PATH, "", {"nomemory"});
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.out, kStop);
    // Stderr holds only the message and the platform line end, with no " -- see " part.
    EXPECT_EQ(result.err, std::string("Not enough memory for the model arrays") + qv::test::kStderrLineEnd);
    EXPECT_TRUE(result.viewerCalls.empty());
    EXPECT_FALSE(runner.exists("Models/CH4/Errors.txt"));
    EXPECT_FALSE(runner.exists("Errors.txt"));
}

TEST(FrameRun, FloatingPointFaultEndsAtOnceOutsideTheErrorReport) {
    ProgramRunner runner;
    goodModel(runner);
    RunResult result = runner.run(QV_FRAME_PROBE_PATH, "", {"fault"});
    // Exit code 3 and an empty stdout: the fault ends the run before the stop line, and neither an
    // Errors.txt nor a viewer follows.
    EXPECT_EQ(result.exitCode, 3);
    EXPECT_NE(result.err.find("division by zero"), std::string::npos) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_TRUE(result.viewerCalls.empty());
    EXPECT_FALSE(runner.exists("Models/CH4/Errors.txt"));
}

}  // namespace
