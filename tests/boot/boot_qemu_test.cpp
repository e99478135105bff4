// Boots the standard master boot program and the demo product loader in QEMU
// (SeaBIOS) from scratch disk images and checks what they start, read and print.
// Read failures are real: QEMU's blkdebug layer fails reads of chosen sectors,
// so the BIOS returns an error status as it would for a bad sector.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "boot/bootcode.h"
#include "tests/boot/qemu_screen.h"
#include "tests/support/scratch.h"
#include "archive/codec.h"
#include "boot/demo_body.hpp"
#include "boot/demo_loader_eng_lite.hpp"
#include "boot/demo_loader_eng_prof.hpp"
#include "boot/demo_loader_ger_lite.hpp"
#include "boot/demo_loader_ger_prof.hpp"
#include "boot/noext_ipl.hpp"
#include "boot/test_vbr.hpp"


namespace {

namespace fs = std::filesystem;

// Fixed geometry, so CHS addresses in the table mean the same to the BIOS.
constexpr uint32_t kSpt = 63;
constexpr uint32_t kHeads = 16;
constexpr uint32_t kCyls = 300;
constexpr uint32_t kSectors = kSpt * kHeads * kCyls;

constexpr uint32_t track_start(uint32_t cyl, uint32_t head) { return (cyl * kHeads + head) * kSpt; }

// Partition starts used below: above cylinder 255 so the high cylinder bits count.
constexpr uint32_t P = track_start(260, 0);
constexpr uint32_t R = track_start(270, 5);
constexpr uint32_t Q = 280001;  // not on a track: reached by LBA only

struct Entry {
  uint8_t flag = 0;
  uint8_t type = 0;
  uint32_t start = 0;
  uint32_t count = 0;
  bool lba_only = false;  // CHS fields 1023/254/63, as for a partition past CHS reach
  uint32_t chs_heads = 0; // heads of the geometry its CHS fields are written for; 0: the BIOS's
};

struct Sector {
  uint32_t lba;
  const char* tag;  // nullptr: zeros, no signature
};

struct Fault {
  uint32_t lba;
  bool once;  // only the first read fails
};

struct Case {
  const char* name;
  std::array<Entry, 4> table;
  std::vector<Sector> sectors;
  std::vector<Fault> faults;
  const char* screen;           // text expected on the screen
  std::vector<uint32_t> reads;  // sectors read after the master boot record, in order
  bool halts_in_mbr;            // stopped by the program itself
  bool noext = false;           // a BIOS without the extended read (started from a diskette)
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

std::array<uint8_t, 3> chs_bytes(uint32_t lba, bool lba_only, uint32_t heads = kHeads) {
  if (lba_only) return {0xFE, 0xFF, 0xFF};
  uint32_t c = lba / (kSpt * heads);
  uint32_t h = (lba / kSpt) % heads;
  uint32_t s = lba % kSpt + 1;
  return {uint8_t(h), uint8_t(s | ((c >> 2) & 0xC0)), uint8_t(c)};
}

void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

std::string slurp(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// A scratch disk image of the fixed geometry, booted in QEMU.
class QemuDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test_support::have_tool("qemu-system-i386")) GTEST_SKIP() << "qemu-system-i386 is not installed";
    ASSERT_TRUE(scratch_.ok());
    dir_ = scratch_.path();
  }
  void TearDown() override {
    if (HasFailure()) {
      std::cerr << "scratch files kept in " << dir_ << "\n";
      scratch_.keep();
    }
  }

  std::vector<uint8_t>& sector(uint32_t lba) {
    auto& s = sectors_[lba];
    s.resize(512);
    return s;
  }

  // Sector 0: the master boot program given and the partition table.
  void put_mbr(const uint8_t* program, size_t size, const std::array<Entry, 4>& table) {
    auto& mbr = sector(0);
    std::memcpy(mbr.data(), program, size);
    for (int i = 0; i < 4; ++i) {
      const Entry& e = table[i];
      uint8_t* p = &mbr[446 + 16 * i];
      if (e.count == 0 && e.flag == 0) continue;
      const uint32_t heads = e.chs_heads ? e.chs_heads : kHeads;
      auto first = chs_bytes(e.start, e.lba_only, heads);
      auto last = chs_bytes(e.start + e.count - 1, e.lba_only, heads);
      p[0] = e.flag;
      std::memcpy(p + 1, first.data(), 3);
      p[4] = e.type;
      std::memcpy(p + 5, last.data(), 3);
      put32(p + 8, e.start);
      put32(p + 12, e.count);
    }
    mbr[510] = 0x55;
    mbr[511] = 0xAA;
  }

