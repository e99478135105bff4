#pragma once
// The screen font on a Linux virtual console: the user's font and unicode map are kept at
// the first change and put back at the end of the program, however it ends (short of
// SIGKILL). The console is reached through a small device interface, so that the order
// of saving, changing and restoring can be checked without a console.
#include <stdint.h>

#include <string>
#include <vector>

namespace vpc {

struct ConsoleFontData {
    unsigned width = 0, height = 0, count = 0;
    std::vector<unsigned char> glyphs;  // 32 rows per character, as the console keeps them
    std::vector<std::pair<uint16_t, uint16_t>> unimap;  // (unicode, glyph position)
};

class ConsoleDevice {
public:
    virtual ~ConsoleDevice() = default;
    virtual bool get(ConsoleFontData* font) = 0;
    virtual bool set(const ConsoleFontData& font) = 0;
};

// The virtual console on standard input, or nullptr when standard input is none.
ConsoleDevice* linux_console();

// Loads an 8 x `height` font of `count` characters in the order of the DOS code page
// `codePage` ("437", "850"), with a unicode map for that order, into `device`; the first
// call keeps what the device had. Returns false when the device refused.
bool apply_console_font(ConsoleDevice* device, int height, int count, const uint8_t* glyphs,
                        const std::string& codePage);
// Puts the kept font and map back (once); nothing when none was kept.
void restore_console_font();

// install_console_font_sink (platform/vpc.h) hands the fonts of the video BIOS call to
// the Linux console through these.

}  // namespace vpc
