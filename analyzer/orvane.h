// Orvane's main flow: run frame, model, analysis stage, outputs.
#pragma once
#include "common/command_line.h"

namespace qv {

// Runs the whole program and returns its exit code (0 success, 1 failure).
int OrvaneMain(ModelSource source = ModelSource::Configuration, Viewer viewer = Viewer::Show);

}  // namespace qv
