// ModelReport's main flow: read the model directory, write its page.
//   ModelReport MODEL_DIR [--out FILE] [--open]
// Exit status: 0 page written; 1 no page (the model directory cannot be
// entered, InfTable.txt, AtomMasses.txt or AtomCoords.txt cannot be read, the
// page cannot be written), with one line on stderr; 2 bad arguments. Other
// files that cannot be read are named in the page and on stderr, and the page
// is written (exit 0). No model file is ever changed.
#pragma once
#include <string>
#include <vector>

namespace qv::report {

int ModelReportMain(const std::vector<std::string>& args);

}  // namespace qv::report
