// probe.com in the emulator: the 16-bit build of the shared modules reading a real
// setup.ini and a real archive made by the host build of the same archive code.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "dosemu.h"
#include "sample_bytes.h"
#include "tests/support/scratch.h"

namespace {

using test_support::Bytes;
using test_support::read_file;
using test_support::write_file;

// Something like a program image: runs of repeated words between random bytes.
Bytes image_bytes(size_t n, unsigned seed) {
    // The explicit length gives four real zero bytes; a literal made of zeros would end at its
    // first one and add an empty word.
    return emu_test::sample_bytes(n, seed, {"Varek ", "boot ", "track ", "\x55\xAA", "partition ", std::string(4, '\0')}, 4);
}

// Bytes with hardly any repeats, so packing cannot shrink them much. The cases that need a member
// larger than the heap even when packed are built from these.
Bytes random_bytes(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    Bytes out(n);
    for (auto& b : out) b = uint8_t(rng());
    return out;
}

// Stores v low byte first: put32(b, 4, 0x7FFFFFFF) leaves FF FF FF 7F at offsets 4 to 7. An offset
// past the end makes at() throw instead of writing outside the buffer.
void put32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.at(at + size_t(i)) = uint8_t(v >> (8 * i));
}
// The inverse of put32: it starts at the highest byte, so each shift makes room for the next lower
// one.
uint32_t get32(const Bytes& b, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | b.at(at + size_t(i));
    return v;
}

struct Member {
    const char* name;
    Bytes data;
    // 0 stores the data as it is, 1 packs with LZSS, 2 with LZARI.
    int method;
};

// One run of probe.com: the files laid out for it, where it is loaded, and what it must leave
// behind. The rows in cases() are filled by position, so the order of the fields has to match
// them.
struct Case {
    const char* name;
    const char* ini;           // setup.ini contents; nullptr: no setup.ini
    const char* ini_file;      // its name on the host
    const char* archive_file;  // nullptr: no archive
    std::vector<Member> members;
    // Left empty for an intact archive.
    std::function<void(Bytes&)> damage;  // applied to the archive file's bytes
    uint16_t psp;
    // Added to psp to get the end of memory passed to load(): 0x1000 + 0x9000 = 0xA000.
    uint16_t memory_paragraphs;  // what DOS leaves the program, from its PSP
    int status;
    std::string console;
    // A value of -2 skips the memory check altogether, for a stream that breaks off partway
    // through unpacking.
    int image;  // index of the member expected at 2000:0000; -1: that memory untouched
};

// GoogleTest finds this by argument-dependent lookup; without it a failing case would be printed
// as raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

const Bytes kImage = image_bytes(9000, 1);
// One text that tries a comment line, spaces round the equals sign, a quoted value and a comment
// after it. The values that must come out, eng and prof, together name engprof.arh.
const char* const kIni = "; Varek\nVarekLanguage = eng\nModification=\"prof\"  ; edition\n";
const std::string kHead = "VarekLanguage=eng\r\nModification=prof\r\n";

std::string unpacked(size_t n) { return kHead + "varek.unp: " + std::to_string(n) + " bytes at 2000:0000\r\n"; }

