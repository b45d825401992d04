#include "kinetic/telmark.h"

namespace qv {

int TelmarkMain() { return 1; }  // built with the kinetic matrix

}  // namespace qv
