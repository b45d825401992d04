// Telmark's main flow: run frame, masses, structure files, TU, Tp.txt or Ts.txt.
#pragma once
#include "common/command_line.h"

namespace qv {

// Runs the whole program and returns its exit code (0 success, 1 failure).
int TelmarkMain(ModelSource source = ModelSource::Configuration, Viewer viewer = Viewer::Show);

}  // namespace qv
