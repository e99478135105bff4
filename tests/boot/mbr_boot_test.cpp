// Boots the standard master boot program in QEMU (SeaBIOS) from scratch disk
// images and checks what it starts, what it reads and what it prints.
// Read failures are real: QEMU's blkdebug layer fails reads of chosen sectors,
// so the BIOS returns an error status as it would for a bad sector.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "boot/bootcode.h"
#include "boot/test_vbr.hpp"

// Handed to posix_spawn in boot(), so the script and the QEMU it starts inherit this process's
// environment.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// Fixed geometry, so CHS addresses in the table mean the same to the BIOS.
constexpr uint32_t kSpt = 63;
// Must agree with heads=16 in the ide-hd arguments of boot(), as kSpt must with secs=63 and kCyls
// with cyls=300; otherwise the CHS addresses in the partition table would point at other sectors
// than the ones written.
constexpr uint32_t kHeads = 16;
constexpr uint32_t kCyls = 300;
// 302400 sectors. The highest partition used, Q with 5000 sectors, ends at 285000 and so lies
// inside the disk.
constexpr uint32_t kSectors = kSpt * kHeads * kCyls;

// Counts cylinders and heads from 0 and gives the first sector of the track: track_start(270, 5) =
// (270 * 16 + 5) * 63 = 272475.
constexpr uint32_t track_start(uint32_t cyl, uint32_t head) { return (cyl * kHeads + head) * kSpt; }

// Partition starts used below: above cylinder 255 so the high cylinder bits count.
constexpr uint32_t P = track_start(260, 0);
constexpr uint32_t R = track_start(270, 5);
constexpr uint32_t Q = 280001;  // not on a track: reached by LBA only

// One slot of the partition table. A default-made entry is an unused slot, which write_image
// leaves as 16 zero bytes.
struct Entry {
  uint8_t flag = 0;
  uint8_t type = 0;
  uint32_t start = 0;
  uint32_t count = 0;
  bool lba_only = false;  // CHS fields 1023/254/63, as for a partition past CHS reach
};

struct Sector {
  uint32_t lba;
  const char* tag;  // nullptr: zeros, no signature
};

// A sector whose reads QEMU answers with an I/O error. The number counts from the start of the
// disk, not of the partition.
struct Fault {
  uint32_t lba;
  bool once;  // only the first read fails
};

// One boot: the disk to build, the reads to spoil and what must come of it. An empty reads list
// claims that the program gave up, or passed control on, without reading any further sector.
struct Case {
  const char* name;
  std::array<Entry, 4> table;
  std::vector<Sector> sectors;
  std::vector<Fault> faults;
  const char* screen;           // text expected on the screen
  std::vector<uint32_t> reads;  // sectors read after the master boot record, in order
  bool halts_in_mbr;            // stopped by the program itself
};

// Found by GoogleTest through argument-dependent lookup; without it a failing case would be
// printed as raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Packs a sector number the way a partition entry holds it: head, then sector (from 1) with
// cylinder bits 8 and 9 on top, then the low eight cylinder bits. For P, cylinder 260 and head 0,
// this gives 00 41 04: 260 >> 2 is 0x41, of which 0x40 is kept and joined with sector 1.
std::array<uint8_t, 3> chs_bytes(uint32_t lba, bool lba_only) {
  if (lba_only) return {0xFE, 0xFF, 0xFF};
  uint32_t c = lba / (kSpt * kHeads);
  uint32_t h = (lba / kSpt) % kHeads;
  uint32_t s = lba % kSpt + 1;
  return {uint8_t(h), uint8_t(s | ((c >> 2) & 0xC0)), uint8_t(c)};
}

// Writes the low byte first, as the partition table wants it, whatever the host's byte order:
// 262080 (0x3FFC0) becomes C0 FF 03 00.
void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

// Looks for an executable in the directories of PATH. Empty elements, which a shell takes as the
// current directory, are passed over.
bool on_path(const char* prog) {
  const char* path = std::getenv("PATH");
  if (!path) return false;
  std::stringstream ss(path);
  std::string dir;
  while (std::getline(ss, dir, ':'))
    if (!dir.empty() && access((dir + "/" + prog).c_str(), X_OK) == 0) return true;
  return false;
}

