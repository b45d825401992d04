// The real programs on hostile model directories: output files that are
// symbolic links, directories or read-only files; counts far too large to
// allocate for; unusual bytes and truncated records; a write that fails half
// way. No file outside the model directory is touched, no output is left
// truncated, and every failure ends with exit code 1 and a message.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/resource.h>
#endif

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tests/support/errors_file.h"
#include "tests/support/program_runner.h"

namespace qv::test {
// How a run ended, for failure messages.
inline std::ostream& operator<<(std::ostream& os, const RunResult& r) {
    return os << (r.signal ? "signal " + std::to_string(r.signal) : "exit " + std::to_string(r.exitCode))
              << "\nstdout: " << r.out << "\nstderr: " << r.err;
}
}  // namespace qv::test

namespace {

namespace fs = std::filesystem;

std::string readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void writeAll(const fs::path& p, const std::string& text) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << text;
}

// The text of a free-form record of one text value: the lines without their
// leading blank and line ends, joined.
std::string recordText(const std::string& file) {
    std::string text;
    std::size_t pos = 0;
    while (pos < file.size()) {
        std::size_t end = file.find('\n', pos);
        if (end == std::string::npos) end = file.size();
        std::string line = file.substr(pos, end - pos);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty() && line.front() == ' ') line.erase(0, 1);
        text += line;
        pos = end + 1;
    }
    return text;
}

std::string padded(const std::string& name, std::size_t length) {
    std::string s = name;
    s.resize(length, ' ');
    return s;
}

std::string openError(const std::string& name, std::size_t length) {
    return "Error opening file " + padded(name, length);
}

#ifndef _WIN32
// Resource limits for the programs started while it lives: set as the soft
// limits of this process, which the child inherits, and restored afterwards.
// (File-size limits are set in the child alone, by the runner, with the
// file-size signal at its default action: the programs must ignore it
// themselves for a write beyond the limit to fail instead of ending them.)
class LimitScope {
public:
    LimitScope(int resource, rlim_t soft) : resource_(resource) {
        getrlimit(resource_, &saved_);
        struct rlimit next = saved_;
        next.rlim_cur = soft;
        setrlimit(resource_, &next);
    }
    ~LimitScope() { setrlimit(resource_, &saved_); }
    LimitScope(const LimitScope&) = delete;
    LimitScope& operator=(const LimitScope&) = delete;

private:
    int resource_;
    struct rlimit saved_ {};
};
#endif

bool exitedWith(const qv::test::RunResult& r, int code) { return r.signal == 0 && r.exitCode == code; }

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

// A model directory models/m named by the configuration, and a directory
// "outside" beside it for link targets.
class HostileDirs : public ::testing::Test {
protected:
    void SetUp() override { fresh(); }

    void fresh() {
        runner_.emplace();
        runner_->configure("models", "m");
        runner_->makeDirectory("models/m");
        runner_->makeDirectory("outside");
    }

    fs::path model() const { return runner_->path("models/m"); }
    fs::path outside() const { return runner_->path("outside"); }

    void useModel(const std::string& name) {
        const fs::path src = fs::path(QV_TEST_DATA_DIR) / "models" / name;
        for (const auto& e : fs::directory_iterator(src))
            if (e.path().extension() == ".txt") fs::copy_file(e.path(), model() / e.path().filename());
    }

    qv::test::RunResult run(const char* program) { return runner_->run(program); }

    // Entries of the model directory but Errors.txt, for checking that no
    // temporary file is left.
    std::set<std::string> modelEntries() const {
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(model())) names.insert(e.path().filename().string());
        names.erase("Errors.txt");
        return names;
    }

    std::string errorsFile() const { return readAll(model() / "Errors.txt"); }
    std::string errorsText() const { return recordText(errorsFile()); }

    std::optional<qv::test::ProgramRunner> runner_;
};

constexpr const char* kOrvane = QV_ORVANE_PATH;
constexpr const char* kTelmark = QV_TELMARK_PATH;

// ------------------------------------------------------------------ hostile output files

