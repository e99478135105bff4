/*
 * Swaps the font of a Linux virtual console and puts the user's own back when the program exits or
 * one of the listed signals arrives. install_console_font_sink registers the exit and signal
 * handlers first, then a sink that passes fonts to apply_console_font. That function saves the
 * device's state in kept before its first change, and restore_console_font writes it back. keptOn
 * says whether anything was saved, restored that it has been put back.
 */
#include "platform/console_font.h"

#include <iconv.h>
#include <linux/kd.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <set>

#include "platform/bytes.h"
#include "platform/vpc.h"

namespace vpc {

namespace {

class LinuxConsole : public ConsoleDevice {
public:
    bool get(ConsoleFontData* font) override {
        // Room for the largest font requested: 512 characters of 32 rows at 4 bytes a row (32
        // pixels), 65536 bytes. The call replaces these limits in op with the font's real sizes.
        font->glyphs.assign(size_t(512) * 32 * 4, 0);
        console_font_op op{};
        op.op = KD_FONT_OP_GET;
        op.width = 32;
        op.height = 32;
        op.charcount = 512;
        op.data = font->glyphs.data();
        if (ioctl(0, KDFONTOP, &op) != 0) return false;
        font->width = op.width;
        font->height = op.height;
        font->count = op.charcount;
        std::vector<unipair> pairs(4096);
        unimapdesc desc{uint16_t(pairs.size()), pairs.data()};
        font->unimap.clear();
        // A failed map read leaves unimap empty and get still succeeds; set then leaves the
        // console's map alone.
        if (ioctl(0, GIO_UNIMAP, &desc) == 0)
            for (unsigned i = 0; i < desc.entry_ct; ++i) font->unimap.push_back({pairs[i].unicode, pairs[i].fontpos});
        return true;
    }
    bool set(const ConsoleFontData& font) override {
        console_font_op op{};
        op.op = KD_FONT_OP_SET;
        op.width = font.width;
        op.height = font.height;
        op.charcount = font.count;
        op.data = const_cast<unsigned char*>(font.glyphs.data());
        if (ioctl(0, KDFONTOP, &op) != 0) return false;
        if (font.unimap.empty()) return true;
        unimapinit init{};
        // PIO_UNIMAP adds to the current map, so the old pairs have to go first.
        ioctl(0, PIO_UNIMAPCLR, &init);
        std::vector<unipair> pairs;
        for (const auto& [u, pos] : font.unimap) pairs.push_back(unipair{u, pos});
        unimapdesc desc{uint16_t(pairs.size()), pairs.data()};
        return ioctl(0, PIO_UNIMAP, &desc) == 0;
    }
};

// The symbols code page 437 draws for its control codes, with the house at 7Fh.
const uint16_t kLowGlyphs[32] = {0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
                                 0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
                                 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
                                 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC};

// Pairs each character of the code page with its byte, which is also its glyph position. The first
// byte to claim a character keeps it, so printable bytes win over control codes: U+00A7 maps to
// F5h in code page 850, but to 15h in 437, which has it only among the low glyphs. An unknown code
// page falls back to 437; bytes that do not convert are left out.
std::vector<std::pair<uint16_t, uint16_t>> code_page_map(const std::string& codePage) {
    std::vector<std::pair<uint16_t, uint16_t>> map;
    std::set<uint16_t> seen;
    iconv_t cd = iconv_open("UCS-2LE", ("CP" + codePage).c_str());
    if (cd == iconv_t(-1)) cd = iconv_open("UCS-2LE", "CP437");
    for (int b = 0x20; b < 0x100 && cd != iconv_t(-1); ++b) {
        char in = char(b);
        char* inp = &in;
        size_t inleft = 1;
        unsigned char out[2];
        char* outp = reinterpret_cast<char*>(out);
        size_t outleft = 2;
        if (iconv(cd, &inp, &inleft, &outp, &outleft) == size_t(-1) || outleft != 0) continue;
        uint16_t u = bytes::load16(out);
        if (b == 0x7F) u = 0x2302;
        if (seen.insert(u).second) map.push_back({u, uint16_t(b)});
    }
    if (cd != iconv_t(-1)) iconv_close(cd);
    for (int b = 0; b < 32; ++b)
        if (seen.insert(kLowGlyphs[b]).second) map.push_back({kLowGlyphs[b], uint16_t(b)});
    return map;
}

ConsoleDevice* keptOn = nullptr;
ConsoleFontData kept;
volatile sig_atomic_t restored = 0;

const int kSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGABRT, SIGSEGV, SIGBUS, SIGFPE};
struct sigaction previous[sizeof kSignals / sizeof kSignals[0]];

// Puts the font back, then lets the signal take its earlier course: a plain handler is called, an
// ignored signal stays ignored, and otherwise the default action is set and the signal raised
// again, so the process ends with the right status.
void on_signal(int sig) {
    restore_console_font();
    for (size_t i = 0; i < sizeof kSignals / sizeof kSignals[0]; ++i) {
        if (kSignals[i] != sig) continue;
        // Whoever was there before (the toolkit puts the terminal back) goes on from here.
        if (!(previous[i].sa_flags & SA_SIGINFO) && previous[i].sa_handler != SIG_DFL &&
            previous[i].sa_handler != SIG_IGN && previous[i].sa_handler != on_signal) {
            previous[i].sa_handler(sig);
            return;
        }
        if (previous[i].sa_handler == SIG_IGN) return;
    }
    signal(sig, SIG_DFL);
    raise(sig);
}

void chain_signals() {
    for (size_t i = 0; i < sizeof kSignals / sizeof kSignals[0]; ++i) {
        struct sigaction now {};
        sigaction(kSignals[i], nullptr, &now);
        // Saving on_signal as its own predecessor would lose the real one, so signals already
        // hooked are passed over on a repeated call.
        if (!(now.sa_flags & SA_SIGINFO) && now.sa_handler == on_signal) continue;
        previous[i] = now;
        struct sigaction sa {};
        sa.sa_handler = on_signal;
        sigemptyset(&sa.sa_mask);
        sigaction(kSignals[i], &sa, nullptr);
    }
}

}  // namespace

