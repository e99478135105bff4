// The markup layout on any bytes: the first byte picks the width, the output buffer is
// twice the input as the viewer gives it; nothing may be written past it.
#include <stddef.h>
#include <stdint.h>

#include <cstring>
#include <vector>

#include "docs/layout.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 1 << 16) return 0;
    const int width = int(data[0] % 160) - 10;  // narrow and even negative widths too
    const char* text = reinterpret_cast<const char*>(data + 1);
    const int32_t length = int32_t(size - 1);
    const int32_t capacity = 2 * length + 1;
    std::vector<char> out(size_t(capacity) + 16, '\x55');
    LayoutReport report;
    const int32_t n = layout_document(text, length, out.data(), capacity, width, int(data[0]), &report);
    if (n < 0 || n > capacity) __builtin_trap();
    for (size_t i = size_t(capacity); i < out.size(); ++i)
        if (out[i] != '\x55') __builtin_trap();
    if (n > 0 && out[size_t(n) - 1] != '\n') __builtin_trap();  // whole lines only
    return 0;
}
