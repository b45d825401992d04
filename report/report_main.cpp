/*
 * Turns on floating-point traps and file-size signal handling, then runs the report program with
 * the platform's arguments.
 */
#include <string>
#include <vector>

#include "common/platform.h"
#include "report/report.h"

int main(int argc, char** argv) {
    qv::platform::enableFloatingPointTraps();
    qv::platform::ignoreFileSizeSignal();
    return qv::report::ModelReportMain(qv::platform::programArguments(argc, argv));
}
