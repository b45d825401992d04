#include "kinetic/telmark.h"

int main() { return qv::TelmarkMain(); }