// A file that cannot be opened gives an empty string, so a missing screen or register dump shows
// up as a failed search in the test.
std::string slurp(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

class MbrBoot : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    if (!on_path("qemu-system-i386")) GTEST_SKIP() << "qemu-system-i386 is not installed";
    std::string templ = (fs::temp_directory_path() / "mbrboot.XXXXXX").string();
    // mkdtemp replaces the X's in place, hence the writable string; dir_ is set only after it has
    // succeeded.
    ASSERT_NE(mkdtemp(templ.data()), nullptr);
    dir_ = templ;
  }
  void TearDown() override {
    // GoogleTest calls TearDown even after a skip or a failed SetUp; dir_ is then empty and there
    // is nothing to remove.
    if (dir_.empty()) return;
    if (HasFailure())
      std::cerr << "scratch files kept in " << dir_ << "\n";
    else
      fs::remove_all(dir_);
  }

  // Builds hd.img: the boot program with the case's table in sector 0, then each listed sector at
  // its place. Sectors not listed read as zeros.
  void write_image(const Case& c) {
    std::vector<uint8_t> mbr(512, 0);
    ASSERT_EQ(standard_mbr_program_size(), 416u);
    std::memcpy(mbr.data(), standard_mbr_program(), 416);
    for (int i = 0; i < 4; ++i) {
      const Entry& e = c.table[i];
      // The table follows the code area at offset 446 (0x1BE), 16 bytes per entry. With the
      // program running at 0x600, the entries lie at 07BE, 07CE, 07DE and 07EE, the SI values the
      // cases expect.
      uint8_t* p = &mbr[446 + 16 * i];
      // For an unused slot start + count - 1 would wrap to 0xFFFFFFFF, so its bytes stay zero.
      if (e.count == 0 && e.flag == 0) continue;
      auto first = chs_bytes(e.start, e.lba_only);
      auto last = chs_bytes(e.start + e.count - 1, e.lba_only);
      p[0] = e.flag;
      std::memcpy(p + 1, first.data(), 3);
      p[4] = e.type;
      std::memcpy(p + 5, last.data(), 3);
      put32(p + 8, e.start);
      put32(p + 12, e.count);
    }
    mbr[510] = 0x55;
    mbr[511] = 0xAA;

    std::ofstream f(dir_ / "hd.img", std::ios::binary);
    f.write(reinterpret_cast<const char*>(mbr.data()), 512);
    for (const Sector& s : c.sectors) {
      std::vector<uint8_t> sec(512, 0);
      if (s.tag) {
        std::memcpy(sec.data(), test_vbr, test_vbr_size);
        // The test boot sector prints the text at offset 0x180, so its code must end before that.
        // strncpy ends the text with a zero only if the tag is shorter than 64 characters.
        std::strncpy(reinterpret_cast<char*>(&sec[0x180]), s.tag, 64);
        sec[510] = 0x55;
        sec[511] = 0xAA;
      }
      f.seekp(std::streamoff(s.lba) * 512);
      f.write(reinterpret_cast<const char*>(sec.data()), 512);
    }
    // Closing flushes the buffered sectors; a flush after the resize would work on a file whose
    // length had already been set.
    f.close();
    fs::resize_file(dir_ / "hd.img", uint64_t(kSectors) * 512);  // sparse
  }

  // Boots the image; returns false when the script could not run at all.
  bool boot(const Case& c, const std::string& want) {
    std::string img = (dir_ / "hd.img").string();
    // Without faults the raw node r0 stands directly on the file node f0. With faults b0 goes
    // between them, and the disk is attached to r0 either way.
    std::string drive = "driver=raw,node-name=r0,file=f0";
    std::vector<std::string> args = {VS_BOOT_SCREEN_SCRIPT, want, "15", (dir_ / "out").string(), "--",
                                     "-blockdev", "driver=file,node-name=f0,filename=" + img};
    if (!c.faults.empty()) {
      std::ofstream rules(dir_ / "rules.conf");
      for (const Fault& fl : c.faults)
        rules << "[inject-error]\nevent = \"read_aio\"\nerrno = \"5\"\nsector = \"" << fl.lba
              << "\"\nonce = \"" << (fl.once ? "on" : "off") << "\"\n\n";
      // QEMU reads the rules when it starts, so they must be on the disk by then.
      rules.close();
      args.push_back("-blockdev");
      args.push_back("driver=blkdebug,node-name=b0,image=f0,config=" + (dir_ / "rules.conf").string());
      drive = "driver=raw,node-name=r0,file=b0";
    }
    // The drive has the geometry of the constants above, and bios-chs-trans=none keeps the BIOS
    // from translating it to another one. The two trace events are what parse_trace looks for.
    for (const char* a : {"-blockdev", drive.c_str(), "-device",
                          "ide-hd,drive=r0,cyls=300,heads=16,secs=63,bios-chs-trans=none", "-trace",
                          "enable=ide_sector_read", "-trace", "enable=ide_reset", "-D"})
      args.push_back(a);
    args.push_back((dir_ / "trace.log").string());

    // These pointers go into the strings of args, which must not change or grow from here on.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid;
    // argv[0] is used as a path; posix_spawn, unlike posix_spawnp, does not search PATH.
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
    int st = 0;
    if (waitpid(pid, &st, 0) != pid || !WIFEXITED(st)) return false;
    status_ = WEXITSTATUS(st);
    screen_ = slurp(dir_ / "out" / "screen.txt");
    regs_ = slurp(dir_ / "out" / "regs.txt");
    parse_trace();
    // Status 0 means the text appeared and 1 that it did not; both are results for the test to
    // judge. Any other status counts as a script that could not run.
    return status_ == 0 || status_ == 1;
  }

  // Reads after the master boot record; for each, whether a disk reset followed.
  void parse_trace() {
    std::ifstream t(dir_ / "trace.log");
    std::string line;
    bool mbr_seen = false;
    while (std::getline(t, line)) {
      auto r = line.find("ide_sector_read sector=");
      if (r != std::string::npos) {
        // 23 is the length of "ide_sector_read sector=", so the number starts right behind it.
        uint32_t lba = uint32_t(std::strtoul(line.c_str() + r + 23, nullptr, 10));
        // The first read of sector 0 is the BIOS loading the master boot record. Whatever was
        // traced before it is ignored, while a later read of sector 0 would count.
        if (!mbr_seen && lba == 0) {
          mbr_seen = true;
          continue;
        }
        if (mbr_seen) {
          reads_.push_back(lba);
          reset_after_.push_back(false);
        }
      } else if (line.find("ide_reset") != std::string::npos && !reset_after_.empty()) {
        // A reset belongs to the latest counted read; resets before the first one, such as those
        // of the BIOS start-up, find the list empty and are dropped.
        reset_after_.back() = true;
      }
    }
  }

  fs::path dir_;
  int status_ = -1;
  std::string screen_, regs_;
  // Grows in step with reset_after_, so one index names a read in both.
  std::vector<uint32_t> reads_;
  std::vector<bool> reset_after_;
};

