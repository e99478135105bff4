// Composes the demo product image "varek.unp": loader sector, default configuration
// block, default settings sector, program body, and the font area behind the body.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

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

void put16(unsigned char* p, unsigned v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}

size_t find(const std::vector<unsigned char>& v, const char* what, size_t from) {
    size_t n = std::strlen(what);
    for (size_t i = from; i + n <= v.size(); ++i)
        if (std::memcmp(&v[i], what, n) == 0) return i;
    return std::string::npos;
}

constexpr size_t kBodyLimit = 20480;  // what the demo loader unpacks
constexpr unsigned kRecordOffset = 2048 + 16;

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
    if (loader.size() != 512 || loader[416] != 'V' || loader[417] != 'D' || loader[510] != 0x55 ||
        loader[511] != 0xAA) {
        std::fprintf(stderr, "varekimg: %s is not a loader sector with its block at 416\n", argv[1]);
        return 1;
    }
    if (font.size() != 4096) {
        std::fprintf(stderr, "varekimg: %s is not a 4096-byte font\n", argv[3]);
        return 1;
    }
    std::vector<unsigned char> image(2048, 0);
    std::memcpy(image.data(), loader.data(), 512);

    unsigned char* block = &image[512];
    std::memcpy(block + 480, "@Dralfen", 8);
    put16(block + 496, 10);      // boot-menu timeout
    put16(block + 498, 0xFFFF);
    std::memset(block + 504, 0xFF, 4);
    put16(block + 508, kRecordOffset);

    std::memcpy(&image[1536 + 508], "XCFG", 4);

    image.insert(image.end(), body.begin(), body.end());
    const size_t area = image.size();
    image.insert(image.end(), {'F', 'o', 'n', 'T'});
    image.insert(image.end(), font.begin() + 512, font.end());  // characters 32-255
    image.insert(image.end(), {'f', 'O', 'N', 't'});

    // The installer takes the first markers; nothing in front may look like them.
    if (find(image, "FonT", 0) != area || find(image, "fONt", area + 4) != area + 4 + 3584) {
        std::fprintf(stderr, "varekimg: the font markers occur in front of the font area\n");
        return 1;
    }
    if (image.size() - 2048 > kBodyLimit) {
        std::fprintf(stderr, "varekimg: the body with its font exceeds %zu bytes\n", kBodyLimit);
        return 1;
    }
    unsigned char* record = &image[kRecordOffset];
    if (record[6] != 0xD4 || record[7] != 0x2B) {
        std::fprintf(stderr, "varekimg: no install record at image offset %u\n", kRecordOffset);
        return 1;
    }
    FILE* o = std::fopen(argv[4], "wb");
    if (!o || std::fwrite(image.data(), 1, image.size(), o) != image.size() || std::fclose(o) != 0) {
        std::fprintf(stderr, "varekimg: cannot write %s\n", argv[4]);
        return 1;
    }
    return 0;
}
