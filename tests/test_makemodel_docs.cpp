// The worked example of docs/makemodel.md, run as it stands: its input file,
// its command, the report printed and the files written.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/program_runner.h"
#include "tests/support/real_model_check.h"

namespace {

namespace fs = std::filesystem;

struct Block {
    std::string marker;  // the comment before the block, e.g. "example-input: water.xyz"
    std::string text;    // its lines, each ending in '\n'
};

std::vector<Block> exampleBlocks(const std::string& doc) {
    std::vector<Block> blocks;
    std::istringstream in(doc);
    std::string line, marker;
    bool inBlock = false;
    for (std::string text; std::getline(in, line);) {
        if (!inBlock && line.rfind("<!-- example", 0) == 0) {
            marker = line.substr(5, line.size() - 9);
        } else if (line.rfind("```", 0) == 0) {
            if (inBlock && !marker.empty()) blocks.push_back({marker, text}), marker.clear();
            inBlock = !inBlock;
            text.clear();
        } else if (inBlock) {
            text += line + "\n";
        }
    }
    return blocks;
}

std::string withoutCr(std::string s) {
    s.erase(std::remove(s.begin(), s.end(), '\r'), s.end());
    return s;
}

// Each example in the order of the guide: its input files, its command, the
// report that command prints and the files it writes.
TEST(MakeModelGuide, WorkedExampleRunsAsDocumented) {
    const fs::path doc = fs::path(QV_TEST_DATA_DIR) / ".." / ".." / "docs" / "makemodel.md";
    const std::vector<Block> blocks = exampleBlocks(rmc::readWholeFile(doc));
    ASSERT_GE(blocks.size(), 4u);
    qv::test::ProgramRunner drive;
    qv::test::RunResult run;
    int checked = 0, commands = 0;
    for (const Block& b : blocks) {
        if (b.marker.rfind("example-input: ", 0) == 0) drive.writeFile(b.marker.substr(15), b.text);
        if (b.marker == "example-command") {
            std::istringstream words(b.text);
            std::string program;
            words >> program;
            ASSERT_EQ(program, "MakeModel");
            std::vector<std::string> arguments;
            for (std::string w; words >> w;) arguments.push_back(w);
            run = drive.run(QV_MAKEMODEL_PATH, {}, arguments);
            ASSERT_EQ(run.exitCode, 0) << run.err;
            ++commands;
        }
        if (b.marker == "example-output") {
            EXPECT_EQ(withoutCr(run.out), b.text);
            ++checked;
        }
        if (b.marker.rfind("example-result: ", 0) == 0) {
            const std::string file = b.marker.substr(16);
            const auto content = drive.readFile(file);
            ASSERT_TRUE(content.has_value()) << file;
            EXPECT_EQ(withoutCr(*content), b.text) << file;
            EXPECT_EQ(content->size(), b.text.size() + static_cast<std::size_t>(std::count(b.text.begin(), b.text.end(), '\n')))
                << file << ": every line ends in CR LF";
            ++checked;
        }
    }
    EXPECT_GE(commands, 2);
    EXPECT_GE(checked, 5);
}

}  // namespace