TEST_P(MbrBoot, Boots) {
  const Case& c = GetParam();
  write_image(c);
  ASSERT_TRUE(boot(c, c.screen)) << "qemu_screen.sh failed with status " << status_;
  EXPECT_EQ(status_, 0) << "not on the screen: " << c.screen << "\n" << screen_;
  EXPECT_EQ(reads_, c.reads);

  // A disk reset after every failed read, and only then.
  std::vector<int> fails(reads_.size(), 0);
  // Works out from the faults which reads must have failed. A lasting fault fails each read of its
  // sector, a once fault just the first: reads {Q, Q} with {Q, true} give {1, 0}.
  for (size_t i = 0; i < reads_.size(); ++i)
    for (const Fault& f : c.faults)
      if (reads_[i] == f.lba) {
        bool first = true;
        for (size_t j = 0; j < i; ++j) first = first && reads_[j] != f.lba;
        fails[i] = !f.once || first;
      }
  for (size_t i = 0; i < reads_.size(); ++i)
    EXPECT_EQ(reset_after_[i], fails[i] != 0) << "read " << i << " of sector " << reads_[i];

  // No error message other than the expected one may show; a case that starts a boot sector must
  // show none of the three.
  for (const char* msg : {"Wrong partition table on disk", "Missing operating system",
                          "Error loading operating system"})
    if (std::strcmp(msg, c.screen) != 0) {
      EXPECT_EQ(screen_.find(msg), std::string::npos) << msg;
    }

  // The processor must be halted inside the program itself, which occupies 0x600 to 0x79F after
  // moving there, and not in the BIOS or a boot sector.
  if (c.halts_in_mbr) {
    EXPECT_NE(regs_.find("HLT=1"), std::string::npos) << regs_;
    auto e = regs_.find("EIP=");
    ASSERT_NE(e, std::string::npos) << regs_;
    unsigned long eip = std::strtoul(regs_.c_str() + e + 4, nullptr, 16);
    EXPECT_GE(eip, 0x600u);
    EXPECT_LT(eip, 0x600u + 416);
  }
}

constexpr uint8_t A = 0x80;  // active

