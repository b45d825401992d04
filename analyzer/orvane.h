// Orvane's main flow: run frame, model, analysis stage, outputs.
#pragma once

namespace qv {

// Runs the whole program and returns its exit code (0 success, 1 failure).
int OrvaneMain();

}  // namespace qv
