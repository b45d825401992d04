// Telmark's main flow: run frame, masses, structure files, TU, Tp.txt or Ts.txt.
#pragma once

namespace qv {

// Runs the whole program and returns its exit code (0 success, 1 failure).
int TelmarkMain();

}  // namespace qv
