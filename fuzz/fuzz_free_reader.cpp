// libFuzzer entry of the free reader target (body in fuzz/targets.h).
#include "fuzz/targets.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    qv::fuzz::runFreeReader(data, size);
    return 0;
}
