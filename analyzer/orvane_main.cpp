/*
 * Passes argc and argv to runCommandLine, whose callback runs OrvaneMain with the chosen source
 * and viewer.
 */
#include "analyzer/orvane.h"

int main(int argc, char** argv) {
    return qv::runCommandLine(
        {"Orvane", "Symmetry analyzer: point group, symmetry coordinates, Symmetry.txt, Cmatrix.txt."}, argc, argv,
        [](qv::ModelSource source, qv::Viewer viewer) { return qv::OrvaneMain(source, viewer); });
}