enum class Hostile { Symlink, Directory, ReadOnly, Hidden, System };

const char* kindName(Hostile k) {
    switch (k) {
        case Hostile::Symlink: return "symlink";
        case Hostile::Directory: return "directory";
        case Hostile::Hidden: return "hidden";
        case Hostile::System: return "system";
        default: return "read-only";
    }
}

// The hostile kinds of each platform. Windows lets only administrators (or
// developer mode) make symbolic links, but has hidden and system files, which
// belong to someone else as much as read-only ones.
#ifdef _WIN32
const Hostile kHostileKinds[] = {Hostile::Directory, Hostile::ReadOnly, Hostile::Hidden, Hostile::System};
#else
const Hostile kHostileKinds[] = {Hostile::Symlink, Hostile::Directory, Hostile::ReadOnly};
#endif

struct HostileOutput {
    const char* file;
    const char* model;
    bool telmark;            // the file is Telmark's output (Orvane has run before)
    std::size_t fieldLength; // of the open-error message
};

// Makes `name` in the model directory hostile and returns a check that what
// it points to (or holds) is unchanged.
struct HostileEntry {
    fs::path path;
    Hostile kind;
    fs::path target;        // Symlink: the file outside; Directory: a file inside
    std::string content;    // of the target, or of the read-only file

    static HostileEntry make(const fs::path& dir, const fs::path& outside, const std::string& name, Hostile kind) {
        HostileEntry h{dir / name, kind, {}, "precious content\r\n"};
        std::error_code ec;
        std::string existing = fs::exists(h.path) ? readAll(h.path) : std::string();
        fs::remove(h.path, ec);
        switch (kind) {
            case Hostile::Symlink:
                h.target = outside / name;
                // The outside file holds what the model file held, so a reader
                // that follows the link still reads a valid file.
                if (!existing.empty()) h.content = existing;
                writeAll(h.target, h.content);
                fs::create_symlink(h.target, h.path);
                break;
            case Hostile::Directory:
                fs::create_directory(h.path);
                h.target = h.path / "inside.txt";
                writeAll(h.target, h.content);
                break;
            case Hostile::ReadOnly:
                if (!existing.empty()) h.content = existing;
                writeAll(h.path, h.content);
                fs::permissions(h.path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
                h.target = h.path;
                break;
            case Hostile::Hidden:
            case Hostile::System:
                if (!existing.empty()) h.content = existing;
                writeAll(h.path, h.content);
#ifdef _WIN32
                SetFileAttributesW(h.path.wstring().c_str(),
                                   kind == Hostile::Hidden ? FILE_ATTRIBUTE_HIDDEN : FILE_ATTRIBUTE_SYSTEM);
#endif
                h.target = h.path;
                break;
        }
        return h;
    }

    void expectUntouched() const {
        switch (kind) {
            case Hostile::Symlink:
                EXPECT_TRUE(fs::is_symlink(path)) << path;
                EXPECT_EQ(fs::read_symlink(path), target);
                break;
            case Hostile::Directory:
                EXPECT_TRUE(fs::is_directory(fs::symlink_status(path))) << path;
                break;
            case Hostile::ReadOnly:
                EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path))) << path;
                EXPECT_EQ(fs::status(path).permissions() & fs::perms::owner_write, fs::perms::none);
                break;
            case Hostile::Hidden:
            case Hostile::System:
#ifdef _WIN32
                EXPECT_NE(GetFileAttributesW(path.wstring().c_str()) &
                              (kind == Hostile::Hidden ? FILE_ATTRIBUTE_HIDDEN : FILE_ATTRIBUTE_SYSTEM),
                          0u)
                    << path;
#endif
                break;
        }
        EXPECT_EQ(readAll(target), content) << target;
    }
};

