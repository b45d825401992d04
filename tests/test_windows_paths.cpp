// Hazards of Windows paths, run against the programs on Windows: reserved
// device names as model directories, paths beyond MAX_PATH (260), and
// non-ASCII directory names given in UTF-8 and in the ANSI code page.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "common/textrec.h"
#include "tests/support/errors_file.h"
#include "tests/support/program_runner.h"
#include "tests/support/test_env.h"

namespace {

using qv::test::ProgramRunner;
using qv::test::RunResult;
using qv::test::ViewerCall;

const std::string kStop = "Stop - Program terminated.\r\n";

std::string freeLine(const std::string& message) { return qv::FreeRecord().add(message).finish(); }

void goodModel(ProgramRunner& r) {
    r.copyModel("Models/CH4", std::string(QV_TEST_DATA_DIR) + "/models/CH4");
    r.configure("Models", "CH4");
}

// A model directory or a model naming a reserved device never opens the
// device: the change of directory fails and is reported in the start directory.
TEST(WindowsPaths, ReservedDeviceNamesAreNoModelDirectories) {
    struct Case {
        const char* molecules;
        const char* model;
    };
    const Case cases[] = {{"'C:\\Models\\'", "'CON'"},      {"'C:\\Models\\'", "'NUL'"},
                          {"'C:\\Models\\'", "'COM1'"},     {"'C:\\Models\\'", "'AUX'"},
                          {"'C:\\Models\\'", "'nul.txt'"}, {"'C:\\Models\\AUX\\'", "'CH4'"},
                          {"'NUL\\'", "'CH4'"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.molecules) + " + " + c.model);
        ProgramRunner runner;
        runner.makeDirectory("Start");
        goodModel(runner);
        runner.writeMolecules(std::string(c.molecules) + "\r\n");
        runner.writeToCalculate(std::string(c.model) + "\r\n");
        RunResult result = runner.run(QV_ORVANE_PATH, "Start");
        EXPECT_EQ(result.exitCode, 1) << result.err;
        EXPECT_EQ(result.out, kStop);
        EXPECT_EQ(qv::test::systemLines(runner.readFile("Start/Errors.txt").value_or("")),
                  freeLine("Error changing to processed model directory"));
        ASSERT_EQ(result.viewerCalls.size(), 1u);
        EXPECT_EQ(result.viewerCalls[0].directory, runner.path("Start"));
    }
}

// Without QUENVALDRIX_DRIVE the configuration is read from the real drive of
// the current directory, and a root-relative model path stays on that drive;
// a path naming another drive is taken as it is, never remapped.
TEST(WindowsPaths, ConfigurationOnTheDriveOfTheCurrentDirectory) {
    ProgramRunner runner;
    std::optional<std::string> drive = runner.mapDriveLetter();
    if (!drive) GTEST_SKIP() << "no drive letter could be mapped to the test drive (Wine's DefineDosDeviceW reports "
                                "success but maps nothing)";
    runner.makeDirectory("Start");
    runner.copyModel("Models/CH4", std::string(QV_TEST_DATA_DIR) + "/models/CH4");
    runner.writeMolecules("'\\Models\\'\r\n");
    runner.writeToCalculate("'CH4'\r\n");
    RunResult ok = runner.run(QV_FRAME_PROBE_PATH, "Start");
    EXPECT_EQ(ok.exitCode, 0) << ok.err << runner.readFile("Start/Errors.txt").value_or("");
    std::string probe = runner.readFile("Models/CH4/Probe.txt").value_or("");
    EXPECT_NE(probe.find(*drive + "\\Models\\CH4\r\n"), std::string::npos) << probe;

    // The same model named on the drive of the test root itself, which is
    // not the current drive: taken as written.
    runner.writeMolecules("'" + runner.path("Models") + "\\'\r\n");
    RunResult absolute = runner.run(QV_FRAME_PROBE_PATH, "Start");
    EXPECT_EQ(absolute.exitCode, 0) << absolute.err;
    probe = runner.readFile("Models/CH4/Probe.txt").value_or("");
    EXPECT_NE(probe.find(runner.path("Models/CH4") + "\r\n"), std::string::npos) << probe;

    runner.removeConfiguration("ToCalculate.ini");
    RunResult failed = runner.run(QV_FRAME_PROBE_PATH, "Start");
    EXPECT_EQ(failed.exitCode, 1);
    EXPECT_EQ(qv::test::systemLines(runner.readFile("Start/Errors.txt").value_or("")),
              freeLine("Error opening file ToCalculate.ini"));
    ASSERT_EQ(failed.viewerCalls.size(), 1u);
    EXPECT_EQ(failed.viewerCalls[0].directory, *drive + "\\Start");
}

// Directories and files through the wide API with the long-path prefix, which
// std::filesystem does not add by itself.
std::wstring longForm(const std::string& path) { return L"\\\\?\\" + qv::test::fsPath(path).wstring(); }

