// Species.txt as text: the file Orvane writes for every test model reads back
// into data that writes the same bytes again, malformed files give their line
// and problem, and the components of a species follow its label.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/species_file.h"
#include "tests/support/program_runner.h"

namespace {

namespace fs = std::filesystem;
using qv::test::ProgramRunner;

// Reads in binary so carriage returns reach the comparisons unchanged.
std::string readText(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(SpeciesFileText, WhatOrvaneWritesForEveryModelReadsBackToTheSameBytes) {
    std::vector<fs::path> dirs;
    // Only subdirectories holding an InfTable.txt count as models.
    for (const auto& entry : fs::directory_iterator(fs::path(QV_TEST_DATA_DIR) / "models"))
        if (fs::exists(entry.path() / "InfTable.txt")) dirs.push_back(entry.path());
    // Sorting fixes the run order so the scoped trace names the same model on every run.
    std::sort(dirs.begin(), dirs.end());
    int files = 0;
    for (const fs::path& dir : dirs) {
        SCOPED_TRACE(dir.filename().string());
        // A fresh runner per model keeps one model's output from leaking into the next.
        ProgramRunner drive;
        drive.copyModel("Models/M", dir.string());
        drive.configure("Models", "M");
        drive.run(QV_ORVANE_PATH);
        const auto text = drive.readFile("Models/M/Species.txt");
        // Models for which Orvane writes no Species.txt are skipped and do not count toward the
        // minimum below.
        if (!text) continue;
        ++files;
        const qv::SpeciesFileRead read = qv::readSpeciesFile(*text);
        ASSERT_TRUE(read.file) << read.message();
        // Writing the parsed data must reproduce Orvane's bytes exactly.
        EXPECT_EQ(qv::formatSpeciesFile(*read.file), *text);
        // The summary read from the file must match one recomputed from its rows.
        EXPECT_EQ(read.file->summary, qv::vibrationsBySpecies(read.file->rows));
        // Line ends and a byte-order mark do not change what is read.
        std::string lf = *text;
        // Removing every carriage return turns CRLF endings into LF.
        lf.erase(std::remove(lf.begin(), lf.end(), '\r'), lf.end());
        const qv::SpeciesFileRead again = qv::readSpeciesFile("\xEF\xBB\xBF" + lf);
        ASSERT_TRUE(again.file) << again.message();
        // Only the parsed data is compared, since the bytes now differ.
        EXPECT_EQ(*again.file, *read.file);
    }
    // Fewer than 35 readable files means models went missing or Orvane stopped writing them.
    EXPECT_GE(files, 35);
}

TEST(SpeciesFileText, EveryBadFileGivesItsLineAndProblem) {
    int cases = 0;
    for (const auto& entry : fs::directory_iterator(fs::path(QV_TEST_DATA_DIR) / "species" / "bad")) {
        const fs::path p = entry.path();
        if (p.extension() != ".txt") continue;
        // Each bad .txt is paired with a same-named .expected file holding the exact message.
        std::string expected = readText(fs::path(p).replace_extension(".expected"));
        while (!expected.empty() && (expected.back() == '\n' || expected.back() == '\r')) expected.pop_back();
        const qv::SpeciesFileRead read = qv::readSpeciesFile(readText(p));
        EXPECT_FALSE(read.file) << p.filename();
        EXPECT_EQ(read.message(), expected) << p.filename();
        ++cases;
    }
    EXPECT_GE(cases, 9);
}

TEST(SpeciesFileText, ComponentsOfASpeciesFollowItsLabel) {
    const struct {
        const char* label;
        int components;
    } cases[] = {{"A1g", 1}, {"B3u", 1}, {"E'", 2},      {"E2u", 2},     {"T2g", 3}, {"Pi_u", 2},
                 {"Pi", 2},  {"Delta_g", 2}, {"Sigma+", 1}, {"Sigma_u+", 1}, {"", 1}};
    // E and Pi, Delta labels give 2, T gives 3, while A, B, Sigma and the empty label give 1.
    for (const auto& c : cases) EXPECT_EQ(qv::speciesComponents(c.label), c.components) << c.label;
}

}  // namespace