TEST_F(HostileDirs, OutputFileIsNotWrittenThrough) {
    const HostileOutput outputs[] = {
        {"Symmetry.txt", "F2O", false, 40},  {"Cmatrix.txt", "F2O", false, 140},
        {"InfTable.txt", "F2O", false, 140}, {"Tp.txt", "N2", true, 40},
        {"Ts.txt", "F2O", true, 40},
    };
    for (const HostileOutput& o : outputs) {
        for (Hostile kind : kHostileKinds) {
            SCOPED_TRACE(std::string(o.file) + " as " + kindName(kind));
            // InfTable.txt is an input as well: as a directory it cannot be read.
            fresh();
            useModel(o.model);
            if (o.telmark) {
                qv::test::RunResult first = run(kOrvane);
                ASSERT_TRUE(exitedWith(first, 0)) << first;
            }
            HostileEntry h = HostileEntry::make(model(), outside(), o.file, kind);
            qv::test::RunResult r = run(o.telmark ? kTelmark : kOrvane);
            EXPECT_TRUE(exitedWith(r, 1)) << r;
            EXPECT_NE(errorsText().find(openError(o.file, o.fieldLength)), std::string::npos)
                << "Errors.txt: " << errorsFile();
            h.expectUntouched();
            for (const auto& e : fs::directory_iterator(outside()))
                EXPECT_EQ(e.path(), h.kind == Hostile::Symlink ? h.target : fs::path()) << "file created outside";
        }
    }
}

TEST_F(HostileDirs, ErrorReportIsNotWrittenThroughErrorsTxt) {
    for (const char* program : {kOrvane, kTelmark}) {
        for (Hostile kind : kHostileKinds) {
            SCOPED_TRACE(std::string(program) + ", Errors.txt as " + kindName(kind));
            fresh();
            useModel("F2O");
            if (program == kTelmark) {
                qv::test::RunResult first = run(kOrvane);
                ASSERT_TRUE(exitedWith(first, 0)) << first;
            }
            fs::remove(model() / "AtomMasses.txt");
            HostileEntry h = HostileEntry::make(model(), outside(), "Errors.txt", kind);
            qv::test::RunResult r = run(program);
            EXPECT_TRUE(exitedWith(r, 1)) << r;
            EXPECT_NE(r.err.find("Error opening file AtomMasses.txt"), std::string::npos) << r;
            h.expectUntouched();
        }
    }
}

// ------------------------------------------------------------------ huge counts

struct HugeCase {
    const char* what;
    const char* program;
    const char* infTable;
    const char* cmatrix;  // nullptr: the model's own (after an Orvane run)
};

TEST_F(HostileDirs, HugeCountsFailBeforeAllocating) {
#ifdef _WIN32
    GTEST_SKIP() << "needs an address-space limit (RLIMIT_AS) for the child, which Windows does not have";
#else
    const HugeCase cases[] = {
        {"NAt", kOrvane, "2000000000 2 1 0 0 0 3\r\n", nullptr},
        {"N and Nq", kOrvane, "3 2000000000 0 0 0 0 2000000000\r\n", nullptr},
        {"Nh", kOrvane, "3 0 0 0 0 2000000000 2000000000\r\n", nullptr},
        {"sum beyond 32 bits", kOrvane, "3 2000000000 2000000000 0 0 0 -294967296\r\n", nullptr},
        {"NAt (Telmark)", kTelmark, "2000000000 2 1 0 0 0 3 2\r\n", nullptr},
        {"N and Nq (Telmark)", kTelmark, "3 2000000000 0 0 0 0 2000000000 2\r\n", nullptr},
        {"Cmatrix counts", kTelmark, nullptr, "  2000000000  2000000000  2000000000\r\n"},
        {"Cmatrix Nterm", kTelmark, nullptr, "2 3 2000000000\r\n2 1\r\n"},
    };
    // 256 MiB of address space is plenty for a three-atom model and far too
    // little for arrays sized by these counts. AddressSanitizer needs a huge
    // address space of its own: there its allocation ceiling is used instead.
    const rlim_t addressSpace = kAddressSanitizer ? RLIM_INFINITY : rlim_t{256} << 20;
    for (const HugeCase& c : cases) {
        SCOPED_TRACE(c.what);
        fresh();
        useModel("F2O");
        if (c.program == kTelmark) {
            qv::test::RunResult first = run(kOrvane);
            ASSERT_TRUE(exitedWith(first, 0)) << first;
        }
        if (c.infTable) writeAll(model() / "InfTable.txt", c.infTable);
        if (c.cmatrix) writeAll(model() / "Cmatrix.txt", c.cmatrix);
        std::optional<std::string> savedAsan;
        if (kAddressSanitizer) {
            if (const char* old = std::getenv("ASAN_OPTIONS")) savedAsan = old;
            std::string opts = savedAsan.value_or("");
            setenv("ASAN_OPTIONS", (opts + (opts.empty() ? "" : ":") + "max_allocation_size_mb=256").c_str(), 1);
        }
        qv::test::RunResult r;
        {
            LimitScope limit(RLIMIT_AS, addressSpace);
            r = run(c.program);
        }
        if (kAddressSanitizer) {
            if (savedAsan) setenv("ASAN_OPTIONS", savedAsan->c_str(), 1);
            else unsetenv("ASAN_OPTIONS");
        }
        EXPECT_TRUE(exitedWith(r, 1)) << r;
        EXPECT_EQ(errorsText().rfind("Error ", 0), 0u) << "Errors.txt: " << errorsFile();
    }
#endif
}

