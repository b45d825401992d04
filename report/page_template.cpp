/*
 * Assembles the report as one self-contained HTML file from fixed text pieces, with the variable
 * parts placed between them. The pieces run in this order: head and security policy, title, style,
 * heading and summary, then a body skeleton whose hidden sections the script fills and reveals.
 * After these come the licence in the footer, the library in its own script element, the data in a
 * JSON script element with the id "model-data", and finally the page script. Title, summary and
 * licence are escaped. Library, data and script go in as they are, so the data relies on
 * pageDataText's "<\/" to stay inside its element.
 */
#include "report/page_template.h"

namespace qv::report {
namespace {

// The policy forbids every load from anywhere: the page is one file and
// makes no request. The viewer compiles shaders from inline script only.
constexpr std::string_view kHead = R"(<!DOCTYPE html>
<html lang="en" data-ready="false">
<head>
<meta charset="utf-8">
<meta http-equiv="Content-Security-Policy" content="default-src 'none'; script-src 'unsafe-inline' 'unsafe-eval'; style-src 'unsafe-inline'; img-src data: blob:">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>)";

// Opens by closing the title element, so it has to follow the escaped title.
constexpr std::string_view kStyle = R"(</title>
<style>
body { font-family: system-ui, sans-serif; margin: 0 1.5em 2em; color: #222; }
h1 { font-size: 1.4em; margin: 0.6em 0 0.2em; }
#summary { margin: 0 0 0.8em; font-size: 1.05em; }
main { display: grid; grid-template-columns: minmax(0, 1.2fr) minmax(0, 1fr); gap: 1.5em; align-items: start; }
#viewer-panel { position: sticky; top: 0.5em; }
#viewer { position: relative; width: 100%; height: 520px; border: 1px solid #ccc; }
#lists { min-width: 0; overflow-x: auto; }
@media (max-width: 900px) { main { grid-template-columns: minmax(0, 1fr); } #viewer-panel { position: static; } }
.controls { margin: 0.4em 0; }
.controls label { margin-right: 1em; }
#selection { min-height: 1.3em; font-size: 0.95em; color: #444; }
ol.choices { margin: 0.2em 0 0.6em; padding-left: 0; list-style: none; max-height: 22em; overflow: auto; }
ol.choices li { cursor: pointer; padding: 1px 4px; font-family: ui-monospace, monospace; font-size: 0.9em; }
ol.choices li:hover { background: #eef; }
li.chosen, tr.chosen td { background: #ffe680 !important; }
table.modes tr[data-mode] { cursor: pointer; }
table.modes tr[data-mode]:hover td { background: #eef; }
table.modes td:last-child, table.modes th:last-child { text-align: left; }
li.unread, li.failed { color: #b00; }
table { border-collapse: collapse; margin: 0.3em 0 0.8em; font-size: 0.9em; }
th, td { border: 1px solid #ccc; padding: 2px 6px; text-align: right; }
th { background: #f3f3f3; }
table.matrix td { font-family: ui-monospace, monospace; font-size: 0.8em; }
table.matrix td.diagonal { outline: 2px solid #555; outline-offset: -2px; }
pre { background: #f7f7f7; padding: 0.6em; overflow: auto; font-size: 0.85em; }
.problem { border-left: 4px solid #b00; padding-left: 0.8em; }
.warning { color: #b00; }
footer { margin-top: 2em; font-size: 0.85em; color: #555; }
</style>
</head>
<body>
)";

// Ends inside an open pre element, which the escaped licence text fills.
constexpr std::string_view kBody = R"(<section id="unreadable-section" class="problem" hidden>
<h2>Files that could not be read</h2>
</section>
<section id="errors-section" class="problem" hidden>
<h2>Errors.txt</h2>
<pre id="errors-text"></pre>
<p id="errors-coordinate"></p>
</section>
<main>
<div id="viewer-panel">
<div id="viewer"></div>
<div class="controls">
<label><input type="checkbox" id="show-labels"> Atom numbers</label>
<label><input type="checkbox" id="show-elements" checked> Symmetry elements</label>
<button id="animate" type="button">Animate</button>
</div>
<p id="selection">Choose a coordinate to draw it.</p>
</div>
<div id="lists">
<section id="internal-section">
<h2>Internal coordinates</h2>
<div id="internal-coordinates"></div>
</section>
<section id="symmetry-section" hidden>
<h2>Symmetry: point group <span id="point-group"></span></h2>
<div id="blocks"></div>
<div id="species"></div>
<h3>Symmetry coordinates</h3>
<div id="symmetry-coordinates"></div>
</section>
<section id="modes-section" hidden>
<h2>Normal modes (<span id="modes-files"></span>)</h2>
<p>Choose a mode to animate it.</p>
<div id="modes"></div>
</section>
<section id="kinetic-section" hidden>
<h2>Kinetic matrix (<span id="kinetic-file"></span>)</h2>
</section>
</div>
</main>
<footer>
<details><summary>The embedded molecule viewer (3Dmol.js) and its licence</summary>
<pre>)";

// Closes the licence and opens the script element the library's source is written into.
constexpr std::string_view kLibraryOpen = R"(</pre>
</details>
</footer>
<script>
)";

// Closes the library script and opens the data element, which the browser does not execute.
constexpr std::string_view kDataOpen = R"(
</script>
<script type="application/json" id="model-data">)";

constexpr std::string_view kScriptOpen = R"(</script>
<script>
)";

constexpr std::string_view kEnd = R"(</script>
</body>
</html>
)";

}  // namespace

// Escaping these four characters is enough for text content and double-quoted attribute values.
// Each character is handled once, so the "&" in a replacement is never escaped again.
std::string escapeHtml(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\r': break;  // the same text from CR LF and LF files
            default: out += c;
        }
    }
    return out;
}

std::string renderPage(const PageParts& parts, std::string_view script) {
    std::string page;
    // The extra 16384 bytes leave room for the fixed pieces and the short texts, to avoid
    // regrowing the page.
    page.reserve(parts.library.size() + parts.data.size() + script.size() + 16384);
    page += kHead;
    page += escapeHtml(parts.title);
    // These are the UTF-8 bytes of an em dash, which the charset meta declaration lets the page
    // show.
    page += " \xE2\x80\x94 model report";
    page += kStyle;
    page += "<h1>Model ";
    page += escapeHtml(parts.title);
    page += "</h1>\n<p id=\"summary\">";
    page += escapeHtml(parts.summary);
    page += "</p>\n";
    page += kBody;
    page += escapeHtml(parts.licence);
    page += kLibraryOpen;
    page += parts.library;
    page += kDataOpen;
    page += parts.data;
    page += kScriptOpen;
    page += script;
    page += kEnd;
    return page;
}

}  // namespace qv::report