ConsoleDevice* linux_console() {
    static LinuxConsole console;
    if (!isatty(0)) return nullptr;
    char type = 0;
    // The keyboard query is answered by a virtual console but not by a terminal emulator or a
    // serial line, which are terminals too.
    return ioctl(0, KDGKBTYPE, &type) == 0 ? &console : nullptr;
}

bool apply_console_font(ConsoleDevice* device, int height, int count, const uint8_t* glyphs,
                        const std::string& codePage) {
    if (!device || height <= 0 || height > 32 || count <= 0 || count > 512) return false;
    // Only the first change saves; later ones would find the program's own font on the device. If
    // saving fails, nothing is changed.
    if (!keptOn) {
        ConsoleFontData user;
        if (!device->get(&user)) return false;
        kept = std::move(user);
        keptOn = device;
        restored = 0;
    }
    ConsoleFontData font;
    font.width = 8;
    font.height = unsigned(height);
    font.count = unsigned(count);
    // The console wants 32 rows per character whatever the height.
    font.glyphs.assign(size_t(count) * 32, 0);
    // Source rows are packed, target rows are not: at height 16, row 3 of character 65 moves from
    // byte 1043 to byte 2083.
    for (int c = 0; c < count; ++c)
        for (int r = 0; r < height; ++r) font.glyphs[size_t(c) * 32 + size_t(r)] = glyphs[c * height + r];
    font.unimap = code_page_map(codePage);
    return device->set(font);
}

void restore_console_font() {
    if (!keptOn || restored) return;
    // Set before the device is touched, so a signal arriving during the restore does not start a
    // second one.
    restored = 1;
    keptOn->set(kept);
}

void install_console_font_sink(const std::string& codePage) {
    ConsoleDevice* console = linux_console();
    if (!console) return;
    static bool once = false;
    if (!once) {
        once = true;
        std::atexit(restore_console_font);
    }
    // Runs on each call, unlike the exit registration, to get in front of handlers installed since
    // the last one.
    chain_signals();
    vpc::set_font_sink([console, codePage](int height, int first, int count, const uint8_t* glyphs) {
        if (first == 0) apply_console_font(console, height, count, glyphs, codePage);
    });
}

}  // namespace vpc
