// libFuzzer entry of the Hessian and force-field reader target (body in
// fuzz/hessian_reader_target.h).
#include "fuzz/hessian_reader_target.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    qv::fuzz::runHessianReader(data, size);
    return 0;
}