// MakeModel: memory that cannot be had ends the run with its one line, and a
// --force over a model whose file is a link leaves the link and the model.
TEST_F(HostileDirs, MakeModelOutOfMemoryAndLinkedModelFile) {
#ifdef _WIN32
    GTEST_SKIP() << "needs an address-space limit and symbolic links";
#else
    std::string xyz = "1000000\r\nmany hydrogens\r\n";
    for (int i = 0; i < 1000000; ++i) xyz += "H " + std::to_string((i % 1000) * 0.74) + " " + std::to_string(i / 1000) + " 0\r\n";
    runner_->writeFile("big.xyz", xyz);
    if (!kAddressSanitizer) {
        qv::test::RunResult r;
        {
            LimitScope limit(RLIMIT_AS, rlim_t{128} << 20);
            r = runner_->run(QV_MAKEMODEL_PATH, {}, {"big.xyz", "Models/big"});
        }
        EXPECT_TRUE(exitedWith(r, 1)) << r;
        EXPECT_EQ(r.err, std::string("MakeModel: not enough memory for the model") + qv::test::kStderrLineEnd) << r;
        EXPECT_FALSE(runner_->exists("Models/big"));
    }

    runner_->writeFile("water.xyz", "3\r\nwater\r\nO 0 0 0.1173\r\nH 0 0.7572 -0.4692\r\nH 0 -0.7572 -0.4692\r\n");
    qv::test::RunResult first = runner_->run(QV_MAKEMODEL_PATH, {}, {"water.xyz", "w"});
    ASSERT_TRUE(exitedWith(first, 0)) << first;
    const fs::path dir = runner_->path("w");
    std::map<std::string, std::string> before;
    HostileEntry h = HostileEntry::make(dir, outside(), "AtomMasses.txt", Hostile::Symlink);
    for (const auto& e : fs::directory_iterator(dir)) before[e.path().filename().string()] = readAll(e.path());
    runner_->writeFile("water.xyz", "3\r\nwater\r\nO 0 0 0.12\r\nH 0 0.76 -0.47\r\nH 0 -0.76 -0.47\r\n");
    qv::test::RunResult forced = runner_->run(QV_MAKEMODEL_PATH, {}, {"water.xyz", "w", "--force"});
    EXPECT_TRUE(exitedWith(forced, 1)) << forced;
    EXPECT_EQ(forced.err, "MakeModel: w: cannot write the model files" + std::string(qv::test::kStderrLineEnd)) << forced;
    h.expectUntouched();
    std::map<std::string, std::string> after;
    for (const auto& e : fs::directory_iterator(dir)) after[e.path().filename().string()] = readAll(e.path());
    EXPECT_EQ(after, before);
#endif
}

// ------------------------------------------------------------------ unusual bytes

