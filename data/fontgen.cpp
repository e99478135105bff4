// Build-time tool: makes an 8x16 screen font (256 glyphs x 16 rows = 4096 bytes) in a DOS
// code page order from an uncompressed PC screen font (PSF1 or PSF2) with a Unicode table.
//
//   fontgen <font.psf> <code page, e.g. CP437> <out.fnt>
//
// Every glyph is looked up by the Unicode character that the code page assigns to the byte.
// Characters the source font lacks are drawn here where a shape is known, else shown as a
// hollow box and listed on stderr.
#include <iconv.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/bytes.h"

namespace {

// The picture characters that the display adapter shows for the control codes 0-31 and 127;
// iconv maps these bytes to control characters, which no font draws.
const char32_t kControlPictures[32] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9,
    0x2642, 0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7,
    0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC};
const char32_t kHouse = 0x2302;

// Shapes that fonts often keep under a neighbouring code point.
struct Alternative {
    char32_t c;
    char32_t others[2];  // 0: none
};
constexpr Alternative kAlternatives[] = {
    {0x00B5, {0x03BC}},           // micro sign / Greek mu
    {0x03BC, {0x00B5}},
    {0x00DF, {0x03B2}},           // sharp s / Greek beta
    {0x03B2, {0x00DF}},
    {0x2205, {0x03C6, 0x00F8}},   // empty set
    {0x03C6, {0x2205, 0x00F8}},
    {0x2208, {0x03B5}},           // element of / Greek epsilon
    {0x03B5, {0x2208}},
    {0x2126, {0x03A9}},           // ohm / Greek Omega
    {0x03A9, {0x2126}},
    {0x2219, {0x00B7, 0x2022}},   // bullet operator / middle dot
    {0x00B7, {0x2219}},
    {0x2022, {0x25CF, 0x2219}},
    {0x207F, {0x006E}},
    {0x25AC, {0x2582, 0x2584}},
    {0x25BA, {0x25B6}},
    {0x25C4, {0x25C0}},
};

