#include <linux/kd.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <vector>

#include "platform/vpc.h"

namespace vpc {

void install_console_font_sink() {
    if (!isatty(0)) return;
    char type = 0;
    if (ioctl(0, KDGKBTYPE, &type) != 0) return;
    set_font_sink([](int height, int first, int count, const uint8_t* glyphs) {
        if (height <= 0 || height > 32 || first != 0 || count <= 0 || count > 512) return;
        // The console wants 32 rows per character whatever the height.
        std::vector<unsigned char> data(size_t(count) * 32, 0);
        for (int c = 0; c < count; ++c)
            for (int r = 0; r < height; ++r) data[size_t(c) * 32 + size_t(r)] = glyphs[c * height + r];
        console_font_op op{};
        op.op = KD_FONT_OP_SET;
        op.width = 8;
        op.height = unsigned(height);
        op.charcount = unsigned(count);
        op.data = data.data();
        ioctl(0, KDFONTOP, &op);
    });
}

}  // namespace vpc
