// libFuzzer entry of the whole-programs target (body in fuzz/targets.h).
#include <fcntl.h>
#include <unistd.h>

#include "fuzz/targets.h"

// The programs' console line goes nowhere; libFuzzer reports on stderr.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    int null = open("/dev/null", O_WRONLY);
    if (null >= 0) {
        dup2(null, STDOUT_FILENO);
        close(null);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    qv::fuzz::runPrograms(data, size);
    return 0;
}
