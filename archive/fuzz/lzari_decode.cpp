// Any byte string is a method-2 stream; the decoder must stay inside its bound.
#include <cstdint>
#include <cstdlib>

#include "archive/codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    uint32_t bound = (uint32_t(data[0]) << 8 | data[1]);  // keeps each run short
    uint8_t* out = static_cast<uint8_t*>(std::malloc(bound ? bound : 1));
    uint32_t n = lzari_decode(data + 2, out, uint32_t(size - 2), bound);
    if (n > bound) std::abort();
    std::free(out);
    return 0;
}
