// launcher.com in the emulator, stopped where it hands over to the image at 2000:0800: a
// real setup.ini, ivt.dat and archive made by the host build, and a disk image behind
// INT 13h.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "dosemu.h"
#include "launcher/launcher_core.h"
#include "sample_bytes.h"
#include "tests/support/scratch.h"

namespace {

using test_support::Bytes;
using test_support::read_file;
using test_support::write_file;
using test_support::write_text;

Bytes image_bytes(size_t n, unsigned seed) {
    return emu_test::sample_bytes(n, seed, {"Varek ", "boot ", "track ", "partition ", "menu "}, 3);
}

Bytes filled(size_t n, uint8_t seed) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = uint8_t(seed + i * 7);
    return b;
}

// The saved configuration on head h: recognisable bytes with the signature at 0x1E0.
Bytes config_block(int head) {
    Bytes b = filled(1024, uint8_t(0x40 + head));
    std::memcpy(&b[0x1E0], "@Dralfen", 8);
    return b;
}

// The hard disk: its master boot record and the configuration blocks by head.
struct Disk {
    bool signature = true;
    int marker_1a0 = -1;  // head byte at 0x1A7 behind "VD" at 0x1A0; -1: no marker
    int marker_1b0 = -1;
    std::vector<int> blocks;  // heads whose sectors 2-3 hold a configuration block
};

constexpr int kHeads = 16, kSectors = 63;

Bytes mbr_of(const Disk& d) {
    Bytes m = filled(512, 0x11);
    m[0x1A0] = m[0x1B0] = 0;
    if (d.marker_1a0 >= 0) m[0x1A0] = 'V', m[0x1A1] = 'D', m[0x1A7] = uint8_t(d.marker_1a0);
    if (d.marker_1b0 >= 0) m[0x1B0] = 'V', m[0x1B1] = 'D', m[0x1B7] = uint8_t(d.marker_1b0);
    m[510] = d.signature ? 0x55 : 0x00;
    m[511] = d.signature ? 0xAA : 0x00;
    return m;
}

Bytes disk_bytes(const Disk& d) {
    Bytes img(size_t(kHeads) * kSectors * 512, 0);
    Bytes m = mbr_of(d);
    std::copy(m.begin(), m.end(), img.begin());
    for (int h : d.blocks) {
        Bytes b = config_block(h);
        std::copy(b.begin(), b.end(), img.begin() + (size_t(h) * kSectors + 1) * 512);
    }
    return img;
}

enum class Ivt { Missing, Zero, Saved };

Bytes saved_vectors() {
    Bytes v(1024);
    for (int i = 0; i < 256; ++i) {
        v[4 * i] = uint8_t(i * 4), v[4 * i + 1] = uint8_t(0xE0 + i % 16);
        v[4 * i + 2] = 0x00, v[4 * i + 3] = 0xF0;  // F000:E0xx, as a BIOS leaves them
    }
    return v;
}

std::string start(const char* archive, const char* drive) {
    return std::string("Starting Varek from archive [") + archive + "] for drive " + drive + "...\r\n";
}
std::string failure(int code) {
    return "Unable to start Varek (" + std::to_string(code) + ")\r\nPress Ctrl-Alt-Del to reboot...\r\n";
}

// One start of the launcher; by default from A: with eng.arh, drive 80h, and a disk whose
// configuration block is on head 0.
struct Case {
    const char* name;
    const char* tail = " 0x80";  // the command tail, as DOS puts it at PSP:0081
    char drive = 'A';
    const char* ini = "VarekLanguage=eng\n";
    Ivt ivt = Ivt::Saved;
    const char* archive = "eng.arh";  // nullptr: none
    const char* member = "varek.unp";
    Bytes image = image_bytes(9000, 1);
    int method = 2;
    Disk disk = {true, 0, -1, {0}};
    uint8_t bios_drive = 0x80;  // where the disk image answers
    uint16_t psp = 0x1000;
    bool cut_stream = false;  // the member's stored size cut by 100 bytes in the directory
    std::string shipped = {};  // an archive of the program directory, copied as it is
    // Expected.
    int status = -1;  // -1: hand-over at 2000:0800
    const char* started = "eng.arh";  // the archive and drive the first line names
    const char* target = "HD0";
    const char* note = "";  // a line after it
    int config_head = 0;  // whose block lands at 0x200; -1 none
    bool table = true;    // the disk's partition table lands at 0x1BE