struct OddInput {
    const char* what;
    const char* file;
    std::string content;
    const char* program;
    const char* message;  // expected in Errors.txt; nullptr: the run succeeds
};

TEST_F(HostileDirs, UnusualBytesAreReadSafely) {
    const std::string masses = readAll(fs::path(QV_TEST_DATA_DIR) / "models" / "F2O" / "AtomMasses.txt");
    const std::string longBlanks(1 << 20, ' ');
    const OddInput cases[] = {
        {"a line of a megabyte before the values", "AtomMasses.txt", longBlanks + "\n" + masses, kOrvane, nullptr},
        {"a megabyte of digits", "InfTable.txt", std::string(1 << 20, '7') + "\n", kOrvane,
         "Error reading file InfTable.txt"},
        {"a NUL byte in a count", "InfTable.txt", std::string("3 2\0 1 0 0 0 3\n", 15), kOrvane,
         "Error reading file InfTable.txt"},
        {"non-ASCII bytes in a count", "InfTable.txt", "3 2 1 0 0 0 3\xc3\xa9\n", kOrvane,
         "Error reading file InfTable.txt"},
        {"non-ASCII bytes in a mass", "AtomMasses.txt", "18.998\xff\n15.995\n18.998\n", kOrvane,
         "Error reading file AtomMasses.txt"},
        {"NUL bytes only", "AtomCoords.txt", std::string(64, '\0'), kOrvane, "Error reading file AtomCoords.txt"},
        {"a record cut in the middle", "BqStructures.txt", "1 2\n0.5 0.5", kTelmark,
         "Error reading file BqStructures.txt"},
        {"a C-matrix cut in the middle", "Cmatrix.txt", "           2           3           4\r\n           2",
         kTelmark, "Error"},
    };
    for (const OddInput& c : cases) {
        SCOPED_TRACE(c.what);
        fresh();
        useModel("F2O");
        if (c.program == kTelmark) {
            qv::test::RunResult first = run(kOrvane);
            ASSERT_TRUE(exitedWith(first, 0)) << first;
        }
        writeAll(model() / c.file, c.content);
        qv::test::RunResult r = run(c.program);
        ASSERT_EQ(r.signal, 0) << r;
        if (c.message) {
            EXPECT_EQ(r.exitCode, 1) << r;
            EXPECT_EQ(errorsText().rfind(c.message, 0), 0u) << "Errors.txt: " << errorsFile();
        } else {
            EXPECT_EQ(r.exitCode, 0) << r << "\nErrors.txt: " << errorsFile();
        }
    }
}

// ------------------------------------------------------------------ failed writes

// With a file-size limit below the size of the outputs every write fails:
// each output then holds either what it held before or what a complete run
// writes, never a part, and no temporary file is left behind.
#ifdef _WIN32
constexpr const char* kNoFileSizeLimit = "needs a file-size limit (RLIMIT_FSIZE), which Windows does not have";
#endif

TEST_F(HostileDirs, FailedWriteLeavesTheOldFile) {
#ifdef _WIN32
    GTEST_SKIP() << kNoFileSizeLimit;
#endif
    useModel("CH4");
    qv::test::RunResult full = run(kOrvane);
    ASSERT_TRUE(exitedWith(full, 0)) << full;
    qv::test::RunResult fullT = run(kTelmark);
    ASSERT_TRUE(exitedWith(fullT, 0)) << fullT;
    const std::string complete = readAll(model() / "Ts.txt");
    ASSERT_GT(complete.size(), 200u);

    const std::string old = "old Ts.txt, complete in its own way\r\n";
    writeAll(model() / "Ts.txt", old);
    const std::set<std::string> before = modelEntries();
    runner_->limitFileSize(120);  // enough for Errors.txt, not for Ts.txt
    qv::test::RunResult r = run(kTelmark);
    ASSERT_EQ(r.signal, 0) << r;
    EXPECT_EQ(r.exitCode, 1) << r;
    EXPECT_EQ(readAll(model() / "Ts.txt"), old);
    EXPECT_EQ(errorsText().rfind("Error writing file Ts.txt", 0), 0u) << errorsFile();
    EXPECT_EQ(modelEntries(), before) << "a temporary file was left";
}

