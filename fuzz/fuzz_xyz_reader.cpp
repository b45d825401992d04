// libFuzzer entry of the XYZ reader target (body in fuzz/xyz_reader_target.h).
#include "fuzz/xyz_reader_target.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    qv::fuzz::runXyzReader(data, size);
    return 0;
}
