// probe.com: exercises the 16-bit build of the shared modules the way the launcher will.
// Reads SETUP.INI, opens the archive named by VarekLanguage + Modification + ".arh" and
// unpacks "varek.unp" to 2000:0000 through the far-memory sink.
//
// Exit status: 0 done; 1 SETUP.INI can't be read; 2 the archive can't be opened;
// 3 no member "varek.unp" (or an empty one); 4 the member can't be unpacked (damaged or
// cut short); 5 the member is larger than one segment; 6 the program itself lies where
// the member goes; 8 less than 64 KiB of memory (from the start-up code).
#include "archive/archive.h"
#include "config/environment.h"
#include "launcher/dos.h"

namespace {

constexpr uint32_t kTarget = 0x20000;  // where the launcher puts the image
constexpr uint32_t kTargetSize = 0x10000;

int fail(int status, const char* what, const char* name = nullptr) {
    dos::print(what);
    if (name) dos::print(name);
    dos::print("\r\n");
    return status;
}

}  // namespace

extern "C" int main() {
    uint32_t self = uint32_t(dos::code_segment()) << 4;
    if (self < kTarget + kTargetSize && self + 0x10000 > kTarget)
        return fail(6, "Loaded inside 2000:0000-2000:FFFF");

    Environment env;
    if (env.load("SETUP.INI") != 0) return fail(1, "Cannot read SETUP.INI");
    String language = env.lookup(String("VarekLanguage"));
    String variant = env.lookup(String("Modification"));
    dos::print("VarekLanguage=");
    dos::print(language.text());
    dos::print("\r\nModification=");
    dos::print(variant.text());
    dos::print("\r\n");

    String name = language + variant + ".arh";
    Archive* archive = archive_open(name.text());
    if (!archive) return fail(2, "Cannot open ", name.text());
    int32_t size = archive_find(archive, "varek.unp");
    if (size <= 0) {
        archive_close(archive);
        return fail(3, "No varek.unp in ", name.text());
    }
    if (size > 0xFFFF) {
        archive_close(archive);
        return fail(5, "varek.unp is larger than 65535 bytes");
    }
    far::Sink sink{kTarget, uint32_t(size)};
    int r = archive_extract_into(archive, sink, size);
    archive_close(archive);
    // A stream that ends early leaves the sink short: that is damage, not a smaller image.
    if (r != 0 || sink.count != uint32_t(size)) return fail(4, "Cannot unpack varek.unp from ", name.text());
    dos::print("varek.unp: ");
    dos::print_decimal(sink.count);
    dos::print(" bytes at 2000:0000\r\n");
    return 0;
}
