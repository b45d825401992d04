// MakeModel's writing of a model directory: all files replaced or none, and
// the replace policy every program shares (no link, directory or read-only
// file is replaced or written through).
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "common/platform.h"
#include "makemodel/model_writer.h"

namespace fs = std::filesystem;
using qv::mm::InjectedWriteFault;
using qv::mm::ModelFiles;
using qv::mm::WriteResult;

namespace {

// Binary mode keeps the CRLF endings of the model texts intact for comparison.
std::string readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Writes the bytes exactly, so CRLF survives on every platform.
void writeAll(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

// Every entry of a directory with its content.
std::map<std::string, std::string> entries(const fs::path& dir) {
    std::map<std::string, std::string> found;
    // Any leftover temporary file would appear as an extra key and fail a comparison with an
    // expected set.
    for (const auto& e : fs::directory_iterator(dir)) found[e.path().filename().string()] = readAll(e.path());
    return found;
}

// Keys the ordered pairs by name so they compare with entries regardless of order.
std::map<std::string, std::string> asMap(const ModelFiles& files) { return {files.begin(), files.end()}; }

// The tag goes into every file's content, so an old and a new set differ in all four files and any
// partial replace shows up.
ModelFiles modelSet(const std::string& tag) {
    ModelFiles files;
    for (const char* name : {"InfTable.txt", "AtomMasses.txt", "AtomCoords.txt", "Bonds.txt"})
        files.emplace_back(name, std::string(name) + " " + tag + "\r\n");
    return files;
}

// A fresh working directory; paths in the tests are relative to it.
class InScratch : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // Naming the directory after the test keeps tests apart, and removing it first clears what
        // an earlier run left.
        dir_ = fs::temp_directory_path() / (std::string("qv-model-writer-") + info->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        previous_ = fs::current_path();
        // Changing the working directory puts the writer's relative paths such as m and fresh
        // inside the scratch directory.
        fs::current_path(dir_);
    }
    void TearDown() override {
        // The error_code overloads let cleanup run on without throwing when a path is missing or
        // cannot be changed.
        fs::current_path(previous_);
        std::error_code ec;
        fs::permissions(dir_ / "m" / "AtomMasses.txt", fs::perms::owner_all, ec);
        fs::remove_all(dir_, ec);
    }
    fs::path dir_, previous_;
};

}  // namespace

TEST_F(InScratch, ForceReplacesAllFilesOrNone) {
    const ModelFiles oldSet = modelSet("old"), newSet = modelSet("new");
    ASSERT_EQ(qv::mm::writeModelDirectory("m", oldSet, false), WriteResult::Written);
    ASSERT_EQ(entries("m"), asMap(oldSet));
    // For each of the two phases and each of the four files, a fault injected there must leave m
    // exactly as the old set: eight failed attempts in all.
    for (auto phase : {InjectedWriteFault::Phase::Staging, InjectedWriteFault::Phase::Commit}) {
        for (std::size_t i = 0; i < newSet.size(); ++i) {
            SCOPED_TRACE((phase == InjectedWriteFault::Phase::Staging ? "staging, file " : "commit, file ") +
                         std::to_string(i));
            EXPECT_EQ(qv::mm::writeModelDirectory("m", newSet, true, InjectedWriteFault{phase, i}),
                      WriteResult::CannotWrite);
            EXPECT_EQ(entries("m"), asMap(oldSet));
            // A new directory that cannot be filled is not left behind.
            EXPECT_EQ(qv::mm::writeModelDirectory("fresh", newSet, false, InjectedWriteFault{phase, i}),
                      WriteResult::CannotWrite);
            EXPECT_FALSE(fs::exists("fresh"));
        }
    }
    // Once no fault is injected, force replaces every file.
    EXPECT_EQ(qv::mm::writeModelDirectory("m", newSet, true), WriteResult::Written);
    EXPECT_EQ(entries("m"), asMap(newSet));
}

