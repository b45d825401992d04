// Replays every saved fuzz finding (tests/data/fuzz_regressions/<target>/) and
// every seed input (fuzz/corpus/<target>/) through the fuzz target's body: each
// must run to its end with floating-point traps on, no failed check (a failed
// check or a trap ends the test program) and, in the sanitizer build, no
// sanitizer report. The saved findings of the programs must also end the way
// their fix made them end.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/model.h"
#include "fuzz/targets.h"
#include "fuzz/hessian_reader_target.h"
#include "fuzz/xyz_reader_target.h"

namespace {

namespace fs = std::filesystem;

using Body = void (*)(const std::uint8_t*, std::size_t);

std::string readBytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<fs::path> inputsOf(const std::string& target) {
    const fs::path data = QV_TEST_DATA_DIR;
    std::vector<fs::path> files;
    for (const fs::path& dir : {data / "fuzz_regressions" / target, data / ".." / ".." / "fuzz" / "corpus" / target}) {
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(dir, ec))
            if (entry.is_regular_file()) files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

void replayAll(const std::string& target, Body body) {
    std::vector<fs::path> files = inputsOf(target);
    ASSERT_FALSE(files.empty()) << "no inputs for " << target;
    for (const fs::path& file : files) {
        SCOPED_TRACE(file.string());
        const std::string bytes = readBytes(file);
        body(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    }
}

TEST(FuzzRegressions, FreeReader) { replayAll("free_reader", qv::fuzz::runFreeReader); }
TEST(FuzzRegressions, TemplateWriter) { replayAll("template_writer", qv::fuzz::runTemplateWriter); }
TEST(FuzzRegressions, ModelFiles) { replayAll("model_files", qv::fuzz::runModelFiles); }
TEST(FuzzRegressions, Cmatrix) { replayAll("cmatrix", qv::fuzz::runCmatrix); }
TEST(FuzzRegressions, Programs) { replayAll("programs", qv::fuzz::runPrograms); }
TEST(FuzzRegressions, XyzReader) { replayAll("xyz_reader", qv::fuzz::runXyzReader); }
TEST(FuzzRegressions, HessianReader) { replayAll("hessian_reader", qv::fuzz::runHessianReader); }

// Masses and coordinates large enough to overflow the inertia sums (the
// programs trapped on them) are refused by the model reader: Orvane fails
// with the reader's message and writes none of its outputs.
TEST(FuzzRegressions, HugeMassOrCoordinateIsRefusedBeforeTheAnalysis) {
    const struct {
        const char* input;
        const char* message;
    } cases[] = {
        {"inertia_overflow_huge_mass", "Error in file AtomMasses.txt: bad mass of atom 1"},
        {"inertia_overflow_huge_coordinate", "Error in file AtomCoords.txt: coordinate out of range for atom 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        const std::string bytes = readBytes(fs::path(QV_TEST_DATA_DIR) / "fuzz_regressions" / "programs" / c.input);
        ASSERT_FALSE(bytes.empty());
        qv::fuzz::ProgramsFixture fixture;
        const qv::fuzz::ProgramCodes codes =
            fixture.run(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
        EXPECT_EQ(codes.orvane, 1);
        EXPECT_FALSE(fs::exists(fixture.modelDir() / "Symmetry.txt"));
        EXPECT_FALSE(fs::exists(fixture.modelDir() / "Cmatrix.txt"));
        // Telmark's own failure replaced Errors.txt; the reader gives the message.
        qv::fuzz::CurrentDirScope cwd(fixture.modelDir());
        try {
            const qv::ModelInfo info = qv::readInfTable(false, qv::kMainFieldLength);
            qv::readRecipMasses(info.NAt, qv::kMainFieldLength);
            qv::readCoords(info.NAt, qv::kMainFieldLength);
            ADD_FAILURE() << "the model files were accepted";
        } catch (const qv::Failure& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

}  // namespace
