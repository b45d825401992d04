// libFuzzer entry of the template writer target (body in fuzz/targets.h).
#include "fuzz/targets.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    qv::fuzz::runTemplateWriter(data, size);
    return 0;
}