// The damage functions patch the archive by offset: the member count is at 4 and the first
// directory entry at 12, with its stored size 20 bytes in and its method 28 bytes in. A change to
// the archive's layout has to be carried over to these numbers. The expected statuses are 0 for
// success, 1 for no setup.ini, 2 for no archive, 3 for no usable member, 4 for failed unpacking, 5
// for an image that is too large, 6 for a program loaded over the target and 8 for too little
// memory.
std::vector<Case> cases() {
    // The wanted member comes second, so the search has to step over readme.txt; the case that
    // uses this list therefore expects image 1.
    const std::vector<Member> one_each = {{"readme.txt", image_bytes(300, 2), 0}, {"varek.unp", kImage, 2}};
    return {
        {"stored", kIni, "setup.ini", "engprof.arh", {{"varek.unp", kImage, 0}}, {}, 0x1000, 0x9000, 0,
         unpacked(9000), 0},
        {"lzss", kIni, "setup.ini", "engprof.arh", {{"varek.unp", kImage, 1}}, {}, 0x1000, 0x9000, 0,
         unpacked(9000), 0},
        {"lzari_second_member_names_in_upper_case", kIni, "SETUP.INI", "ENGPROF.ARH", one_each, {}, 0x0800,
         0x1000, 0, unpacked(9000), 1},
        {"crlf_lines_and_loaded_high", "VarekLanguage=eng\r\nModification=prof\r\n", "Setup.Ini",
         "engprof.arh", {{"varek.unp", kImage, 1}}, {}, 0x3000, 0x7000, 0, unpacked(9000), 0},
        {"largest_image", kIni, "setup.ini", "engprof.arh", {{"varek.unp", image_bytes(65535, 3), 1}}, {},
         0x1000, 0x9000, 0, unpacked(65535), 0},
        {"no_setup_ini", nullptr, nullptr, "engprof.arh", {{"varek.unp", kImage, 1}}, {}, 0x1000, 0x9000, 1,
         "Cannot read SETUP.INI\r\n", -1},
        {"keys_missing_give_dot_arh", "Other=1\n", "setup.ini", "engprof.arh", {{"varek.unp", kImage, 1}},
         {}, 0x1000, 0x9000, 2, "VarekLanguage=\r\nModification=\r\nCannot open .arh\r\n", -1},
        {"no_archive", kIni, "setup.ini", nullptr, {}, {}, 0x1000, 0x9000, 2, kHead + "Cannot open engprof.arh\r\n",
         -1},
        {"member_missing", kIni, "setup.ini", "engprof.arh", {{"varek.unp.old", kImage, 1}}, {}, 0x1000, 0x9000,
         3, kHead + "No varek.unp in engprof.arh\r\n", -1},
        {"member_name_differs_in_case", kIni, "setup.ini", "engprof.arh", {{"VAREK.UNP", kImage, 1}}, {},
         0x1000, 0x9000, 3, kHead + "No varek.unp in engprof.arh\r\n", -1},
        {"member_empty", kIni, "setup.ini", "engprof.arh", {{"varek.unp", {}, 0}}, {}, 0x1000, 0x9000, 3,
         kHead + "No varek.unp in engprof.arh\r\n", -1},
        {"archive_cut_short", kIni, "setup.ini", "engprof.arh", {{"varek.unp", kImage, 1}},
         [](Bytes& b) { b.resize(b.size() / 2); }, 0x1000, 0x9000, 3, kHead + "No varek.unp in engprof.arh\r\n",
         -1},
        {"count_far_beyond_the_directory", kIni, "setup.ini", "engprof.arh", {{"varek.unp.old", kImage, 1}},
         [](Bytes& b) { put32(b, 4, 0x7FFFFFFF); }, 0x1000, 0x9000, 3, kHead + "No varek.unp in engprof.arh\r\n",
         -1},
        {"header_only", kIni, "setup.ini", "engprof.arh", {}, [](Bytes& b) { b.resize(5); }, 0x1000, 0x9000,
         3, kHead + "No varek.unp in engprof.arh\r\n", -1},
        {"unknown_method", kIni, "setup.ini", "engprof.arh", {{"varek.unp", kImage, 0}},
         [](Bytes& b) { put32(b, 12 + 28, 7); }, 0x1000, 0x9000, 4,
         kHead + "Cannot unpack varek.unp from engprof.arh\r\n", -1},
        {"stream_cut_short", kIni, "setup.ini", "engprof.arh", {{"varek.unp", kImage, 1}},
         [](Bytes& b) { put32(b, 12 + 20, get32(b, 12 + 20) - 200); }, 0x1000, 0x9000, 4,
         kHead + "Cannot unpack varek.unp from engprof.arh\r\n", -2},
        // The stored bytes stream through a small buffer: more than the heap could hold.
        {"packed_larger_than_the_heap", kIni, "setup.ini", "engprof.arh",
         {{"varek.unp", random_bytes(60000, 4), 0}}, {}, 0x1000, 0x9000, 0, unpacked(60000), 0},
        {"packed_larger_than_the_heap_lzari", kIni, "setup.ini", "engprof.arh",
         {{"varek.unp", random_bytes(36000, 6), 2}}, {}, 0x1000, 0x9000, 0, unpacked(36000), 0},
        {"image_larger_than_a_segment", kIni, "setup.ini", "engprof.arh",
         {{"varek.unp", image_bytes(65536, 5), 1}}, {}, 0x1000, 0x9000, 5,
         kHead + "varek.unp is larger than 65535 bytes\r\n", -1},
        {"loaded_where_the_image_goes", kIni, "setup.ini", "engprof.arh", {{"varek.unp", kImage, 1}}, {},
         0x1800, 0x8000, 6, "Loaded inside 2000:0000-2000:FFFF\r\n", -1},
        {"less_than_a_segment_of_memory", kIni, "setup.ini", "engprof.arh", {{"varek.unp", kImage, 1}}, {},
         0x1000, 0x0FFF, 8, "Not enough memory\r\n", -1},
    };
}