    std::string console() const { return start(started, target) + note + (status >= 0 ? failure(status) : ""); }
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// The largest image among the shipped archives, as the program directory has them.
Case shipped_case() {
    Case c{.name = "largest_shipped_image", .image = {}};
    for (const auto& e : std::filesystem::directory_iterator(VS_DIST_DIR)) {
        std::string file = e.path().filename().string();
        if (e.path().extension() != ".arh" || file.size() != 11) continue;
        Archive* a = archive_open(e.path().c_str());
        if (!a) continue;
        int32_t size = archive_find(a, "varek.unp");
        if (size > int32_t(c.image.size())) {
            Bytes image(static_cast<size_t>(size));
            if (archive_extract(a, image.data(), 0) == 0) {
                c.image = image;
                c.shipped = e.path().string();
            }
        }
        archive_close(a);
    }
    static std::string ini, name;
    name = std::filesystem::path(c.shipped).filename().string();
    ini = "VarekLanguage=" + name.substr(0, 3) + "\nModification=" + name.substr(3, 4) + "\n";
    c.ini = ini.c_str();
    c.archive = nullptr;
    c.started = name.c_str();
    return c;
}

std::vector<Case> cases() {
    std::vector<Case> v = {
        {.name = "hd0_eng_without_variant", .tail = " 0x80\r"},
        // Drive 1 reads fail: the buffer stays zero.
        {.name = "fd1_with_no_disk_behind_it", .tail = " 1\r", .target = "FD1", .config_head = -1, .table = false},
        {.name = "variant_decimal_drive_and_lzss", .tail = " 129", .ini = "VarekLanguage = ger\nModification=lite\n",
         .archive = "gerlite.arh", .method = 1, .bios_drive = 0x81, .started = "gerlite.arh", .target = "HD1"},
        {.name = "octal_drive_and_stored_image", .tail = "  0200  extra", .method = 0},
        {.name = "started_from_c", .drive = 'C', .status = 5},
        {.name = "started_from_b", .drive = 'B'},
        {.name = "zero_ivt_dat", .ivt = Ivt::Zero, .note = "Interrupt Vector table is not initialized!\r\n"},
        {.name = "no_ivt_dat", .ivt = Ivt::Missing, .status = 6},
        {.name = "mbr_without_55aa", .disk = {false, 0, -1, {0}}, .table = false},
        {.name = "marker_at_1a0_head_1_first_block_wins", .disk = {true, 1, -1, {0, 1}}, .config_head = 1},
        {.name = "marker_at_1a0_head_1_block_on_head_0", .disk = {true, 1, -1, {0}}, .config_head = 0},
        {.name = "both_markers_1a7_counts", .disk = {true, 1, 2, {1, 2}}, .config_head = 1},
        {.name = "marker_at_1b0_only", .disk = {true, -1, 2, {1, 2}}, .config_head = 2},
        {.name = "no_configuration_block", .disk = {true, 1, -1, {}}, .config_head = -1},
        {.name = "largest_image", .image = image_bytes(65535, 3)},
        {.name = "loaded_inside_the_image_area", .image = image_bytes(65535, 4), .psp = 0x1C00},
        {.name = "image_larger_than_a_segment", .image = image_bytes(65536, 5), .status = 4},
        {.name = "loaded_where_the_image_is_prepared", .psp = 0x6500, .status = 4},
        {.name = "no_archive", .archive = nullptr, .status = 1},
        {.name = "no_setup_ini_gives_dot_arh", .ini = nullptr, .status = 1, .started = ".arh"},
        {.name = "no_member", .member = "readme.txt", .status = 2},
        {.name = "empty_member", .image = {}, .method = 0, .status = 2},
        {.name = "lzss_stream_cut_short", .method = 1, .cut_stream = true, .status = 4},
    };
    v.push_back(shipped_case());
    return v;
}

class LauncherTest : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override { ASSERT_TRUE(scratch_.ok()); }
    // The program's DOS directory, and the disk image beside it.
    test_support::ScratchDir scratch_{"launcher_test"};
    const std::string dir_ = scratch_.ok() ? scratch_.subdir("dos") : "";
    const std::string disk_path_ = scratch_.file("disk.hd");
};

