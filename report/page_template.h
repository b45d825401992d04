// The page: HTML, style and script around the data island and the embedded
// viewer library. One self-contained file; it loads nothing from anywhere.
#pragma once
#include <string>
#include <string_view>

namespace qv::report {

struct PageParts {
    std::string_view title;      // the model's name
    std::string_view summary;    // the visible first line: formula, counts, point group
    std::string_view data;       // the JSON island's text (already safe inside a script element)
    std::string_view library;    // the viewer library
    std::string_view licence;    // its licence and notices, shown at the foot of the page
};

// The whole page; `script` draws it from the data. Lines end in LF on every platform, so that both write the
// same bytes.
std::string renderPage(const PageParts& parts, std::string_view script);

// Text made safe for HTML element content and attribute values.
std::string escapeHtml(std::string_view text);

}  // namespace qv::report