// Orvane's three outputs under file-size limits that stop it at each write
// in turn. Each file then holds what it held before or what a complete run
// writes, never a part, no temporary file is left, and the two files Telmark
// reads never disagree: InfTable.txt gains its eighth value only beside the
// new Cmatrix.txt. The run starts from the seven-value InfTable.txt, so a
// rewritten table cannot pass for the old one.
TEST_F(HostileDirs, FailedWritesOfOrvaneLeaveOldOrCompleteFiles) {
#ifdef _WIN32
    GTEST_SKIP() << kNoFileSizeLimit;
#endif
    useModel("CH4");
    const std::string original = readAll(model() / "InfTable.txt");
    qv::test::RunResult full = run(kOrvane);
    ASSERT_TRUE(exitedWith(full, 0)) << full;
    const char* outputs[] = {"Symmetry.txt", "InfTable.txt", "Cmatrix.txt"};
    std::vector<std::string> complete;
    for (const char* f : outputs) complete.push_back(readAll(model() / f));
    ASSERT_NE(complete[1], original);
    // Symmetry.txt is written first, then Cmatrix.txt, then InfTable.txt;
    // the limits below rely on the report being the smaller of the first two
    // and the table the smallest file.
    ASSERT_LT(complete[0].size(), complete[2].size());
    ASSERT_LT(complete[1].size(), complete[0].size());

    struct Step {
        std::size_t limit;
        const char* failing;  // the write reported; nullptr: the run succeeds
        bool report, cmatrix;  // which outputs are then new
    };
    const Step steps[] = {
        {100, "Symmetry.txt", false, false},
        {complete[0].size() - 1, "Symmetry.txt", false, false},
        {complete[0].size(), "Cmatrix.txt", true, false},
        {complete[2].size() - 1, "Cmatrix.txt", true, false},
        {complete[2].size(), nullptr, true, true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE("file-size limit " + std::to_string(step.limit));
        // Old files, marked so that a rewrite is visible.
        writeAll(model() / "Symmetry.txt", "old report\r\n");
        writeAll(model() / "Cmatrix.txt", "old matrix\r\n");
        writeAll(model() / "InfTable.txt", original);
        fs::remove(model() / "Errors.txt");
        const std::set<std::string> before = modelEntries();
        runner_->limitFileSize(static_cast<unsigned long>(step.limit));
        qv::test::RunResult r = run(kOrvane);
        ASSERT_EQ(r.signal, 0) << r;
        const std::string now[] = {readAll(model() / outputs[0]), readAll(model() / outputs[1]),
                                   readAll(model() / outputs[2])};
        for (int i = 0; i < 3; ++i) {
            const std::string old = i == 0 ? "old report\r\n" : i == 1 ? original : "old matrix\r\n";
            EXPECT_TRUE(now[i] == old || now[i] == complete[static_cast<std::size_t>(i)])
                << outputs[i] << " holds:\n" << now[i];
        }
        EXPECT_TRUE(now[1] == original || now[2] == complete[2]) << "InfTable.txt rewritten beside an old Cmatrix.txt";
        EXPECT_EQ(modelEntries(), before) << "a temporary file was left";
        EXPECT_EQ(now[0] == complete[0], step.report);
        EXPECT_EQ(now[2] == complete[2], step.cmatrix);
        EXPECT_EQ(now[1] == complete[1], step.failing == nullptr);
        if (step.failing) {
            EXPECT_TRUE(exitedWith(r, 1)) << r;
            EXPECT_EQ(r.viewerCalls.size(), 1u);
            EXPECT_EQ(qv::test::systemLines(errorsFile()), " Error writing file " + std::string(step.failing) + "\r\n");
        } else {
            EXPECT_TRUE(exitedWith(r, 0)) << r << "\nErrors.txt: " << errorsFile();
        }
    }
}

}  // namespace
