// The fuzz targets link with --wrap for the platform's trap switch: the traps
// are enabled as in the programs, but libFuzzer keeps its own SIGFPE handler,
// so a floating-point fault is reported as a crash with its input saved.
#include <csignal>

extern "C" void __real__ZN2qv8platform24enableFloatingPointTrapsEv();

extern "C" void __wrap__ZN2qv8platform24enableFloatingPointTrapsEv() {
    struct sigaction fuzzerHandler {};
    sigaction(SIGFPE, nullptr, &fuzzerHandler);
    __real__ZN2qv8platform24enableFloatingPointTrapsEv();
    sigaction(SIGFPE, &fuzzerHandler, nullptr);
}
