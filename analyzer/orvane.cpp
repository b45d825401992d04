#include "analyzer/orvane.h"

namespace qv {

int OrvaneMain() { return 1; }  // built by the analyzer's main flow

}  // namespace qv