class ProbeTest : public ::testing::TestWithParam<Case> {
protected:
    // A fatal failure here keeps the test body from running, so nothing is written when the folder
    // could not be made.
    void SetUp() override { ASSERT_TRUE(scratch_.ok()); }
    test_support::ScratchDir scratch_{"probe_test"};
    // Declared after scratch_ because it is initialised from it, and members are set up in
    // declaration order.
    const std::string& dir_ = scratch_.path();
};

// Lays out the folder with the host's archive code, damages the archive if the case asks for it,
// runs probe.com and compares the outcome. Preparation uses ASSERT, since a run on half-made files
// would mean nothing; status, console and strays use EXPECT, so one run can report several
// mismatches.
TEST_P(ProbeTest, Run) {
    const Case& c = GetParam();
    if (c.ini) {
        std::string ini = c.ini;
        ASSERT_TRUE(write_file(dir_ + "/" + c.ini_file, Bytes(ini.begin(), ini.end())));
    }
    if (c.archive_file) {
        std::string path = dir_ + "/" + c.archive_file;
        Archive* a = archive_create(path.c_str());
        ASSERT_NE(a, nullptr);
        for (const Member& m : c.members)
            ASSERT_EQ(archive_add(a, m.name, m.data.data(), int32_t(m.data.size()), m.method), 0);
        // The damage works on the finished file, so the archive has to be closed before it is read
        // back.
        ASSERT_EQ(archive_close(a), 0);
        if (c.damage) {
            Bytes b = read_file(path);
            c.damage(b);
            ASSERT_TRUE(write_file(path, b));
        }
    }
    Bytes com = read_file(VS_PROBE_COM);
    ASSERT_FALSE(com.empty()) << VS_PROBE_COM;

    DosEmu emu(dir_);
    ASSERT_TRUE(emu.load(com, c.psp, uint16_t(c.psp + c.memory_paragraphs)));
    // 2000:0000 to 2000:FFFF as linear addresses, the end not included.
    emu.allow(0x20000, 0x30000);
    // Taken after load() and before run(), so a later difference is the run's doing and not the
    // loader's.
    Bytes before = emu.memory(0x20000, 0x10000);
    DosEmu::Result r = emu.run(20000000);

    EXPECT_EQ(r.stop, DosEmu::Stop::Exit) << r.problem;
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.console, c.console);
    EXPECT_TRUE(r.stray.empty()) << r.stray.front();
    if (c.image >= 0) {
        const Bytes& want = c.members.at(size_t(c.image)).data;
        EXPECT_TRUE(emu.memory(0x20000, want.size()) == want);
        // Relies on the emulated memory starting out as zero. For the 65535-byte image this is the
        // byte at 0x2FFFF, the last one in the segment.
        EXPECT_EQ(emu.memory(0x20000 + uint32_t(want.size()), 1)[0], 0) << "written past the image";
    } else if (c.image == -1) {
        // The program's own segment may overlap the area; only the rest must stay as it was.
        Bytes after = emu.memory(0x20000, 0x10000);
        // With psp 0x1800 the program's segment covers 0x18000 to 0x27FFF, so only 0x28000 and up
        // is compared; with psp 0x1000 it ends at 0x1FFFF and the whole area is.
        uint32_t own = uint32_t(c.psp) * 16;
        for (uint32_t i = 0; i < 0x10000; ++i) {
            uint32_t at = 0x20000 + i;
            if (at >= own && at < own + 0x10000) continue;
            ASSERT_EQ(after[i], before[i]) << "written at " << std::hex << at;
        }
    }
    // Nothing is written into the folder: same names afterwards.
    int files = 0;
    for (auto& e : std::filesystem::directory_iterator(dir_)) files += e.is_regular_file();
    EXPECT_EQ(files, (c.ini ? 1 : 0) + (c.archive_file ? 1 : 0));
}

// The case name becomes part of the test name, so it has to be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Probe, ProbeTest, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

}  // namespace