  // A test boot sector that prints the tag; nullptr leaves zeros, no signature.
  void put_vbr(uint32_t lba, const char* tag) {
    auto& sec = sector(lba);
    if (!tag) return;
    std::memcpy(sec.data(), test_vbr, test_vbr_size);
    std::strncpy(reinterpret_cast<char*>(&sec[0x180]), tag, 64);
    sec[510] = 0x55;
    sec[511] = 0xAA;
  }

  void write_image() {
    {
      std::ofstream f(dir_ / "hd.img", std::ios::binary);
      for (const auto& [lba, data] : sectors_) {
        f.seekp(std::streamoff(lba) * 512);
        f.write(reinterpret_cast<const char*>(data.data()), 512);
      }
    }
    fs::resize_file(dir_ / "hd.img", uint64_t(kSectors) * 512);  // sparse
  }

  // Boots the image until `want` shows; false when the script could not run at all.
  bool boot(const std::string& want, const std::vector<Fault>& faults = {}, bool noext = false) {
    write_image();
    std::vector<std::string> args;
    if (noext) {
      args = qemu_test::noext_diskette((dir_ / "fd.img").string(), noext_ipl, noext_ipl_size);
      if (args.empty()) return false;
    }
    std::string file = "f0";
    if (!faults.empty()) {
      std::ofstream rules(dir_ / "rules.conf");
      for (const Fault& fl : faults)
        rules << "[inject-error]\nevent = \"read_aio\"\nerrno = \"5\"\nsector = \"" << fl.lba
              << "\"\nonce = \"" << (fl.once ? "on" : "off") << "\"\n\n";
      rules.close();
      for (const char* a : {"-blockdev", "driver=blkdebug,node-name=b0,image=f0,config="}) args.push_back(a);
      args.back() += (dir_ / "rules.conf").string();
      file = "b0";
    }
    std::vector<std::string> disk = qemu_test::ide_disk((dir_ / "hd.img").string(), file);
    // The blkdebug node stands on f0, which the disk's arguments define first.
    args.insert(args.begin() + (noext ? 4 : 0), disk.begin(), disk.begin() + 2);
    args.insert(args.end(), disk.begin() + 2, disk.end());
    for (const char* a : {"-trace", "enable=ide_sector_read", "-trace", "enable=ide_reset", "-D"}) args.push_back(a);
    args.push_back((dir_ / "trace.log").string());

    const qemu_test::Boot b = qemu_test::boot_until(want, 45, (dir_ / "out").string(), args);
    if (b.status < 0 || b.status >= 128) return false;
    status_ = b.status;
    screen_ = b.screen;
    regs_ = slurp(dir_ / "out" / "regs.txt");
    parse_trace();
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
        uint32_t lba = uint32_t(std::strtoul(line.c_str() + r + 23, nullptr, 10));
        if (!mbr_seen && lba == 0) {
          mbr_seen = true;
          continue;
        }
        if (mbr_seen) {
          auto n = line.find("nsectors=", r);
          spans_.push_back({lba, n == std::string::npos ? 1u : uint32_t(std::strtoul(line.c_str() + n + 9, nullptr, 10))});
          reads_.push_back(lba);
          reset_after_.push_back(false);
        }
      } else if (line.find("ide_reset") != std::string::npos && !reset_after_.empty()) {
        reset_after_.back() = true;
      }
    }
  }

  test_support::ScratchDir scratch_{"bootqemu"};
  fs::path dir_;
  std::map<uint32_t, std::vector<uint8_t>> sectors_;
  int status_ = -1;
  std::string screen_, regs_;
  std::vector<uint32_t> reads_;
  std::vector<std::pair<uint32_t, uint32_t>> spans_;  // first sector, count
  std::vector<bool> reset_after_;
};

class MbrBoot : public QemuDisk, public ::testing::WithParamInterface<Case> {};

