/*
 * Entry point: hands the command line to the shared runner, which calls TelmarkMain.
 */
#include "kinetic/telmark.h"

int main(int argc, char** argv) {
    return qv::runCommandLine(
        {"Telmark", "Kinetic matrix builder: Tp.txt (one block) or Ts.txt; run Orvane on the model first."}, argc,
        argv, [](qv::ModelSource source, qv::Viewer viewer) { return qv::TelmarkMain(source, viewer); });
}
