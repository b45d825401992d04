// The molecule viewer library embedded in the program at build time (the npm
// package 3dmol at the version pinned in web/package-lock.json), with its
// licence and the notices of what the minified file bundles.
#pragma once
#include <string_view>

namespace qv::report {

extern const std::string_view kViewerLibrary;  // 3Dmol-min.js
extern const std::string_view kViewerLicence;  // the package's LICENSE
extern const std::string_view kViewerNotices;  // 3Dmol-min.js.LICENSE.txt
extern const std::string_view kPageScript;     // report/page_script.js, the page's own script

}  // namespace qv::report
