#include "common/platform.h"
#include "normalmodes/normalmodes.h"

int main(int argc, char** argv) {
    qv::platform::enableFloatingPointTraps();
    // A write beyond the file-size limit then fails like any other write.
    qv::platform::ignoreFileSizeSignal();
    return qv::nm::NormalModesMain(qv::platform::programArguments(argc, argv));
}