std::string readLong(const std::string& path) {
    HANDLE file = CreateFileW(longForm(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return "<missing>";
    std::string content;
    char buffer[4096];
    DWORD n = 0;
    while (ReadFile(file, buffer, sizeof buffer, &n, nullptr) && n > 0) content.append(buffer, n);
    CloseHandle(file);
    return content;
}

TEST(WindowsPaths, ModelDirectoryBeyondMaxPath) {
    ProgramRunner runner;
    const std::string part(70, 'd');
    std::string configured = "'C:\\Models\\";
    std::string dir = runner.path("Models");
    runner.makeDirectory("Models");
    for (int i = 0; i < 4; ++i) {
        configured += part + std::to_string(i) + "\\";
        dir += "\\" + part + std::to_string(i);
        ASSERT_TRUE(CreateDirectoryW(longForm(dir).c_str(), nullptr)) << dir;
    }
    const std::string model = dir + "\\CH4";
    ASSERT_GT(model.size(), 300u);
    ASSERT_TRUE(CreateDirectoryW(longForm(model).c_str(), nullptr));
    const std::string source = std::string(QV_TEST_DATA_DIR) + "/models/CH4/";
    for (const char* name : {"InfTable.txt", "AtomMasses.txt", "AtomCoords.txt", "BqStructures.txt",
                             "BaStructures.txt"}) {
        ASSERT_TRUE(CopyFileW(qv::test::fsPath(source + name).wstring().c_str(),
                              longForm(model + "\\" + name).c_str(), FALSE))
            << name;
    }
    runner.writeMolecules(configured + "'\r\n");
    runner.writeToCalculate("'CH4'\r\n");
    RunResult orvane = runner.run(QV_ORVANE_PATH);
    EXPECT_EQ(orvane.exitCode, 0) << orvane.err << readLong(model + "\\Errors.txt");
    RunResult telmark = runner.run(QV_TELMARK_PATH);
    EXPECT_EQ(telmark.exitCode, 0) << telmark.err << readLong(model + "\\Errors.txt");
    EXPECT_EQ(telmark.out, kStop);
    for (const char* name : {"Symmetry.txt", "Cmatrix.txt", "Ts.txt"})
        EXPECT_NE(readLong(model + "\\" + name), "<missing>") << name;
    const std::string table = readLong(model + "\\InfTable.txt");
    EXPECT_EQ(table.rfind("\r\n"), table.size() - 2) << table;  // rewritten with its eighth value

    // A failure there is reported there.
    DeleteFileW(longForm(model + "\\AtomMasses.txt").c_str());
    RunResult failed = runner.run(QV_TELMARK_PATH);
    EXPECT_EQ(failed.exitCode, 1);
    EXPECT_EQ(readLong(model + "\\Errors.txt").rfind(" Error opening file AtomMasses.txt", 0), 0u)
        << readLong(model + "\\Errors.txt");
    // No process can start in a directory that long: the viewer starts in
    // its own folder and gets the full path of Errors.txt.
    ASSERT_EQ(failed.viewerCalls.size(), 1u);
    const ViewerCall& viewer = failed.viewerCalls[0];
    EXPECT_EQ(viewer.arguments, model + "\\Errors.txt");
    EXPECT_EQ(viewer.directory, viewer.program.substr(0, viewer.program.rfind('\\')));
}

// The model's name "Modèle" written in UTF-8 and, by an older editor, in the
// ANSI code page: both name the same directory.
TEST(WindowsPaths, NonAsciiModelNameInUtf8AndInTheAnsiCodePage) {
    const std::wstring wide = L"Mod\u00e8le";
    const std::string utf8 = qv::test::pathText(std::filesystem::path(wide));
    std::string ansi(32, '\0');
    BOOL lossy = FALSE;
    int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.c_str(), static_cast<int>(wide.size()),
                                ansi.data(), static_cast<int>(ansi.size()), nullptr, &lossy);
    ansi.resize(static_cast<std::size_t>(n > 0 ? n : 0));
    for (const std::string& name : {utf8, ansi}) {
        if (&name == &ansi && (lossy || n <= 0 || ansi == utf8)) {
            GTEST_SKIP() << "the ANSI code page " << GetACP() << " has no single-byte form of the name";
        }
        SCOPED_TRACE(&name == &utf8 ? "UTF-8" : "ANSI");
        ProgramRunner runner;
        runner.copyModel("Models/" + utf8, std::string(QV_TEST_DATA_DIR) + "/models/CH4");
        runner.writeMolecules("'C:\\Models\\'\r\n");
        runner.writeToCalculate("'" + name + "'\r\n");
        RunResult orvane = runner.run(QV_ORVANE_PATH);
        EXPECT_EQ(orvane.exitCode, 0) << orvane.err;
        RunResult probe = runner.run(QV_FRAME_PROBE_PATH);
        EXPECT_EQ(probe.exitCode, 0) << probe.err;
        EXPECT_TRUE(runner.readFile("Models/" + utf8 + "/Cmatrix.txt").has_value());
        // The probe names its current directory in UTF-8.
        std::string written = runner.readFile("Models/" + utf8 + "/Probe.txt").value_or("");
        EXPECT_NE(written.find(runner.path("Models/" + utf8) + "\r\n"), std::string::npos) << written;
        EXPECT_EQ(runner.listDirectory("Models").size(), 1u);
    }
}

}  // namespace

#endif  // _WIN32
