// Replays every saved fuzz finding (tests/data/fuzz_regressions/<target>/) and
// every seed input (fuzz/corpus/<target>/) through the fuzz target's body: each
// must run to its end with floating-point traps on, no failed check and, in the
// sanitizer build, no sanitizer report.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/targets.h"
#include "fuzz/xyz_reader_target.h"

namespace {

namespace fs = std::filesystem;

using Body = void (*)(const std::uint8_t*, std::size_t);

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
        std::ifstream in(file, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        body(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    }
}

TEST(FuzzRegressions, FreeReader) { replayAll("free_reader", qv::fuzz::runFreeReader); }
TEST(FuzzRegressions, TemplateWriter) { replayAll("template_writer", qv::fuzz::runTemplateWriter); }
TEST(FuzzRegressions, ModelFiles) { replayAll("model_files", qv::fuzz::runModelFiles); }
TEST(FuzzRegressions, Cmatrix) { replayAll("cmatrix", qv::fuzz::runCmatrix); }
TEST(FuzzRegressions, Programs) { replayAll("programs", qv::fuzz::runPrograms); }
TEST(FuzzRegressions, XyzReader) { replayAll("xyz_reader", qv::fuzz::runXyzReader); }

}  // namespace
