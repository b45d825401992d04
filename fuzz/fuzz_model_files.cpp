// libFuzzer entry of the model files target (body in fuzz/targets.h).
#include "fuzz/targets.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    qv::fuzz::runModelFiles(data, size);
    return 0;
}
