// The boot-sector patch as a user applies it: a FAT volume made by mkfs.fat on a
// partitioned disk, filled with mtools, its boot sector patched by `setup patch` and put
// back, then booted in QEMU through the standard master boot program, or through one that
// takes the BIOS's extended services away first. The stand-in system files print their
// name, where they were loaded and a text from their end.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "boot/bootcode.h"
#include "boot/noext_mbr.hpp"
#include "tests/boot/qemu_screen.h"
#include "tests/support/run.h"
#include "tests/support/scratch.h"

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kSpt = 63, kHeads = 16, kCyls = 300;
constexpr uint32_t kVolume = 40000;  // sectors of the partition

// The BIOS the patched program meets: SeaBIOS with the extended read, or the same after
// the master boot program has made AH=41h-48h fail.
enum class Bios { kExtended, kChsOnly };

std::string slurp(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// A tool with its arguments; its exit status, its output and messages in *out.
int run(const std::vector<std::string>& argv, std::string* out = nullptr) {
  const test_support::RunResult r = test_support::run_program(argv);
  if (out) *out = r.both();
  return r.status;
}

struct Case {
  const char* name;
  int fat;             // 12 or 16
  uint32_t start;      // partition start (hidden sectors)
  const char* type;    // dos or nt
  bool companion;      // boot "bootsect.dat" instead of the patched sector
  std::vector<std::pair<const char*, const char*>> files;  // built system file, name on the volume
  const char* screen;
  const char* geometry = "16/63";  // heads/sectors mkfs.fat writes into the BPB
  bool fix = false;                 // patched with --fix-geometry
  Bios bios = Bios::kExtended;
  bool install = false;  // boots the same with Varek installed and after its removal
  uint32_t filler = 0;   // bytes of a file written first, so that the loader lies further in
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class PatchBoot : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    for (const char* tool : {"qemu-system-i386", "mkfs.fat", "mcopy"})
      if (!test_support::have_tool(tool)) GTEST_SKIP() << tool << " is not installed";
    ASSERT_TRUE(scratch_.ok());
    dir_ = scratch_.path();
    ASSERT_TRUE(test_support::copy_program_files(scratch_.subdir("prog"), {"*.arh", "message.*", "fonts.ini", "fsc.ini", "setup.ini"}));
  }
  void TearDown() override {
    if (HasFailure()) {
      std::cerr << "scratch files kept in " << dir_ << "\n";
      scratch_.keep();
    }
  }

  // Sector 0 with the master boot program for `bios` and one active FAT partition. A
  // sector past what CHS can name (8 GiB with 16 heads) has 1023/15/63 in the table.
  void make_disk(int fat, uint32_t start, const char* geometry, Bios bios) {
    std::vector<uint8_t> mbr(512, 0);
    static_assert(noext_mbr_size == 416);
    if (bios == Bios::kExtended)
      std::memcpy(mbr.data(), standard_mbr_program(), standard_mbr_program_size());
    else
      std::memcpy(mbr.data(), noext_mbr, noext_mbr_size);
    const uint32_t count = kVolume, last = start + count - 1;
    auto chs = [](uint32_t lba, uint8_t* p) {
      uint32_t c = lba / (kSpt * kHeads), h = lba / kSpt % kHeads, s = lba % kSpt + 1;
      if (c > 1023) c = 1023, h = kHeads - 1, s = kSpt;
      p[0] = uint8_t(h);
      p[1] = uint8_t(s | ((c >> 2) & 0xC0));
      p[2] = uint8_t(c);
    };
    uint8_t* e = &mbr[446];
    e[0] = 0x80;
    chs(start, e + 1);
    e[4] = fat == 12 ? 0x01 : 0x06;
    chs(last, e + 5);
    for (int i = 0; i < 4; ++i) {
      e[8 + i] = uint8_t(start >> (8 * i));
      e[12 + i] = uint8_t(count >> (8 * i));
    }
    mbr[510] = 0x55;
    mbr[511] = 0xAA;
    {
      std::ofstream f(dir_ / "hd.img", std::ios::binary);
      f.write(reinterpret_cast<const char*>(mbr.data()), 512);
    }
    fs::resize_file(dir_ / "hd.img", std::max<uint64_t>(uint64_t(kSpt) * kHeads * kCyls, last + 1) * 512);
    const std::string size = fat == 12 ? "-F 12 -s 8 " : "-F 16 -s 4 ";
    std::string out;
    ASSERT_EQ(run({"mkfs.fat", "-F", fat == 12 ? "12" : "16", "-s", fat == 12 ? "8" : "4", "-g", geometry, "-h",
                   std::to_string(start), "--offset", std::to_string(start), (dir_ / "hd.img").string(),
                   fat == 12 ? "16000" : "20000"},
                  &out),
              0)
        << out;
    volume_ = (dir_ / "hd.img").string() + "@@" + std::to_string(uint64_t(start) * 512);
  }

  // An mtools command on the volume: `tool` -i VOLUME with the other arguments.
  int mtools(const std::string& tool, const std::vector<std::string>& args) {
    std::vector<std::string> argv = {tool, "-i", volume_};
    argv.insert(argv.end(), args.begin(), args.end());
    test_support::RunOptions options;
    options.env = {"MTOOLS_NO_VFAT=1"};
    return test_support::run_program(argv, options).status;
  }

  std::string sector_file(uint32_t lba) {
    std::ifstream f(dir_ / "hd.img", std::ios::binary);
    f.seekg(std::streamoff(lba) * 512);
    std::string s(512, '\0');
    f.read(s.data(), 512);
    return s;
  }
  void put_sector(uint32_t lba, const std::string& s) {
    std::fstream f(dir_ / "hd.img", std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(std::streamoff(lba) * 512);
    f.write(s.data(), 512);
  }

  std::string setup(const std::string& args, int* status) {
    std::vector<std::string> argv = {"--dir", "prog", "--disk", "hd.img", "--geometry", "300/16/63"};
    if (bios_ == Bios::kChsOnly) argv.push_back("--no-edd");
    std::istringstream words(args);
    for (std::string w; words >> w;) argv.push_back(w);
    test_support::RunOptions here;
    here.cwd = dir_.string();
    const test_support::RunResult r = test_support::run_setup(argv, here);
    *status = r.status;
    return r.both();
  }

  bool boot(const std::string& want, std::string* screen) {
    const qemu_test::Boot b = qemu_test::boot_until(want, 20, (dir_ / ("out" + std::to_string(++boots_))).string(),
                                                    qemu_test::ide_disk((dir_ / "hd.img").string()));
    *screen = b.screen;
    return b.status == 0;
  }

  test_support::ScratchDir scratch_{"patchqemu"};
  fs::path dir_;
  std::string volume_;
  Bios bios_ = Bios::kExtended;
  int boots_ = 0;
};

TEST_P(PatchBoot, StartsTheSystemFileOrSaysWhy) {
  const Case& c = GetParam();
  bios_ = c.bios;
  make_disk(c.fat, c.start, c.geometry, c.bios);
  const bool dos = std::string(c.type) == "dos";
  if (c.filler) {
    ASSERT_TRUE(test_support::write_file((dir_ / "filler.bin").string(), test_support::Bytes(c.filler, 0)));
    ASSERT_EQ(mtools("mcopy", {(dir_ / "filler.bin").string(), "::FILLER.BIN"}), 0);
  }
  if (!dos) {
    // A file written and deleted first leaves a hole, so the loader is fragmented. (DOS
    // wants its two files first in the directory, as its SYS command puts them.)
    ASSERT_TRUE(test_support::write_file((dir_ / "gap.bin").string(), test_support::Bytes(3000, 0)));
    ASSERT_EQ(mtools("mcopy", {(dir_ / "gap.bin").string(), "::GAP.BIN"}), 0);
    ASSERT_EQ(mtools("mcopy", {(dir_ / "gap.bin").string(), "::KEEP.BIN"}), 0);
    ASSERT_EQ(mtools("mdel", {"::GAP.BIN"}), 0);
  }
  for (const auto& [built, name] : c.files)
    ASSERT_EQ(mtools("mcopy", {std::string(VS_TEST_SYSTEMS "/") + built + ".bin", std::string("::") + name}), 0)
        << name;

  // The boot sector as the old system left it: naming its files, as DOS and NT sectors do.
  std::string vbr = sector_file(c.start);
  if (dos)
    vbr.replace(480, 22, "IO      SYSMSDOS   SYS");
  else
    vbr.replace(400, 5, "NTLDR");
  std::ofstream(dir_ / "vbr.bin", std::ios::binary).write(vbr.data(), 512);
  int status = -1;
  std::string out = setup(std::string("patch --file vbr.bin --type ") + c.type + " --yes" +
                              (c.fix ? " --fix-geometry --index 0" : ""),
                          &status);
  ASSERT_EQ(status, 0) << out;
  std::string patched = slurp(dir_ / "vbr.bin");
  ASSERT_EQ(patched.size(), 512u);
  if (c.fix) {
    EXPECT_NE(out.find("names 8 heads and 32 sectors per track"), std::string::npos) << out;
    EXPECT_NE(out.find(c.bios == Bios::kExtended ? "reads by LBA" : "reads by CHS"), std::string::npos) << out;
    EXPECT_EQ(patched.substr(24, 4), std::string("\x3F\0\x10\0", 4)) << "the BIOS's 63 sectors, 16 heads";
    patched.replace(24, 4, vbr, 24, 4);
  }
  EXPECT_EQ(patched.compare(3, 59, vbr, 3, 59), 0) << "the BPB stays";
  patched = slurp(dir_ / "vbr.bin");
  if (c.companion) {
    patched = slurp(dir_ / "prog" / "bootsect.dat");
    ASSERT_EQ(patched.size(), 512u);
  }
  put_sector(c.start, patched);
  // mtools still reads the volume behind the patched sector.
  EXPECT_EQ(mtools("mdir", {"::"}), 0);

  std::string screen;
  EXPECT_TRUE(boot(c.screen, &screen)) << "not on the screen: " << c.screen << "\n" << screen;
  if (c.install) {
    // Varek's own chain starts the partition as the standard program did.
    out = setup("install --yes", &status);
    ASSERT_EQ(status, 0) << out;
    EXPECT_TRUE(boot(c.screen, &screen)) << "installed: not on the screen: " << c.screen << "\n" << screen;
    out = setup("remove --yes", &status);
    ASSERT_EQ(status, 0) << out;
    EXPECT_TRUE(boot(c.screen, &screen)) << "removed: not on the screen: " << c.screen << "\n" << screen;
  }

  // Patched once is enough: the second run leaves the file alone.
  std::ofstream(dir_ / "again.bin", std::ios::binary).write(slurp(dir_ / "vbr.bin").data(), 512);
  const std::string before = slurp(dir_ / "again.bin");
  out = setup(std::string("patch --file again.bin --type ") + c.type + " --yes", &status);
  EXPECT_EQ(status, 1) << out;
  EXPECT_NE(out.find("already patched"), std::string::npos) << out;
  EXPECT_EQ(slurp(dir_ / "again.bin"), before);
}

const uint32_t kHigh = 270 * kHeads * kSpt;  // above cylinder 255: the high cylinder bits count
const uint32_t kBeyond = 9u << 21;           // 9 GiB: past cylinder 1023 of 16 heads

INSTANTIATE_TEST_SUITE_P(
    Patch, PatchBoot,
    ::testing::Values(
        Case{"DosFat16", 16, 63, "dos", false,
             {{"test_sys_IO", "IO.SYS"}, {"test_sys_MSDOS", "MSDOS.SYS"}},
             "SYS IO at 0070 DL=80 tail of IO reached"},
        Case{"DosFat12HighCylinder", 12, kHigh, "dos", false,
             {{"test_sys_IO", "IO.SYS"}, {"test_sys_MSDOS", "MSDOS.SYS"}},
             "SYS IO at 0070 DL=80 tail of IO reached"},
        Case{"DosSecondFileMissing", 16, 63, "dos", false, {{"test_sys_IO", "IO.SYS"}, {"test_sys_LDR", "LDR.BIN"}},
             "Non-System disk or disk error"},
        Case{"NtFat16FragmentedHighCylinder", 16, kHigh, "nt", false, {{"test_sys_NTLDR", "NTLDR"}},
             "SYS NTLDR at 2000 DL=80 tail of NTLDR reached"},
        Case{"NtFat12", 12, 63, "nt", false, {{"test_sys_NTLDR", "NTLDR"}},
             "SYS NTLDR at 2000 DL=80 tail of NTLDR reached"},
        // Clusters 2-340 taken: the loader's first cluster is 341, whose FAT12 entry spans
        // the first two FAT sectors, and its next one lies behind the hole.
        Case{.name = "NtFat12EntryAcrossFatSectors", .fat = 12, .start = 63, .type = "nt", .companion = false,
             .files = {{"test_sys_NTLDR", "NTLDR"}}, .screen = "SYS NTLDR at 2000 DL=80 tail of NTLDR reached",
             .filler = 339 * 4096},
        Case{"NtLoaderMissing", 16, 63, "nt", false, {{"test_sys_LDR", "LDR.BIN"}}, "NTLDR not found."},
        Case{.name = "CompanionLoadsLdr", .fat = 16, .start = 63, .type = "nt", .companion = true,
             .files = {{"test_sys_LDR", "$LDR$"}}, .screen = "SYS LDR at 2000 DL=80 tail of LDR reached",
             .install = true},
        Case{"CompanionLdrMissing", 16, 63, "nt", true, {{"test_sys_NTLDR", "NTLDR"}}, "$LDR$ not found."},
        // mkfs.fat's geometry for a small volume, not the BIOS's: the programs read by LBA.
        Case{"DosForeignGeometry", 16, 63, "dos", false,
             {{"test_sys_IO", "IO.SYS"}, {"test_sys_MSDOS", "MSDOS.SYS"}},
             "SYS IO at 0070 DL=80 tail of IO reached", "8/32"},
        Case{"NtForeignGeometry", 16, kHigh, "nt", false, {{"test_sys_NTLDR", "NTLDR"}},
             "SYS NTLDR at 2000 DL=80 tail of NTLDR reached", "8/32"},
        // Past 8 GiB, where the table's CHS fields name no sector.
        Case{.name = "NtFat16Beyond8GiB", .fat = 16, .start = kBeyond, .type = "nt", .companion = false,
             .files = {{"test_sys_NTLDR", "NTLDR"}}, .screen = "SYS NTLDR at 2000 DL=80 tail of NTLDR reached",
             .install = true},
        Case{.name = "CompanionBeyond8GiB", .fat = 16, .start = kBeyond, .type = "nt", .companion = true,
             .files = {{"test_sys_LDR", "$LDR$"}}, .screen = "SYS LDR at 2000 DL=80 tail of LDR reached",
             .install = true},
        Case{.name = "DosBeyond8GiB", .fat = 16, .start = kBeyond, .type = "dos", .companion = false,
             .files = {{"test_sys_IO", "IO.SYS"}, {"test_sys_MSDOS", "MSDOS.SYS"}},
             .screen = "SYS IO at 0070 DL=80 tail of IO reached"},
        // A BIOS without the extended read: cylinder, head and sector by the BPB's geometry,
        // the high cylinder bits included; a foreign geometry misses the files until the
        // BIOS's is put in; past cylinder 1023 the programs stop instead of reading a wrong
        // sector.
        Case{.name = "DosChsFat12HighCylinder", .fat = 12, .start = kHigh, .type = "dos", .companion = false,
             .files = {{"test_sys_IO", "IO.SYS"}, {"test_sys_MSDOS", "MSDOS.SYS"}},
             .screen = "SYS IO at 0070 DL=80 tail of IO reached", .bios = Bios::kChsOnly},
        Case{.name = "DosChsForeignGeometry", .fat = 16, .start = 63, .type = "dos", .companion = false,
             .files = {{"test_sys_IO", "IO.SYS"}, {"test_sys_MSDOS", "MSDOS.SYS"}},
             .screen = "Non-System disk or disk error", .geometry = "8/32", .bios = Bios::kChsOnly},
        Case{.name = "DosChsBeyond8GiB", .fat = 16, .start = kBeyond, .type = "dos", .companion = false,
             .files = {{"test_sys_IO", "IO.SYS"}, {"test_sys_MSDOS", "MSDOS.SYS"}},
             .screen = "Non-System disk or disk error", .bios = Bios::kChsOnly},
        Case{.name = "NtChsFat16FragmentedHighCylinder", .fat = 16, .start = kHigh, .type = "nt",
             .companion = false, .files = {{"test_sys_NTLDR", "NTLDR"}},
             .screen = "SYS NTLDR at 2000 DL=80 tail of NTLDR reached", .bios = Bios::kChsOnly},
        Case{.name = "CompanionChsFat12", .fat = 12, .start = 63, .type = "nt", .companion = true,
             .files = {{"test_sys_LDR", "$LDR$"}}, .screen = "SYS LDR at 2000 DL=80 tail of LDR reached",
             .bios = Bios::kChsOnly},
        Case{.name = "NtChsForeignGeometry", .fat = 16, .start = kHigh, .type = "nt", .companion = false,
             .files = {{"test_sys_NTLDR", "NTLDR"}}, .screen = "Insert another disk", .geometry = "8/32",
             .bios = Bios::kChsOnly},
        Case{.name = "NtChsForeignGeometryFixed", .fat = 16, .start = kHigh, .type = "nt", .companion = false,
             .files = {{"test_sys_NTLDR", "NTLDR"}}, .screen = "SYS NTLDR at 2000 DL=80 tail of NTLDR reached",
             .geometry = "8/32", .fix = true, .bios = Bios::kChsOnly},
        Case{.name = "NtChsBeyond8GiB", .fat = 16, .start = kBeyond, .type = "nt", .companion = false,
             .files = {{"test_sys_NTLDR", "NTLDR"}}, .screen = "Cannot read floppy disk.", .bios = Bios::kChsOnly}),
    [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

}  // namespace
