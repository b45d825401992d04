// The worked examples of the user guide (docs/*.md), read from the pages so
// that the tests check what users read. An example is a fenced block right
// after a marker comment:
//   <!-- file: MODEL/NAME -->                  input file NAME of model MODEL
//   <!-- model: MODEL from BASE -->            MODEL starts as a copy of BASE
//   <!-- output: MODEL/NAME after P1 P2 -->    NAME as programs P1, P2 leave it
//   <!-- output-start: MODEL/NAME after P -->  the first lines of NAME
//   <!-- excerpt: MODEL/NAME after P -->       lines found together in NAME
//   <!-- stdout: PROGRAM ARGS -->              the console output of a run
// A model not defined in the guide is taken from examples/MODEL.
#pragma once
#include <map>
#include <string>
#include <vector>

namespace qv::test {

// Path of a file of the source tree ("docs/errors.md").
std::string sourcePath(const std::string& relative);
std::string readSourceFile(const std::string& relative);

struct GuideExample {
    std::string page;   // "docs/outputs.md"
    int line = 0;       // line of the marker
    std::string kind;   // file, output, output-start, excerpt, stdout
    std::string model;  // MODEL (file, output kinds)
    std::string file;   // NAME
    std::vector<std::string> programs;  // after ... / stdout: program, then arguments
    std::string text;   // the block's lines, each ending in '\n'
};

// Every example of these pages, in page order.
std::vector<GuideExample> guideExamples(const std::vector<std::string>& pages);

// The guide's pages: README.md and every docs/*.md.
std::vector<std::string> guidePages();

// The input files of a model (name -> content), from the guide or examples/.
std::map<std::string, std::string> guideModel(const std::vector<GuideExample>& examples,
                                              const std::vector<std::string>& modelMarkers,
                                              const std::string& model);

// "model: X from Y" markers of the pages, as "X from Y".
std::vector<std::string> guideModelMarkers(const std::vector<std::string>& pages);

// Text with CR LF turned into LF and the blanks at each line's end removed.
std::string normalisedLines(const std::string& text);

}  // namespace qv::test