// Parentheses matter here: braces would make a list of the two values n and lba instead of n
// copies.
std::vector<uint32_t> times(uint32_t lba, int n) { return std::vector<uint32_t>(n, lba); }
std::vector<uint32_t> cat(std::vector<uint32_t> a, const std::vector<uint32_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Entries marked lba_only carry CHS 1023/254/63, which does not lead to Q, so reading Q shows that
// the LBA field was used. FAT32 types (0x0B, 0x0C) get five tries on the boot sector and five on
// the backup, type 0x06 ten on its only one. The wrong-table cases list no reads, since the whole
// table is checked before a partition is touched.
const Case kCases[] = {
    // Started through the boot sector, with DL and DS:SI as a boot sector expects.
    {"Fat16ByChs", {{{}, {A, 0x06, P, 5000}, {0, 0x0C, R, 5000}, {}}}, {{P, "fat16"}}, {},
     "VBR fat16 DL=80 SI=07CE F=80 T=06.", {P}, false},
    {"Fat32ByLba", {{{A, 0x0C, Q, 5000, true}, {0, 0x06, P, 5000}, {}, {}}}, {{Q, "fat32"}}, {},
     "VBR fat32 DL=80 SI=07BE F=80 T=0C.", {Q}, false},
    {"ExtendedLbaTypeByLba", {{{}, {}, {0, 0x06, P, 5000}, {A, 0x0E, Q, 5000, true}}}, {{Q, "fat16x"}}, {},
     "VBR fat16x DL=80 SI=07EE F=80 T=0E.", {Q}, false},
    {"Fat32ChsTypeByChs", {{{}, {}, {A, 0x0B, R, 5000}, {}}}, {{R, "fat32chs"}}, {},
     "VBR fat32chs DL=80 SI=07DE F=80 T=0B.", {R}, false},
    {"AnyFlagWithBit7", {{{0x81, 0x06, P, 5000}, {}, {}, {}}}, {{P, "flag81"}}, {},
     "VBR flag81 DL=80 SI=07BE F=81 T=06.", {P}, false},
    {"RetriesAFailedRead", {{{A, 0x0C, Q, 5000, true}, {}, {}, {}}}, {{Q, "primary"}, {Q + 6, "backup"}},
     {{Q, true}}, "VBR primary", {Q, Q}, false},

    // The FAT32 backup boot sector, partition sector 6.
    {"BackupAfterFiveFailedLbaReads", {{{A, 0x0C, Q, 5000, true}, {}, {}, {}}},
     {{Q, "primary"}, {Q + 6, "backup"}}, {{Q, false}}, "VBR backup DL=80 SI=07BE F=80 T=0C.",
     cat(times(Q, 5), {Q + 6}), false},
    {"BackupAfterFiveFailedChsReads", {{{}, {A, 0x0B, R, 5000}, {}, {}}}, {{R, "primary"}, {R + 6, "backup"}},
     {{R, false}}, "VBR backup DL=80 SI=07CE F=80 T=0B.", cat(times(R, 5), {R + 6}), false},
    {"BackupWhenPrimaryUnsigned", {{{A, 0x0C, Q, 5000, true}, {}, {}, {}}}, {{Q, nullptr}, {Q + 6, "backup"}},
     {}, "VBR backup", {Q, Q + 6}, false},

    // Failures end in a message and a halt.
    {"ErrorAfterTenFailedReads", {{{A, 0x06, P, 5000}, {}, {}, {}}}, {{P, "fat16"}}, {{P, false}},
     "Error loading operating system", times(P, 10), true},
    {"ErrorWhenBackupFailsToo", {{{A, 0x0C, Q, 5000, true}, {}, {}, {}}}, {{Q, "primary"}, {Q + 6, "backup"}},
     {{Q, false}, {Q + 6, false}}, "Error loading operating system", cat(times(Q, 5), times(Q + 6, 5)), true},
    {"MissingWithoutSignature", {{{A, 0x06, P, 5000}, {}, {}, {}}}, {{P, nullptr}}, {},
     "Missing operating system", {P}, true},
    {"MissingWhenBackupUnsignedToo", {{{A, 0x0C, Q, 5000, true}, {}, {}, {}}}, {{Q, nullptr}, {Q + 6, nullptr}},
     {}, "Missing operating system", {Q, Q + 6}, true},
    {"WrongTableTwoActive", {{{}, {A, 0x06, P, 5000}, {A, 0x0C, R, 5000}, {}}}, {{P, "fat16"}}, {},
     "Wrong partition table on disk", {}, true},
    {"WrongTableBadFlagBefore", {{{0x01, 0x06, R, 5000}, {A, 0x06, P, 5000}, {}, {}}}, {{P, "fat16"}}, {},
     "Wrong partition table on disk", {}, true},
    {"WrongTableFlagAfter", {{{A, 0x06, P, 5000}, {}, {}, {0x05, 0x06, R, 5000}}}, {{P, "fat16"}}, {},
     "Wrong partition table on disk", {}, true},
    {"WrongTableBadFlagNoActive", {{{}, {0x7F, 0x06, P, 5000}, {}, {}}}, {{P, "fat16"}}, {},
     "Wrong partition table on disk", {}, true},

    // Nothing active: INT 18h, the BIOS goes on to its next boot device.
    {"NoActivePartition", {{{0, 0x06, P, 5000}, {0, 0x0C, R, 5000}, {}, {}}}, {{P, "fat16"}}, {},
     "No bootable device", {}, false},
};

// The case names become part of the test names, so they must be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Mbr, MbrBoot, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

}  // namespace