// What 0x20000 holds at the hand-over: the image with the drive, the flag, the table and
// the configuration block filled in.
Bytes expected_image(const Case& c, const Bytes& disk) {
    Bytes want = c.image;
    uint8_t drive = uint8_t(launcher::parse_number(c.tail));
    auto put = [&](size_t at, const uint8_t* p, size_t n) {
        for (size_t i = 0; i < n && at + i < want.size(); ++i) want[at + i] = p[i];
    };
    put(0x1A6, &drive, 1);
    uint8_t one = 1;
    put(0x1A8, &one, 1);
    if (c.table) put(0x1BE, &disk[0x1BE], 64);
    if (c.config_head >= 0) {
        Bytes b = config_block(c.config_head);
        put(0x200, b.data(), b.size());
    }
    return want;
}

TEST_P(LauncherTest, Run) {
    const Case& c = GetParam();
    if (c.ini) {
        ASSERT_TRUE(write_text(dir_ + "/setup.ini", c.ini));
    }
    if (c.ivt != Ivt::Missing) {
        ASSERT_TRUE(write_file(dir_ + "/IVT.DAT", c.ivt == Ivt::Zero ? Bytes(1024, 0) : saved_vectors()));
    }
    if (c.archive) {
        std::string path = dir_ + "/" + c.archive;
        Archive* a = archive_create(path.c_str());
        ASSERT_NE(a, nullptr);
        ASSERT_EQ(archive_add(a, c.member, c.image.data(), int32_t(c.image.size()), c.method), 0);
        ASSERT_EQ(archive_close(a), 0);
        if (c.cut_stream) {
            Bytes b = read_file(path);
            uint32_t packed = uint32_t(b[12 + 20]) | uint32_t(b[12 + 21]) << 8;
            packed -= 100;
            b[12 + 20] = uint8_t(packed);
            b[12 + 21] = uint8_t(packed >> 8);
            ASSERT_TRUE(write_file(path, b));
        }
    }
    if (!c.shipped.empty()) {
        ASSERT_FALSE(c.image.empty()) << "no shipped archive with varek.unp in " << VS_DIST_DIR;
        std::filesystem::copy_file(c.shipped, dir_ + "/" + std::filesystem::path(c.shipped).filename().string());
    }
    Bytes disk = disk_bytes(c.disk);
    ASSERT_TRUE(write_file(disk_path_, disk));

    Bytes com = read_file(VS_LAUNCHER_COM);
    ASSERT_FALSE(com.empty()) << VS_LAUNCHER_COM;
    DosEmu emu(dir_);
    emu.current_drive = c.drive;
    emu.add_disk(c.bios_drive, disk_path_, kHeads, kSectors);
    emu.stop_at_handover();
    ASSERT_TRUE(emu.load(com, c.psp, 0xA000));
    Bytes tail(c.tail, c.tail + std::strlen(c.tail));
    tail.insert(tail.begin(), uint8_t(tail.size()));
    tail.push_back('\r');
    emu.write_memory(uint32_t(c.psp) * 16 + 0x80, tail);
    // The vector table as DOS changed it, to tell a restored table from an untouched one.
    Bytes dos_vectors = filled(1024, 0x99);
    emu.write_memory(0, dos_vectors);
    emu.allow(0x00000, 0x00400);
    emu.allow(launcher::kImageAt, launcher::kImageAt + 0x10000);
    emu.allow(launcher::kStubAt, launcher::kWorkEnd);
    emu.count_instructions = std::string(c.name) == "largest_image" || !c.shipped.empty();

    DosEmu::Result r = emu.run(60000000);
    EXPECT_EQ(r.console, c.console());
    EXPECT_TRUE(r.stray.empty()) << r.stray.front();
    if (c.status >= 0) {
        EXPECT_EQ(r.stop, DosEmu::Stop::Exit) << r.problem;
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.keys_read, 1) << "one key is awaited after a failure";
        EXPECT_EQ(emu.memory(0, 1024), dos_vectors);
        EXPECT_EQ(emu.memory(launcher::kImageAt, 0x10000), Bytes(0x10000, 0)) << "nothing handed over";
        if (c.status == 5) {
            for (const std::string& n : r.opened) EXPECT_EQ(n.find("ivt"), std::string::npos) << n;
        }
        return;
    }
    ASSERT_EQ(r.stop, DosEmu::Stop::Target) << r.problem;
    EXPECT_EQ(r.cs, 0x2000);
    EXPECT_EQ(r.ip, 0x0800);
    EXPECT_EQ(r.ss, 0x1000);
    EXPECT_EQ(r.sp, 0x0000);
    EXPECT_TRUE(r.eflags & 0x200) << "interrupts enabled at the hand-over";
    EXPECT_EQ(r.keys_read, 0);
    EXPECT_EQ(emu.memory(0, 1024), c.ivt == Ivt::Zero ? dos_vectors : saved_vectors());
    Bytes want = expected_image(c, disk);
    EXPECT_TRUE(emu.memory(launcher::kImageAt, want.size()) == want) << "the image at 0x20000";
    EXPECT_TRUE(emu.memory(launcher::kWorkArea, want.size()) == want) << "the image in the work area";
    if (emu.count_instructions)
        std::printf("launcher: %llu instructions from start to the far jump, %s, %zu-byte image\n",
                    (unsigned long long)r.instructions, c.name, c.image.size());
}