#ifndef _WIN32
TEST_F(InScratch, ForceRefusesALinkAmongTheFiles) {
    const ModelFiles oldSet = modelSet("old");
    ASSERT_EQ(qv::mm::writeModelDirectory("m", oldSet, false), WriteResult::Written);
    writeAll("outside.txt", "precious\r\n");
    fs::remove("m/AtomMasses.txt");
    // One model file is replaced by a link to a file outside m.
    fs::create_symlink(dir_ / "outside.txt", "m/AtomMasses.txt");
    std::map<std::string, std::string> before = entries("m");
    // The force write is refused rather than replacing the link or writing through it; the link,
    // its target and the rest of m stay as they were, with no extra file left.
    EXPECT_EQ(qv::mm::writeModelDirectory("m", modelSet("new"), true), WriteResult::CannotWrite);
    EXPECT_TRUE(fs::is_symlink("m/AtomMasses.txt"));
    EXPECT_EQ(readAll("outside.txt"), "precious\r\n");
    EXPECT_EQ(entries("m"), before);
}
#endif

// AtomicFile itself refuses what is not an ordinary file, at open and again
// just before the replace.
TEST_F(InScratch, AtomicFileRefusesWhatIsNotAnOrdinaryFile) {
    // Link cases run only off Windows, Hidden and System only on Windows, where those attributes
    // exist.
    enum class Kind { Link, Directory, ReadOnly, Hidden, System };
    struct Case {
        Kind kind;
        const char* cause;  // what failureCause names
    };
#ifdef _WIN32
    const Case cases[] = {{Kind::Directory, "folder"}, {Kind::ReadOnly, "read-only"}, {Kind::Hidden, "hidden"},
                          {Kind::System, "system"}};
#else
    const Case cases[] = {{Kind::Link, "link"}, {Kind::Directory, "directory"}, {Kind::ReadOnly, "read-only"}};
#endif
    for (const Case& c : cases) {
        for (bool atCommit : {false, true}) {
            SCOPED_TRACE(std::string(c.cause) + (atCommit ? " at commit" : " at open"));
            fs::remove_all("t");
            fs::create_directory("t");
            writeAll("outside.txt", "precious");
            qv::platform::AtomicFile file;
            const auto makeHostile = [&] {
                std::error_code ec;
                fs::remove("t/Out.txt", ec);
                switch (c.kind) {
                    case Kind::Link: fs::create_symlink(dir_ / "outside.txt", "t/Out.txt"); break;
                    case Kind::Directory: fs::create_directory("t/Out.txt"); break;
                    case Kind::ReadOnly:
                        writeAll("t/Out.txt", "precious");
                        fs::permissions("t/Out.txt", fs::perms::owner_read);
                        break;
                    case Kind::Hidden:
                    case Kind::System:
                        writeAll("t/Out.txt", "precious");
#ifdef _WIN32
                        SetFileAttributesW(L"t\\Out.txt",
                                           c.kind == Kind::Hidden ? FILE_ATTRIBUTE_HIDDEN : FILE_ATTRIBUTE_SYSTEM);
#endif
                        break;
                }
            };
            // At commit, the file is opened while Out.txt is absent and the hostile entry appears
            // between write and commit, so commit itself must notice the change.
            if (atCommit) {
                ASSERT_TRUE(file.open("t/Out.txt"));
                ASSERT_TRUE(file.write("new"));
                makeHostile();
                EXPECT_FALSE(file.commit());
            } else {
                makeHostile();
                // Only a refusal at open is required to name the kind of entry in its cause.
                EXPECT_FALSE(file.open("t/Out.txt"));
                EXPECT_NE(file.failureCause().find(c.cause), std::string::npos) << file.failureCause();
            }
            EXPECT_FALSE(file.failureCause().empty());
            EXPECT_EQ(readAll("outside.txt"), "precious");
            if (c.kind == Kind::Link) {
                EXPECT_TRUE(fs::is_symlink("t/Out.txt"));
            } else if (c.kind == Kind::Directory) {
                EXPECT_TRUE(fs::is_directory("t/Out.txt"));
            } else {
                EXPECT_EQ(readAll("t/Out.txt"), "precious");
            }
            // Only Out.txt may remain in t, so a refused write must also remove its own temporary
            // file.
            EXPECT_EQ(std::distance(fs::directory_iterator("t"), fs::directory_iterator{}), 1) << "a temporary file is left";
            std::error_code ec;
            // Restoring write permission and normal attributes lets the next iteration remove
            // Out.txt.
            fs::permissions("t/Out.txt", fs::perms::owner_all, ec);
#ifdef _WIN32
            SetFileAttributesW(L"t\\Out.txt", FILE_ATTRIBUTE_NORMAL);
#endif
        }
    }
}
