#include "analyzer/orvane.h"

int main() { return qv::OrvaneMain(); }
