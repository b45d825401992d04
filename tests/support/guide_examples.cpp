/*
 * Reads the guide pages (README.md and the docs .md files) from the source tree. It extracts each
 * example marked by an HTML comment and followed by a fenced block, and separately the model
 * markers that derive one model from another. guideModel combines both into a model's file set,
 * falling back to a folder under tests/data/models. normalisedLines lets example text be compared
 * regardless of CR and trailing spaces.
 */
#include "tests/support/guide_examples.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace qv::test {

namespace {

std::vector<std::string> splitWords(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

// CR is removed, so CRLF and LF pages give the same lines.
std::vector<std::string> pageLines(const std::string& page) {
    std::istringstream in(readSourceFile(page));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// The guide's own markers; other pages' markers (checked by their own tests) are passed over.
const std::regex kMarker(R"(^<!-- (output|output-start|excerpt|file|stdout|model): (.*) -->\s*$)");

}  // namespace

// The source root is fixed by the QV_SOURCE_DIR macro at build time.
std::string sourcePath(const std::string& relative) { return (fs::path(QV_SOURCE_DIR) / relative).string(); }

std::string readSourceFile(const std::string& relative) {
    std::ifstream in(sourcePath(relative), std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + relative);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> guidePages() {
    // README.md comes first, then the docs in name order, so the result does not depend on
    // directory iteration order.
    std::vector<std::string> pages{"README.md"};
    std::vector<std::string> docs;
    for (const auto& entry : fs::directory_iterator(sourcePath("docs")))
        if (entry.path().extension() == ".md") docs.push_back("docs/" + entry.path().filename().string());
    std::sort(docs.begin(), docs.end());
    pages.insert(pages.end(), docs.begin(), docs.end());
    return pages;
}

// For stdout markers, all words are program names. Other kinds need MODEL/NAME first, split at the
// first slash, and all but "file" need "after" and at least one program. Example: "output:
// h2o/Out.txt after A B" gives model h2o, file Out.txt and programs A and B.
std::vector<GuideExample> guideExamples(const std::vector<std::string>& pages) {
    std::vector<GuideExample> examples;
    for (const std::string& page : pages) {
        const std::vector<std::string> lines = pageLines(page);
        for (std::size_t i = 0; i < lines.size(); ++i) {
            std::smatch m;
            // Model markers are skipped here; guideModelMarkers collects them.
            if (!std::regex_match(lines[i], m, kMarker) || m[1] == "model") continue;
            GuideExample ex;
            ex.page = page;
            ex.line = static_cast<int>(i + 1);
            ex.kind = m[1];
            const std::vector<std::string> words = splitWords(m[2]);
            if (ex.kind == "stdout") {
                ex.programs = words;
            } else {
                if (words.empty() || words[0].find('/') == std::string::npos)
                    throw std::runtime_error(page + ":" + std::to_string(ex.line) + ": marker without MODEL/NAME");
                ex.model = words[0].substr(0, words[0].find('/'));
                ex.file = words[0].substr(words[0].find('/') + 1);
                if (ex.kind != "file") {
                    if (words.size() < 3 || words[1] != "after")
                        throw std::runtime_error(page + ":" + std::to_string(ex.line) + ": marker without 'after'");
                    ex.programs.assign(words.begin() + 2, words.end());
                }
            }
            // The fenced block on the next line.
            if (i + 1 >= lines.size() || lines[i + 1].rfind("```", 0) != 0)
                throw std::runtime_error(page + ":" + std::to_string(ex.line) + ": marker not followed by a block");
            // Lines up to the next line starting with ``` form the text, each ending in LF;
            // scanning resumes past the closing fence, so block content is never read as a marker.
            std::size_t j = i + 2;
            for (; j < lines.size() && lines[j].rfind("```", 0) != 0; ++j) ex.text += lines[j] + "\n";
            if (j >= lines.size()) throw std::runtime_error(page + ": unterminated block");
            examples.push_back(std::move(ex));
            i = j;
        }
    }
    return examples;
}

std::vector<std::string> guideModelMarkers(const std::vector<std::string>& pages) {
    std::vector<std::string> markers;
    for (const std::string& page : pages)
        for (const std::string& line : pageLines(page)) {
            std::smatch m;
            if (std::regex_match(line, m, kMarker) && m[1] == "model") markers.push_back(m[2]);
        }
    return markers;
}

// A "MODEL from BASE" marker starts from BASE's files, resolved recursively, and a later such
// marker replaces an earlier one. Then the model's own "file" examples add or replace files by
// name.
std::map<std::string, std::string> guideModel(const std::vector<GuideExample>& examples,
                                              const std::vector<std::string>& modelMarkers,
                                              const std::string& model) {
    std::map<std::string, std::string> files;
    bool defined = false;
    for (const std::string& marker : modelMarkers) {
        const std::vector<std::string> words = splitWords(marker);
        if (words.size() == 3 && words[0] == model && words[1] == "from") {
            files = guideModel(examples, modelMarkers, words[2]);
            defined = true;
        }
    }
    for (const GuideExample& ex : examples)
        if (ex.kind == "file" && ex.model == model) {
            files[ex.file] = ex.text;
            defined = true;
        }
    // Only .txt files in the folder are taken.
    if (!defined) {
        // A model the guide only names is one of the test models.
        const std::string folder = "tests/data/models/" + model;
        if (!fs::is_directory(sourcePath(folder)))
            throw std::runtime_error("no model " + model + " in the guide or tests/data/models/");
        for (const auto& entry : fs::directory_iterator(sourcePath(folder)))
            if (entry.path().extension() == ".txt")
                files[entry.path().filename().string()] =
                    readSourceFile(folder + "/" + entry.path().filename().string());
    }
    return files;
}

// Trailing spaces and CR are removed, and every line, including a final one without a newline,
// ends with exactly one LF.
std::string normalisedLines(const std::string& text) {
    std::istringstream in(text);
    std::string out;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::size_t end = line.find_last_not_of(' ');
        out += (end == std::string::npos ? std::string() : line.substr(0, end + 1)) + "\n";
    }
    return out;
}

}  // namespace qv::test
