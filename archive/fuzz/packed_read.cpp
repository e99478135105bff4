// A packed file of any content.
#include <cstdint>
#include <cstdlib>

#include "archive/archive.h"
#include "platform/sysio.h"
#include "tests/fuzz/fuzz_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::write_scratch(data, size);
    uint8_t* out = nullptr;
    int32_t length = -1;
    int r = packed_file_read(fuzz::scratch_path().c_str(), &out, &length);
    // A failed read must hand back no buffer and set the length to 0, which the starting -1 makes
    // visible.
    if (r != 0 && (out || length != 0)) std::abort();
    if (r == 0) {
        volatile uint8_t sink = 0;
        // The volatile sink keeps these reads from being optimised away.
        for (int32_t i = 0; i < length; i += 512) sink = sink + out[i];
        sys::release(out);
    }
    return 0;
}