INSTANTIATE_TEST_SUITE_P(Launcher, LauncherTest, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

// Past the hand-over: the demo image of a shipped archive shows its line with the disk's
// configuration and starts the disk's active partition, as it does from the track.
struct DemoCase {
    const char* archive;  // in the program directory
    const char* line;     // the demo's line, as INT 10h shows it
};

void PrintTo(const DemoCase& c, std::ostream* os) { *os << c.archive; }

class LauncherIntoDemo : public ::testing::TestWithParam<DemoCase> {};

TEST_P(LauncherIntoDemo, ShowsItsLineAndStartsTheActivePartition) {
    const DemoCase& c = GetParam();
    test_support::ScratchDir scratch("launcher_test");
    ASSERT_TRUE(scratch.ok());
    const std::string dir = scratch.subdir("dos"), disk_path = scratch.file("disk.hd");
    const std::string name = c.archive;
    ASSERT_TRUE(write_text(dir + "/setup.ini",
                           "VarekLanguage=" + name.substr(0, 3) + "\nModification=" + name.substr(3, 4) + "\n"));
    std::filesystem::copy_file(std::string(VS_DIST_DIR) + "/" + name, dir + "/" + name);
    ASSERT_TRUE(write_file(dir + "/IVT.DAT", saved_vectors()));

    // Two cylinders; the active partition at cylinder 1 (sector 1008), its CHS start
    // right for 16 heads, as the BIOS here has no extended read; a configuration block
    // with three partitions on head 0.
    Bytes disk(size_t(2) * kHeads * kSectors * 512, 0);
    uint8_t* mbr = disk.data();
    mbr[0x1BE] = 0x80;
    mbr[0x1BE + 1] = 0, mbr[0x1BE + 2] = 1, mbr[0x1BE + 3] = 1;  // cylinder 1, head 0, sector 1
    mbr[0x1BE + 4] = 0x06;
    mbr[0x1BE + 8] = uint8_t(1008), mbr[0x1BE + 9] = uint8_t(1008 >> 8);
    mbr[0x1BE + 12] = 100;
    mbr[510] = 0x55, mbr[511] = 0xAA;
    uint8_t* config = &disk[512];
    std::memcpy(config + 0x1E0, "@Dralfen", 8);
    for (int item : {0, 5, 9}) config[128 + 8 * item + 4] = 1;  // sector counts
    Bytes vbr = filled(512, 0x5B);
    vbr[510] = 0x55, vbr[511] = 0xAA;
    std::copy(vbr.begin(), vbr.end(), disk.begin() + 1008 * 512);
    ASSERT_TRUE(write_file(disk_path, disk));

    DosEmu emu(dir);
    emu.add_disk(0x80, disk_path, kHeads, kSectors);
    emu.run_into_image();
    ASSERT_TRUE(emu.load(read_file(VS_LAUNCHER_COM), 0x1000, 0xA000));
    emu.write_memory(0x10080, {5, ' ', '1', '2', '8', '\r'});
    emu.allow(0x00000, 0x10000);  // the vector table, and where the image puts its pieces
    emu.allow(launcher::kImageAt, launcher::kImageAt + 0x10000);
    emu.allow(launcher::kStubAt, launcher::kWorkEnd);
    DosEmu::Result r = emu.run(60000000);

    ASSERT_EQ(r.stop, DosEmu::Stop::Target) << r.problem << "\n" << r.console << r.screen;
    EXPECT_EQ(r.console, start(c.archive, "HD0"));
    EXPECT_NE(r.screen.find(c.line), std::string::npos) << r.screen;
    EXPECT_EQ(r.dx & 0xFF, 0x80) << "DL names the disk";
    EXPECT_EQ(r.si, 0x7BE) << "SI at the active entry";
    EXPECT_TRUE(emu.memory(0x7C00, 512) == vbr) << "the partition's first sector at 0000:7C00";
    EXPECT_EQ(emu.memory(0, 1024), saved_vectors());
    EXPECT_TRUE(r.stray.empty()) << r.stray.front();
}

const DemoCase kDemoCases[] = {
    {"engprof.arh", "Varek demo image, English professional edition, from the launcher, 3 partitions"},
    {"gerlite.arh", "Varek demo image, German lite edition, from the launcher, 3 partitions"},
};

INSTANTIATE_TEST_SUITE_P(Demo, LauncherIntoDemo, ::testing::ValuesIn(kDemoCases),
                         [](const ::testing::TestParamInfo<DemoCase>& i) {
                             return std::string(i.param.archive).substr(0, 7);
                         });

TEST(Launcher, WithoutAnArgumentItSaysHowToCallIt) {
    test_support::ScratchDir scratch("launcher_test");
    DosEmu emu(scratch.path());
    ASSERT_TRUE(emu.load(read_file(VS_LAUNCHER_COM)));
    emu.write_memory(0x10080, {2, ' ', ' ', '\r'});
    DosEmu::Result r = emu.run();
    EXPECT_EQ(r.stop, DosEmu::Stop::Exit) << r.problem;
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.keys_read, 1);
    EXPECT_NE(r.console.find("Usage: LAUNCHER drive\r\n"), std::string::npos) << r.console;
    EXPECT_TRUE(r.opened.empty());
}

