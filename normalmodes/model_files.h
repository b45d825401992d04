// Loading a model directory for the normal-mode analysis (the current
// directory): masses, coordinates, s-vectors, C-matrix, species and the
// operations of its point group.
#pragma once
#include "normalmodes/normal_modes.h"

namespace qv::nm {

// Throws Failure (the model files' own messages) or InputError (Species.txt).
// `name` is the model's name for Modes.txt.
Model loadModel(const std::string& name);

}  // namespace qv::nm