TEST_P(MbrBoot, Boots) {
  const Case& c = GetParam();
  ASSERT_EQ(standard_mbr_program_size(), 416u);
  put_mbr(standard_mbr_program(), 416, c.table);
  for (const Sector& s : c.sectors) put_vbr(s.lba, s.tag);
  ASSERT_TRUE(boot(c.screen, c.faults, c.noext)) << "qemu_screen.sh failed with status " << status_;
  EXPECT_EQ(status_, 0) << "not on the screen: " << c.screen << "\n" << screen_;
  EXPECT_EQ(reads_, c.reads);

  // A disk reset after every failed read, and only then.
  std::vector<int> fails(reads_.size(), 0);
  for (size_t i = 0; i < reads_.size(); ++i)
    for (const Fault& f : c.faults)
      if (reads_[i] == f.lba) {
        bool first = true;
        for (size_t j = 0; j < i; ++j) first = first && reads_[j] != f.lba;
        fails[i] = !f.once || first;
      }
  for (size_t i = 0; i < reads_.size(); ++i)
    EXPECT_EQ(reset_after_[i], fails[i] != 0) << "read " << i << " of sector " << reads_[i];

  for (const char* msg : {"Wrong partition table on disk", "Missing operating system",
                          "Error loading operating system"})
    if (std::strcmp(msg, c.screen) != 0) {
      EXPECT_EQ(screen_.find(msg), std::string::npos) << msg;
    }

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

std::vector<uint32_t> times(uint32_t lba, int n) { return std::vector<uint32_t>(n, lba); }
std::vector<uint32_t> cat(std::vector<uint32_t> a, const std::vector<uint32_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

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

    // A BIOS without the extended read: cylinder, head and sector by the BIOS's geometry,
    // and only where the entry's CHS start names the partition's first sector.
    {"NoExtFat16ByChs", {{{}, {A, 0x06, P, 5000}, {0, 0x0C, R, 5000}, {}}}, {{P, "fat16"}}, {},
     "VBR fat16 DL=80 SI=07CE F=80 T=06.", {P}, false, true},
    {"NoExtFat32ByChs", {{{}, {}, {}, {A, 0x0C, R, 5000}}}, {{R, "fat32"}}, {},
     "VBR fat32 DL=80 SI=07EE F=80 T=0C.", {R}, false, true},
    {"NoExtBackupAfterFiveFailedChsReads", {{{A, 0x0B, R, 5000}, {}, {}, {}}}, {{R, "primary"}, {R + 6, "backup"}},
     {{R, false}}, "VBR backup DL=80 SI=07BE F=80 T=0B.", cat(times(R, 5), {R + 6}), false, true},
    // The backup sector lies on the next track: its CHS address is computed, not added to.
    {"NoExtBackupOnTheNextTrack", {{{A, 0x0C, R + 60, 5000}, {}, {}, {}}},
     {{R + 60, nullptr}, {R + 66, "backup"}}, {}, "VBR backup DL=80", {R + 60, R + 66}, false, true},
    {"NoExtErrorAfterTenFailedReads", {{{A, 0x06, P, 5000}, {}, {}, {}}}, {{P, "fat16"}}, {{P, false}},
     "Error loading operating system", times(P, 10), true, true},
    {"NoExtMissingWithoutSignature", {{{A, 0x83, P, 5000}, {}, {}, {}}}, {{P, nullptr}}, {},
     "Missing operating system", {P}, true, true},
    // Past CHS reach (1023/254/63), or CHS written for 255 heads that name another real
    // sector (17/3/1, sector 17325 here): nothing is read, and certainly not that sector.
    {"NoExtErrorPastChsReach", {{{A, 0x07, Q, 5000, true}, {}, {}, {}}}, {{Q, "ntfs"}}, {},
     "Error loading operating system", {}, true, true},
    {"NoExtErrorForChsOfAnotherGeometry", {{{A, 0x83, 17 * 16065 + 3 * 63, 5000, false, 255}, {}, {}, {}}},
     {{17 * 16065 + 3 * 63, "linux"}, {(17 * 16 + 3) * 63, "wrong"}}, {},
     "Error loading operating system", {}, true, true},
};

INSTANTIATE_TEST_SUITE_P(Mbr, MbrBoot, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

// The demo product as the installation leaves it on the disk: loader sector with
// its LoaderBlock filled in, configuration block, settings sector, and the body
// compressed with method 1 in sectors B+4 ... B+8 and B+10 onward.
struct DemoCase {
  const char* name;
  const unsigned char* loader;
  uint32_t track;
  int partitions;   // items in the block's list; -1: no configuration block
  size_t padding;   // random bytes behind the body code, to reach past B+9
  bool damaged;     // the body's magic spoilt
  const char* line;
};

void PrintTo(const DemoCase& c, std::ostream* os) { *os << c.name; }

class DemoBoot : public QemuDisk, public ::testing::WithParamInterface<DemoCase> {};

TEST_P(DemoBoot, NamesItselfAndStartsTheActivePartition) {
  const DemoCase& c = GetParam();
  const uint32_t B = c.track * kSpt;

  std::vector<uint8_t> body(demo_body, demo_body + demo_body_size);
  uint32_t seed = 12345;
  for (size_t i = 0; i < c.padding; ++i) body.push_back(uint8_t((seed = seed * 1103515245u + 12345u) >> 24));
  if (c.damaged) body[3] ^= 0xFF;  // the magic, behind the launcher's jump
  std::vector<uint8_t> packed(body.size() + body.size() / 8 + 64);
  int32_t m = lzss_encode(packed.data(), body.data(), uint32_t(body.size()), uint32_t(packed.size()));
  ASSERT_GT(m, 0);
  uint32_t total = uint32_t(m - 1) / 512 + 5;
  ASSERT_LE(total, 40u);
  if (c.padding) {
    ASSERT_GT(total, 9u) << "the body should reach past sector B+9";
  }

  std::vector<uint8_t> loader(c.loader, c.loader + 512);
  ASSERT_EQ(demo_loader_eng_prof_size, 512u);
  loader[418] = 1;
  loader[419] = uint8_t(total);
  loader[420] = uint8_t(m);
  loader[421] = uint8_t(m >> 8);
  loader[423] = uint8_t(c.track);
  put_mbr(loader.data(), 446, {{{A, 0x06, P, 5000}, {0, 0x0C, R, 5000}, {}, {}}});
  sector(B) = sector(0);

  if (c.partitions >= 0) {
    auto& cfg = sector(B + 1);
    std::memcpy(&cfg[480], "@Dralfen", 8);
    for (int i = 0; i < c.partitions; ++i) {
      int item = (i * 7) % 36;  // spread over the list, free items between
      put32(&cfg[128 + 8 * item], 1000u * uint32_t(item + 1));
      put32(&cfg[128 + 8 * item + 4], 500);
    }
  }
  std::memcpy(&sector(B + 3)[508], "XCFG", 4);
  for (uint32_t k = 0; k + 4 < total; ++k) {
    auto& sec = sector(k < 5 ? B + 4 + k : B + 5 + k);
    size_t at = size_t(k) * 512;
    std::memcpy(sec.data(), packed.data() + at, std::min<size_t>(512, size_t(m) - at));
  }
  std::fill_n(sector(B + 9).begin(), 512, 0xEE);  // not the product's
  put_vbr(P, "fat16");

  const char* want = c.damaged ? c.line : "VBR fat16 DL=80 SI=07BE F=80 T=06.";
  ASSERT_TRUE(boot(want)) << "qemu_screen.sh failed with status " << status_;
  EXPECT_EQ(status_, 0) << "not on the screen: " << want << "\n" << screen_;
  EXPECT_NE(screen_.find(c.line), std::string::npos) << c.line << "\n" << screen_;
  for (auto [first, n] : spans_)
    EXPECT_FALSE(first <= B + 9 && B + 9 < first + n) << "sector B+9 read by " << first << "+" << n;
}

const DemoCase kDemoCases[] = {
    {"EnglishProfessionalTrack0", demo_loader_eng_prof, 0, 3, 0, false,
     "Varek demo image, English professional edition, track 0, 3 partitions"},
    {"GermanLiteTrack1LongBody", demo_loader_ger_lite, 1, 36, 4000, false,
     "Varek demo image, German lite edition, track 1, 36 partitions"},
    {"EnglishLiteNoConfiguration", demo_loader_eng_lite, 0, -1, 0, false,
     "Varek demo image, English lite edition, track 0, no configuration"},
    {"GermanProfessionalTrack1Empty", demo_loader_ger_prof, 1, 0, 0, false,
     "Varek demo image, German professional edition, track 1, 0 partitions"},
    {"DamagedBody", demo_loader_eng_prof, 1, 3, 0, true, "Varek demo image: body unreadable"},
};

INSTANTIATE_TEST_SUITE_P(Demo, DemoBoot, ::testing::ValuesIn(kDemoCases),
                         [](const ::testing::TestParamInfo<DemoCase>& i) { return std::string(i.param.name); });

}  // namespace
