// The NormalModes program: frequencies by symmetry species with a PED over the
// model's symmetry coordinates, from a Hessian or a force field.
#pragma once
#include <string>
#include <vector>

namespace qv::nm {

// Exit statuses: 0 written, 1 bad input (one message on stderr, nothing
// written), 2 bad command line.
int NormalModesMain(const std::vector<std::string>& args);

}  // namespace qv::nm
