// Composes the demo product image "varek.unp": loader sector, default configuration
// block, default settings sector, program body, and the font area behind the body.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "disk/records.h"
#include "install/install_state.h"

namespace {

// Appends to out, so the caller passes an empty vector. The read loop ends on an error just as it
// does at the end of the file; only ferror tells the two apart, and out may then hold part of the
// file.
bool read_file(const char* name, std::vector<unsigned char>* out) {
    FILE* f = std::fopen(name, "rb");
    if (!f) return false;
    unsigned char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out->insert(out->end(), buf, buf + n);
    bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

// Gives the offset of the first match at or after from. Adding n to i, instead of subtracting it
// from the size, keeps the test right when v is shorter than what.
size_t find(const std::vector<unsigned char>& v, const char* what, size_t from) {
    size_t n = std::strlen(what);
    for (size_t i = from; i + n <= v.size(); ++i)
        if (std::memcmp(&v[i], what, n) == 0) return i;
    return std::string::npos;
}

constexpr size_t kBodyLimit = 20480;  // what the demo loader unpacks
constexpr unsigned kRecordOffset = disk::kImageBodyOffset + 16;

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: varekimg LOADER.bin BODY.bin FONT.fnt OUT.unp\n");
        return 2;
    }
    std::vector<unsigned char> loader, body, font;
    if (!read_file(argv[1], &loader) || !read_file(argv[2], &body) || !read_file(argv[3], &font)) {
        std::fprintf(stderr, "varekimg: cannot read the inputs\n");
        return 1;
    }
    // A file of the wrong size gets an empty record instead of a read past its end; the size test
    // that comes first below then rejects it.
    const disk::LoaderBlockRecord block0 =
        loader.size() == 512 ? disk::load_record<disk::LoaderBlockRecord>(&loader[disk::kLoaderBlockOffset])
                             : disk::LoaderBlockRecord{};
    if (loader.size() != 512 || block0.v != 'V' || block0.d != 'D' || !disk::has_boot_signature(loader.data())) {
        std::fprintf(stderr, "varekimg: %s is not a loader sector with its block at %u\n", argv[1],
                     unsigned(disk::kLoaderBlockOffset));
        return 1;
    }
    if (font.size() != disk::kFontFileBytes) {
        std::fprintf(stderr, "varekimg: %s is not a 4096-byte font\n", argv[3]);
        return 1;
    }
    std::vector<unsigned char> image(disk::kImageBodyOffset, 0);
    std::memcpy(image.data(), loader.data(), disk::kSectorBytes);

    install::ConfigBlock block;
    std::memset(&block, 0, sizeof block);
    std::memcpy(block.signature, "@Dralfen", 8);
    block.timeout = 10;  // boot-menu timeout
    // Only bytes 0, 1 and 6 to 9 of own3 become 0xFF; bytes 2 to 5 keep the zero from the memset.
    block.own3[0] = block.own3[1] = 0xFF;
    std::memset(block.own3 + 6, 0xFF, 4);
    block.recordOffset = kRecordOffset;
    std::memcpy(&image[disk::kImageConfigOffset], &block, sizeof block);

    std::memcpy(&image[disk::kImageSettingsOffset + disk::kSettingsMarkOffset], "XCFG", 4);

    image.insert(image.end(), body.begin(), body.end());
    // Taken before the start mark is appended, so area is the offset of the mark itself and not of
    // the first glyph.
    const size_t area = image.size();
    image.insert(image.end(), disk::kFontAreaStartMark, disk::kFontAreaStartMark + disk::kFontMarkBytes);
    image.insert(image.end(), font.begin() + disk::kFontGlyphAt(disk::kFontAreaFirst), font.end());  // 32-255
    image.insert(image.end(), disk::kFontAreaEndMark, disk::kFontAreaEndMark + disk::kFontMarkBytes);

    // The installer takes the first markers; nothing in front may look like them.
    const size_t areaStart = area + disk::kFontMarkBytes;
    // The first start mark must be the one just appended. The end mark is sought from the first
    // glyph on, so a chance match inside the glyph data fails too.
    if (find(image, disk::kFontAreaStartMark, 0) != area ||
        find(image, disk::kFontAreaEndMark, areaStart) != areaStart + disk::kFontAreaFull) {
        std::fprintf(stderr, "varekimg: the font markers occur in front of the font area\n");
        return 1;
    }
    // The limit covers body, marks and glyphs, not the sectors in front. The 224 glyphs take 3584
    // bytes, which leaves 16896 for the body and both marks.
    if (image.size() - disk::kImageBodyOffset > kBodyLimit) {
        std::fprintf(stderr, "varekimg: the body with its font exceeds %zu bytes\n", kBodyLimit);
        return 1;
    }
    // The config block already points here, so a body without its record 16 bytes in stops the
    // build before the output is opened.
    const install::InstallRecord record = disk::load_record<install::InstallRecord>(&image[kRecordOffset]);
    if (record.marker != install::kRecordMarker) {
        std::fprintf(stderr, "varekimg: no install record at image offset %u\n", kRecordOffset);
        return 1;
    }
    FILE* o = std::fopen(argv[4], "wb");
    // fclose counts as part of the write, because buffered bytes may reach the disk only then.
    if (!o || std::fwrite(image.data(), 1, image.size(), o) != image.size() || std::fclose(o) != 0) {
        std::fprintf(stderr, "varekimg: cannot write %s\n", argv[4]);
        return 1;
    }
    return 0;
}