// Drawn here for shapes that the source fonts often lack (picture characters of the control
// codes); used only when the font has no glyph of its own.
struct Drawn {
    char32_t c;
    uint8_t rows[16];
};
const Drawn kDrawn[] = {
    {0x263A, {0, 0, 0x3C, 0x42, 0x81, 0xA5, 0x81, 0x81, 0xA5, 0x99, 0x42, 0x3C, 0, 0, 0, 0}},
    {0x263B, {0, 0, 0x3C, 0x7E, 0xFF, 0xDB, 0xFF, 0xFF, 0xDB, 0xE7, 0x7E, 0x3C, 0, 0, 0, 0}},
    {0x2665, {0, 0, 0, 0x66, 0xFF, 0xFF, 0xFF, 0xFF, 0x7E, 0x3C, 0x18, 0, 0, 0, 0, 0}},
    {0x2666, {0, 0, 0, 0x18, 0x3C, 0x7E, 0xFF, 0x7E, 0x3C, 0x18, 0, 0, 0, 0, 0, 0}},
    {0x2663, {0, 0, 0x18, 0x3C, 0x3C, 0x18, 0xDB, 0xFF, 0xFF, 0xDB, 0x18, 0x3C, 0, 0, 0, 0}},
    {0x2660, {0, 0, 0x18, 0x3C, 0x7E, 0xFF, 0xFF, 0xFF, 0x7E, 0x18, 0x18, 0x3C, 0, 0, 0, 0}},
    {0x2022, {0, 0, 0, 0, 0, 0, 0x18, 0x3C, 0x3C, 0x18, 0, 0, 0, 0, 0, 0}},
    {0x25D8, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xE7, 0xC3, 0xC3, 0xE7, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
    {0x25CB, {0, 0, 0, 0, 0x3C, 0x66, 0x42, 0x42, 0x66, 0x3C, 0, 0, 0, 0, 0, 0}},
    {0x25D9, {0xFF, 0xFF, 0xFF, 0xFF, 0xC3, 0x99, 0xBD, 0xBD, 0x99, 0xC3, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
    {0x2642, {0, 0, 0x0F, 0x03, 0x05, 0x09, 0x78, 0xCC, 0xCC, 0xCC, 0x78, 0, 0, 0, 0, 0}},
    {0x2640, {0, 0, 0x3C, 0x66, 0x66, 0x66, 0x3C, 0x18, 0x7E, 0x18, 0x18, 0, 0, 0, 0, 0}},
    {0x266A, {0, 0, 0x18, 0x1C, 0x16, 0x12, 0x10, 0x10, 0x70, 0xF0, 0x60, 0, 0, 0, 0, 0}},
    {0x266B, {0, 0, 0x3F, 0x21, 0x3F, 0x21, 0x21, 0x21, 0xE7, 0xE7, 0x42, 0, 0, 0, 0, 0}},
    {0x263C, {0, 0, 0, 0x18, 0x5A, 0x3C, 0xE7, 0x3C, 0x5A, 0x18, 0, 0, 0, 0, 0, 0}},
    {0x2195, {0, 0, 0x18, 0x3C, 0x7E, 0x18, 0x18, 0x18, 0x7E, 0x3C, 0x18, 0, 0, 0, 0, 0}},
    {0x21A8, {0, 0, 0x18, 0x3C, 0x7E, 0x18, 0x18, 0x18, 0x7E, 0x3C, 0x18, 0x7E, 0, 0, 0, 0}},
    {0x221F, {0, 0, 0, 0, 0, 0, 0xC0, 0xC0, 0xC0, 0xFE, 0, 0, 0, 0, 0, 0}},
    {0x2194, {0, 0, 0, 0, 0, 0x24, 0x66, 0xFF, 0x66, 0x24, 0, 0, 0, 0, 0, 0}},
    {0x2302, {0, 0, 0, 0, 0x10, 0x38, 0x6C, 0xC6, 0x82, 0x82, 0xFE, 0, 0, 0, 0, 0}},
    {0x25AC, {0, 0, 0, 0, 0, 0, 0, 0, 0xFE, 0xFE, 0xFE, 0xFE, 0, 0, 0, 0}},
};

// Block elements and shades: plain patterns, computed.
bool blockElement(char32_t c, uint8_t rows[16]) {
    for (int r = 0; r < 16; ++r) {
        uint8_t v;
        switch (c) {
            case 0x2580: v = r < 8 ? 0xFF : 0; break;     // upper half
            case 0x2584: v = r < 8 ? 0 : 0xFF; break;     // lower half
            case 0x2588: v = 0xFF; break;                 // full block
            case 0x258C: v = 0xF0; break;                 // left half
            case 0x2590: v = 0x0F; break;                 // right half
            case 0x2591: v = r % 2 ? 0x22 : 0x88; break;  // light shade
            case 0x2592: v = r % 2 ? 0x55 : 0xAA; break;  // medium shade
            case 0x2593: v = r % 2 ? 0xDD : 0x77; break;  // dark shade
            default: return false;
        }
        rows[r] = v;
    }
    return true;
}

// Double-line box drawing. Many console fonts fold these into the single-line shapes,
// which makes double window frames look single; they are then drawn here, fitted to the
// font's own single lines so that mixed joins meet. Each segment is four letters: h or v,
// the line it lies on (single s/S, double T/B rows or L/R columns), and where it starts
// and ends (0 the cell's edge, E the opposite edge, or one of the lines).
struct DoubleBox {
    char32_t c;
    const char* segments;
};
const DoubleBox kDoubleBoxes[] = {
    {0x2550, "hT0E hB0E"},
    {0x2551, "vL0E vR0E"},
    {0x2552, "hTSE hBSE vSTE"},
    {0x2553, "vLsE vRsE hsLE"},
    {0x2554, "hTLE hBRE vLTE vRBE"},
    {0x2555, "hT0S hB0S vSTE"},
    {0x2556, "vLsE vRsE hs0R"},
    {0x2557, "hT0R hB0L vRTE vLBE"},
    {0x2558, "hTSE hBSE vS0B"},
    {0x2559, "vL0s vR0s hsLE"},
    {0x255A, "hBLE hTRE vL0B vR0T"},
    {0x255B, "hT0S hB0S vS0B"},
    {0x255C, "vL0s vR0s hs0R"},
    {0x255D, "hB0R hT0L vR0B vL0T"},
    {0x255E, "vS0E hTSE hBSE"},
    {0x255F, "vL0E vR0E hsRE"},
    {0x2560, "vL0E vR0T vRBE hTRE hBRE"},
    {0x2561, "vS0E hT0S hB0S"},
    {0x2562, "vL0E vR0E hs0L"},
    {0x2563, "vR0E vL0T vLBE hT0L hB0L"},
    {0x2564, "hT0E hB0E vSBE"},
    {0x2565, "hs0E vLsE vRsE"},
    {0x2566, "hT0E hB0L hBRE vLBE vRBE"},
    {0x2567, "hT0E hB0E vS0T"},
    {0x2568, "hs0E vL0s vR0s"},
    {0x2569, "hB0E hT0L hTRE vL0T vR0T"},
    {0x256A, "hT0E hB0E vS0E"},
    {0x256B, "vL0E vR0E hs0E"},
    {0x256C, "hT0L hTRE hB0L hBRE vL0T vLBE vR0T vRBE"},
};

struct Span {
    int lo, hi;
};

// The single lines of the font: rows of the horizontal line, columns of the vertical one.
bool singleLines(const uint8_t* horizontal, const uint8_t* vertical, Span& rows, Span& cols) {
    rows = {-1, -1};
    for (int r = 0; r < 16; ++r)
        if (horizontal[r]) {
            if (horizontal[r] != 0xFF || (rows.hi >= 0 && rows.hi != r - 1)) return false;
            if (rows.lo < 0) rows.lo = r;
            rows.hi = r;
        }
    uint8_t mask = vertical[0];
    for (int r = 1; r < 16; ++r)
        if (vertical[r] != mask) return false;
    cols = {-1, -1};
    for (int c = 0; c < 8; ++c)
        if (mask & (0x80 >> c)) {
            if (cols.hi >= 0 && cols.hi != c - 1) return false;
            if (cols.lo < 0) cols.lo = c;
            cols.hi = c;
        }
    return rows.lo >= 2 && rows.hi <= 13 && cols.lo >= 2 && cols.hi <= 5;
}

void drawDoubleBox(const char* segments, Span rows, Span cols, uint8_t out[16]) {
    std::memset(out, 0, 16);
    auto shifted = [](Span single, char name) -> Span {
        switch (name) {
            case 'T': case 'L': return {single.lo - 2, single.hi - 2};
            case 'B': case 'R': return {single.lo + 2, single.hi + 2};
            default: return single;
        }
    };
    for (const char* p = segments;; p += 5) {
        const bool vertical = p[0] == 'v';
        // A vertical segment lies on columns and runs along rows; a horizontal one the other way.
        const Span across = vertical ? cols : rows, along = vertical ? rows : cols;
        const Span at = shifted(across, p[1]);
        const int from = p[2] == '0' ? 0 : shifted(along, p[2]).lo;
        const int to = p[3] == 'E' ? (vertical ? 15 : 7) : shifted(along, p[3]).hi;
        for (int i = from; i <= to; ++i)
            for (int j = at.lo; j <= at.hi; ++j) {
                if (vertical) out[i] |= uint8_t(0x80 >> j);
                else out[j] |= uint8_t(0x80 >> i);
            }
        if (!p[4]) break;
    }
}

struct Font {
    uint32_t glyphs = 0, height = 0, width = 0, bytesPerGlyph = 0;
    const uint8_t* data = nullptr;
    std::map<char32_t, uint32_t> byChar;
};

uint32_t le32(const uint8_t* p) { return bytes::load32(p); }

// Decodes one UTF-8 character; returns bytes used, 0 when malformed.
int utf8(const uint8_t* p, const uint8_t* end, char32_t& out) {
    int n = *p < 0x80 ? 1 : (*p >> 5) == 6 ? 2 : (*p >> 4) == 14 ? 3 : (*p >> 3) == 30 ? 4 : 0;
    if (n == 0 || end - p < n) return 0;
    out = n == 1 ? *p : *p & (0x7F >> n);
    for (int i = 1; i < n; ++i) {
        if ((p[i] & 0xC0) != 0x80) return 0;
        out = out << 6 | (p[i] & 0x3F);
    }
    return n;
}

bool parse(const std::vector<uint8_t>& file, Font& f, std::string& error) {
    const uint8_t* p = file.data();
    const uint8_t* end = p + file.size();
    const uint8_t* table = nullptr;
    bool hasTable = false;
    bool psf2 = false;
    if (file.size() >= 4 && p[0] == 0x36 && p[1] == 0x04) {
        uint8_t mode = p[2];
        f.glyphs = mode & 1 ? 512 : 256;
        f.height = f.bytesPerGlyph = p[3];
        f.width = 8;
        f.data = p + 4;
        hasTable = mode & 2;
    } else if (file.size() >= 32 && le32(p) == 0x864AB572) {
        uint32_t header = le32(p + 8), flags = le32(p + 12);
        f.glyphs = le32(p + 16);
        f.bytesPerGlyph = le32(p + 20);
        f.height = le32(p + 24);
        f.width = le32(p + 28);
        if (header > file.size()) { error = "header runs past the end"; return false; }
        f.data = p + header;
        hasTable = flags & 1;
        psf2 = true;
    } else {
        error = "not a PSF font";
        return false;
    }
    if (f.width != 8 || f.height != 16 || f.bytesPerGlyph != 16) {
        error = "not an 8x16 font";
        return false;
    }
    if (size_t(f.data - p) + size_t(f.glyphs) * f.bytesPerGlyph > file.size()) {
        error = "glyphs run past the end";
        return false;
    }
    if (!hasTable) { error = "no Unicode table"; return false; }
    table = f.data + size_t(f.glyphs) * f.bytesPerGlyph;
    // One entry per glyph: single characters, then (after a start mark) sequences, which
    // are skipped, up to the end mark.
    uint32_t glyph = 0;
    bool inSequence = false;
    while (table < end && glyph < f.glyphs) {
        if (psf2) {
            if (*table == 0xFF) { ++glyph; inSequence = false; ++table; continue; }
            if (*table == 0xFE) { inSequence = true; ++table; continue; }
            char32_t c;
            int n = utf8(table, end, c);
            if (!n) { error = "broken Unicode table"; return false; }
            table += n;
            if (!inSequence) f.byChar.emplace(c, glyph);
        } else {
            if (end - table < 2) break;
            char32_t c = bytes::load16(table);
            table += 2;
            if (c == 0xFFFF) { ++glyph; inSequence = false; continue; }
            if (c == 0xFFFE) { inSequence = true; continue; }
            if (!inSequence) f.byChar.emplace(c, glyph);
        }
    }
    return true;
}

bool codePageChars(const char* codePage, char32_t out[256], std::string& error) {
    iconv_t cd = iconv_open("UTF-32LE", codePage);
    if (cd == (iconv_t)-1) { error = std::string("unknown code page ") + codePage; return false; }
    for (int b = 0; b < 256; ++b) {
        char in = char(b);
        uint8_t u[4] = {0, 0, 0, 0};
        char* ip = &in;
        char* op = reinterpret_cast<char*>(u);
        size_t il = 1, ol = 4;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        out[b] = iconv(cd, &ip, &il, &op, &ol) == (size_t)-1 ? 0 : char32_t(le32(u));
    }
    iconv_close(cd);
    for (int b = 0; b < 32; ++b) out[b] = kControlPictures[b];
    out[0x7F] = kHouse;
    out[0] = 0;  // character 0 stays blank
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: fontgen FONT.psf CODEPAGE OUT.fnt\n");
        return 2;
    }
    std::vector<uint8_t> file;
    if (FILE* in = std::fopen(argv[1], "rb")) {
        uint8_t buf[65536];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, in)) > 0) file.insert(file.end(), buf, buf + n);
        std::fclose(in);
    } else {
        std::fprintf(stderr, "fontgen: cannot read %s\n", argv[1]);
        return 1;
    }
    Font font;
    std::string error;
    char32_t chars[256];
    if (!parse(file, font, error) || !codePageChars(argv[2], chars, error)) {
        std::fprintf(stderr, "fontgen: %s: %s\n", argv[1], error.c_str());
        return 1;
    }

    uint8_t out[4096];
    std::memset(out, 0, sizeof out);
    static const uint8_t hollowBox[16] = {0, 0, 0x7E, 0x42, 0x42, 0x42, 0x42, 0x42,
                                          0x42, 0x42, 0x42, 0x7E, 0, 0, 0, 0};
    int missing = 0;
    for (int b = 1; b < 256; ++b) {
        auto it = font.byChar.find(chars[b]);
        if (it == font.byChar.end()) {
            for (const Alternative& alt : kAlternatives) {
                if (alt.c != chars[b]) continue;
                for (char32_t c : alt.others)
                    if (c && (it = font.byChar.find(c)) != font.byChar.end()) break;
                break;
            }
        }
        if (it == font.byChar.end()) {
            if (blockElement(chars[b], out + 16 * b)) continue;
            bool drawn = false;
            for (const Drawn& d : kDrawn)
                if (d.c == chars[b]) {
                    std::memcpy(out + 16 * b, d.rows, 16);
                    drawn = true;
                }
            if (drawn) continue;
            std::memcpy(out + 16 * b, hollowBox, 16);
            std::fprintf(stderr, "fontgen: %s has no glyph for U+%04X (byte 0x%02X)\n", argv[1],
                         unsigned(chars[b]), b);
            ++missing;
            continue;
        }
        std::memcpy(out + 16 * b, font.data + size_t(it->second) * font.bytesPerGlyph, 16);
    }
    // Double lines folded into single ones are drawn anew.
    auto single = font.byChar.find(0x2500), bar = font.byChar.find(0x2502), dbl = font.byChar.find(0x2550);
    Span rows, cols;
    if (single != font.byChar.end() && bar != font.byChar.end() &&
        (dbl == font.byChar.end() ||
         std::memcmp(font.data + size_t(dbl->second) * 16, font.data + size_t(single->second) * 16, 16) == 0) &&
        singleLines(font.data + size_t(single->second) * 16, font.data + size_t(bar->second) * 16, rows, cols)) {
        for (int b = 1; b < 256; ++b)
            for (const DoubleBox& d : kDoubleBoxes)
                if (d.c == chars[b]) drawDoubleBox(d.segments, rows, cols, out + 16 * b);
    }
    FILE* o = std::fopen(argv[3], "wb");
    if (!o || std::fwrite(out, 1, sizeof out, o) != sizeof out || std::fclose(o) != 0) {
        std::fprintf(stderr, "fontgen: cannot write %s\n", argv[3]);
        return 1;
    }
    if (missing) std::fprintf(stderr, "fontgen: %d glyphs drawn as boxes\n", missing);
    return 0;
}