TEST(LauncherNumbers, AutomaticBase) {
    const struct {
        const char* text;
        int32_t value;
    } cases[] = {{"128", 128}, {"0x80", 128}, {"0X81", 129}, {"0200", 128}, {"0", 0}, {"-1", -1},
                 {"+7", 7},    {"12ab", 12},  {"0x", 0},     {"09", 0},    {"abc", 0}, {"99999999999", 0x7FFFFFFF},
                 {"-99999999999", int32_t(0x80000000u)}, {"0xFFFFFFFF", 0x7FFFFFFF}};
    for (auto& c : cases) EXPECT_EQ(launcher::parse_number(c.text), c.value) << c.text;
}

// The harness itself: an access at an offset above 0xFFFF faults, as on a real CPU.
TEST(LauncherHarness, OffsetAbove64KFaults) {
    test_support::ScratchDir scratch("launcher_test");
    DosEmu emu(scratch.path());
    // mov ebx, 0x10000; mov ax, [ebx]; int 20h
    ASSERT_TRUE(emu.load({0x66, 0xBB, 0x00, 0x00, 0x01, 0x00, 0x67, 0x8B, 0x03, 0xCD, 0x20}));
    DosEmu::Result r = emu.run();
    EXPECT_EQ(r.stop, DosEmu::Stop::Fault);
    EXPECT_NE(r.problem.find("offset above 0xFFFF"), std::string::npos) << r.problem;
    // The same read through a segment that reaches it is fine: mov ax, 0x2000; mov es, ax;
    // mov ax, es:[0]; int 20h
    DosEmu ok(scratch.path());
    ASSERT_TRUE(ok.load({0xB8, 0x00, 0x20, 0x8E, 0xC0, 0x26, 0xA1, 0x00, 0x00, 0xCD, 0x20}));
    ok.allow(0x20000, 0x30000);
    EXPECT_EQ(ok.run().stop, DosEmu::Stop::Exit);
}

}  // namespace
