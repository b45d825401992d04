// The MakeModel program: a model directory from an XYZ geometry file.
#pragma once
#include <string>
#include <vector>

namespace qv::mm {

// Exit statuses: 0 written, 1 bad input, a failed write or memory that cannot
// be had (one message on stderr), 2 bad command line.
int MakeModelMain(const std::vector<std::string>& args);

}  // namespace qv::mm
