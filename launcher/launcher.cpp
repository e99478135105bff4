// launcher.com: starts Varek from its archive on a boot diskette, without installing it.
// Given the BIOS number of a hard disk, it unpacks "varek.unp" into the work area, fills in
// the disk's partition table and saved configuration, puts back the vector table that the
// diskette's boot program saved in "ivt.dat", and jumps into the image at 2000:0800.
// Every failure ends with a message, a key and an exit status equal to its code.
#include "archive/archive.h"
#include "config/environment.h"
#include "platform/sysio.h"
#include "launcher/dos.h"
#include "launcher/launcher_core.h"

extern "C" const uint8_t handover_stub[], handover_stub_end[];

namespace {

using namespace launcher;

// Console output with C's text-mode line ends.
void say(const char* text) {
    const char* run = text;
    for (const char* p = text;; ++p) {
        if (*p && *p != '\n') continue;
        dos::write_out(run, uint16_t(p - run));
        if (!*p) return;
        dos::write_out("\r\n", 2);
        run = p + 1;
    }
}

void say_number(int32_t v) {
    if (v < 0) {
        say("-");
        v = -v;
    }
    dos::print_decimal(uint32_t(v));
}

uint8_t wait_key() {
    dos::Regs r;
    r.ax = 0x0800;
    dos::int21(r);
    return uint8_t(r.ax);
}

uint8_t current_drive() {
    dos::Regs r;
    r.ax = 0x1900;
    dos::int21(r);
    return uint8_t(r.ax);
}

[[noreturn]] void fail(int code, Archive* archive) {
    if (archive) archive_close(archive);
    say("Unable to start Varek (");
    say_number(code);
    say(")\nPress Ctrl-Alt-Del to reboot...\n");
    wait_key();
    dos::exit(uint8_t(code));
}

// The command tail from the PSP, as a C string.
void command_tail(char* out, int size) {
    uint8_t n = far::peek8(uint32_t(dos::code_segment()) * 16 + 0x80);
    int i = 0;
    for (; i < n && i < size - 1; ++i) {
        char c = char(far::peek8(uint32_t(dos::code_segment()) * 16 + 0x81 + uint32_t(i)));
        if (c == '\r') break;
        out[i] = c;
    }
    out[i] = 0;
}

uint8_t sectors[1024];  // the sector buffer of the disk reads
uint8_t vectors[1024];  // the saved vector table

uint32_t linear(const void* near_object) {
    return uint32_t(dos::code_segment()) * 16 + uint32_t(reinterpret_cast<uintptr_t>(near_object));
}

}  // namespace

extern "C" int main() {
    char tail[128];
    command_tail(tail, sizeof tail);
    const char* arg = first_word(tail);
    if (!*arg) {
        say("Starts Varek from its archive for a hard disk, without installing it.\n"
            "Usage: LAUNCHER drive\n"
            "  drive: the BIOS number of the disk, e.g. 128 or 0x80 for the first hard disk\n"
            "Press any key...\n");
        wait_key();
        return 2;
    }

    // 1. The vector buffer starts zeroed (BSS); the archive's name from setup.ini.
    Environment env;
    env.load("setup.ini");
    String name = env.lookup(String("VarekLanguage")) + env.lookup(String("Modification")) + ".arh";

    // 2. ivt.dat in the root of the diskette the launcher runs from.
    int code = 0;
    uint8_t drive_index = current_drive();
    if (drive_index <= 1) {
        char ivt_name[] = "A:\\ivt.dat";
        ivt_name[0] = char('A' + drive_index);
        int h = sys::open_read(ivt_name);
        if (h < 0) {
            code = 6;
        } else {
            sys::read(h, vectors, sizeof vectors);
            sys::close(h);
        }
    } else {
        code = 5;
    }

    // 3. The drive number and the start message.
    int32_t number = parse_number(arg);
    uint8_t drive = uint8_t(number);
    say("Starting Varek from archive [");
    say(name.text());
    say("] for drive ");
    say(drive & 0x80 ? "HD" : "FD");
    say_number(drive & 0x7F);
    say("...\n");
    if (code) fail(code, nullptr);

    // 4. The image into the work area. Unpacking over the launcher itself, or a hand-over
    // routine with nowhere to go, would crash: both count as a failed unpacking.
    uint32_t self = uint32_t(dos::code_segment()) * 16;
    Archive* archive = archive_open(name.text());
    if (!archive) fail(1, nullptr);
    int32_t size = archive_find(archive, "varek.unp");
    if (size <= 0) fail(2, archive);
    if (size > int32_t(kImageMax) || overlaps(self, 0x10000, kStubAt, kWorkEnd - kStubAt)) fail(4, archive);
    far::Sink sink{kWorkArea, uint32_t(size)};
    if (archive_extract_into(archive, sink, size) != 0 || sink.count != uint32_t(size)) fail(4, archive);
    archive_close(archive);

    // 5. What the image learns from its own bytes.
    far::poke8(kWorkArea + kDriveOffset, drive);
    far::poke8(kWorkArea + kFlagOffset, 1);

    // 6. The disk's partition table, when its master boot record is valid. Results of the
    // reads are not looked at: the buffer's contents decide.
    bios::read_chs(drive, 0, 0, 1, 1, linear(sectors));
    if (has_boot_signature(sectors)) far::copy_to(kWorkArea + kTableOffset, sectors + kTableOffset, kTableSize);

    // 7.-8. The saved configuration, from the Varek track the loader block names down to 0.
    for (int head = start_head(sectors); head >= 0; --head) {
        bios::read_chs(drive, 0, uint8_t(head), 2, 2, linear(sectors));
        if (is_config_block(sectors)) {
            far::copy_to(kWorkArea + kConfigOffset, sectors, kConfigSize);
            break;
        }
    }

    // 9. The vectors as the BIOS left them. From here on nothing of DOS is called.
    if (all_zero(vectors, sizeof vectors)) {
        say("Interrupt Vector table is not initialized!\n");
    } else {
        asm volatile("cli" ::: "memory");
        far::copy_to(0, vectors, sizeof vectors);
        asm volatile("sti" ::: "memory");
    }

    // 10. The copy to 0x20000 may overwrite the launcher, so it runs from a routine copied
    // below the work area, which takes the size in CX.
    asm volatile("cli" ::: "memory");
    far::copy_to(kStubAt, handover_stub, uint16_t(handover_stub_end - handover_stub));
    asm volatile("ljmp %[seg], $0" ::[seg] "i"(kStubAt >> 4), "c"(uint32_t(size) & 0xFFFF) : "memory");
    __builtin_unreachable();
}
