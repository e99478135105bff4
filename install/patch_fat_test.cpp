// The boot-sector patch on boot sectors made by mkfs.fat: which sectors each type
// accepts, what applying it leaves, and a whole run on files and on a partition of a
// scratch disk.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "boot/bootcode.h"
#include "config/catalog.h"
#include "disk/boot_sector.h"
#include "disk/disks.h"
#include "install/install_state.h"
#include "install/patch.h"
#include "install/track_backup.h"
#include "tests/support/catalogue.h"
#include "tests/support/machine.h"
#include "tests/support/patch_disk.h"
#include "tests/support/run.h"
#include "tests/support/scratch.h"

namespace {

using test_support::ScratchDir;
using Sector = std::vector<uint8_t>;

std::vector<uint8_t> slurp(const std::string& name) { return test_support::read_file(name); }
// ASSERT_TRUE returns from this helper only. A failed write marks the test as failed, but the
// calling test runs on with whatever file is there.
void spill(const std::string& name, const std::vector<uint8_t>& data) { ASSERT_TRUE(test_support::write_file(name, data)); }

// Sector 0 of a volume mkfs.fat makes with these options (cached per option text).
Sector formatted(const std::string& options) {
    // The cache lives as long as the test process, so mkfs.fat runs once per option text however
    // many tests ask. A failed run is kept too, as an empty sector, and is not tried again.
    static std::map<std::string, Sector> made;
    auto it = made.find(options);
    if (it != made.end()) return it->second;
    ScratchDir dir;
    const std::string img = dir.file("v.img");
    // The options end with the size in KiB, which goes behind the file name.
    const size_t blocks = options.rfind(' ');
    // For "-F 16 20000" the last space is at index 5, which gives "mkfs.fat -C -F 16 <image>
    // 20000". The second substr starts at that space, so no separator is added there.
    const std::string cmd = "mkfs.fat -C " + options.substr(0, blocks) + " " + test_support::shell_quote(img) +
                            options.substr(blocks) + " >/dev/null 2>&1";
    Sector s;
    // When the tool fails, the sector stays empty. Callers check for 512 bytes before they hand
    // the data to code that takes a bare pointer.
    if (test_support::run_shell(cmd).status == 0) {
        s = slurp(img);
        if (s.size() < 512) s.clear();
        else s.resize(512);
    }
    return made[options] = s;
}

// Works on its own copy, so the cached sector is never altered. Bytes that would run past the end
// give an empty sector instead of a partial one; 22 bytes at 480 end at 502 and fit.
Sector with(Sector s, uint32_t at, const std::string& bytes) {
    if (s.size() < at + bytes.size()) return {};
    std::memcpy(&s[at], bytes.data(), bytes.size());
    return s;
}

const std::string kFat12 = "-F 12 1440";
const std::string kFat16 = "-F 16 20000";
const std::string kFat32 = "-F 32 -s 1 40000";
// Two directory-style names of 11 characters each, 8 for the name and 3 for the extension, with no
// dot and no terminator between them: 22 bytes in all.
const std::string kDosNames = "IO      SYSMSDOS   SYS";

class Patch : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test_support::have_tool("mkfs.fat")) GTEST_SKIP() << "mkfs.fat is not installed";
        ASSERT_EQ(catalogues_.messages.load(VS_SOURCE_DIR "/data/message.eng"), 0);
    }
    ScratchDir dir_;
    const config::Places places_ = dir_.places();  // "bootsect.dat" lands here
    install::TrackTable tracks_{places_};
    test_support::TestCatalogues catalogues_;
};

// One row of the table: a freshly formatted sector, the bytes written over it in the listed order,
// and the answer expected from each of the two checks.
struct CheckCase {
    const char* name;
    std::string options;
    std::vector<std::pair<uint32_t, std::string>> pokes;
    bool dos, nt;
};

TEST_F(Patch, ChecksAcceptOnlyTheSectorsTheirProgramsCanStart) {
    const CheckCase cases[] = {
        {"FAT16 as formatted: no system names, no loader", kFat16, {}, false, false},
        {"FAT16 with IO.SYS and MSDOS.SYS", kFat16, {{480, kDosNames}}, true, false},
        {"FAT16 with two COM names at the lowest place", kFat16, {{464, "IBMBIO  COMIBMDOS  COM"}}, true, false},
        {"names whose extensions differ", kFat16, {{480, "IO      SYSCOMMAND  COM"}}, false, false},
        {"FAT12 with the names", kFat12, {{480, kDosNames}}, true, false},
        {"FAT32 with the names: no FAT12/16 BPB", kFat32, {{480, kDosNames}}, false, false},
        {"FAT16 naming NTLDR", kFat16, {{300, "NTLDR      "}}, false, true},
        {"FAT32 naming NTLDR: its extended BPB lies where the program goes", kFat32, {{300, "NTLDR      "}}, false, false},
        {"FAT12 naming NTLDR", kFat12, {{300, "NTLDR"}}, false, true},
        {"NTLDR before byte 96 is no reference", kFat16, {{90, "NTLDR"}}, false, false},
        {"NTFS-like sector naming NTLDR", kFat16, {{3, "NTFS    "}, {300, "NTLDR"}}, false, false},
        {"patched DOS sector", kFat16, {{480, kDosNames}, {508, "\x33\xCC"}}, false, false},
        {"patched NT sector", kFat16, {{300, "NTLDR"}, {508, "\x33\xCC"}}, false, false},
    };
    for (const CheckCase& c : cases) {
        SCOPED_TRACE(c.name);
        Sector s = formatted(c.options);
        ASSERT_EQ(s.size(), 512u);
        for (const auto& [at, bytes] : c.pokes) s = with(s, at, bytes);
        EXPECT_EQ(install::dos_check(s.data()), c.dos);
        EXPECT_EQ(install::nt_check(s.data()), c.nt);
    }
    // A sector that only names the loader has no parameter block for its program to read.
    Sector bare(512, 0);
    bare = with(bare, 300, "NTLDR");
    EXPECT_FALSE(install::nt_check(bare.data()));
    EXPECT_STREQ(install::patchTypes[0].name, "DOS");
    EXPECT_STREQ(install::patchTypes[1].name, "WinNT setup");
}

TEST_F(Patch, DosApplyKeepsTheBpbAndCarriesTheNamesItFound) {
    struct Case {
        const char* name;
        uint32_t at;
        std::string names;
    } cases[] = {
        {"names at 480", 480, kDosNames},
        {"COM names at 464", 464, "IBMBIO  COMIBMDOS  COM"},
        // The check sees extensions at 466; the scan from 464 finds none (the names
        // start at 458), so the names are taken where the check saw them.
        {"pair below the scan", 458, "WINBOOT SYSWINDOS  SYS"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Sector before = with(formatted(kFat16), c.at, c.names);
        ASSERT_EQ(before.size(), 512u);
        ASSERT_TRUE(install::dos_check(before.data()));
        Sector s = before;
        install::dos_apply(s.data(), places_);
        EXPECT_EQ(0, std::memcmp(s.data(), before.data(), disk::kBsProgram)) << "jump and BPB stay";
        EXPECT_EQ(0, std::memcmp(&s[62], dos_patch_program(), 486 - 62));
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(&s[486]), 22), c.names);
        EXPECT_TRUE(disk::has_patch_mark(s.data()));
        EXPECT_EQ(s[510], 0x55);
        EXPECT_EQ(s[511], 0xAA);
        EXPECT_FALSE(install::dos_check(s.data())) << "patched once is enough";
    }
}

TEST_F(Patch, NtApplyTakesTheProgramAndWritesTheCompanion) {
    const Sector before = with(formatted(kFat16), 300, "NTLDR");
    Sector s = before;
    install::nt_apply(s.data(), places_);
    const uint8_t* nt = ntldr_boot_sector();
    EXPECT_EQ(s[0], nt[0]);
    EXPECT_EQ(s[1], nt[1]);
    EXPECT_EQ(0, std::memcmp(&s[2], &before[2], 60)) << "byte 2, OEM name and BPB stay";
    EXPECT_EQ(0, std::memcmp(&s[62], &nt[62], 508 - 62));
    EXPECT_TRUE(disk::has_patch_mark(s.data()));
    EXPECT_FALSE(install::nt_check(s.data()));

    const std::vector<uint8_t> companion = slurp(dir_.file("bootsect.dat"));
    ASSERT_EQ(companion.size(), 512u);
    const uint8_t* ldr = ldr_boot_sector();
    EXPECT_EQ(0, std::memcmp(companion.data(), ldr, 3));
    EXPECT_EQ(0, std::memcmp(&companion[3], &s[3], 59)) << "the patched sector's OEM name and BPB";
    EXPECT_EQ(0, std::memcmp(&companion[62], &ldr[62], 450));
}

// A user who answers every question with `answer` and remembers what was shown.
struct ScriptedUser : UserPort {
    explicit ScriptedUser(const config::Catalogues& texts) { speak_from(texts); }
    int answer = cmYes;
    std::vector<std::string> shown;
    int message(const char* text, uint16_t flags) override {
        shown.push_back(text);
        return (flags & mfYesButton) ? answer : cmOK;
    }
    int choose(const char*, const char* const*, int, int initial) override { return initial; }
    void progress(int, const char*) override {}
    bool stop_requested() override { return false; }
    bool saw(const std::string& part) const {
        for (const auto& s : shown)
            if (s.find(part) != std::string::npos) return true;
        return false;
    }
};

TEST_F(Patch, FileSourceRefusesBrokenFilesAndKeepsWhatLiesBehindTheSector) {
    ScriptedUser user{catalogues_};
    install::PatchRequest r;
    const std::string missing = dir_.file("missing.bin");
    r.fileName = missing.c_str();
    EXPECT_EQ(install::run_patch(tracks_, user, r), install::kPatchFileError);
    EXPECT_TRUE(user.saw("missing.bin"));

    const std::string shortFile = dir_.file("short.bin");
    spill(shortFile, std::vector<uint8_t>(100, 0x11));
    r.fileName = shortFile.c_str();
    EXPECT_EQ(install::run_patch(tracks_, user, r), install::kPatchFileError);
    EXPECT_EQ(slurp(shortFile), std::vector<uint8_t>(100, 0x11));

    // A sector followed by more data: only the sector changes.
    std::vector<uint8_t> image = with(formatted(kFat16), 480, kDosNames);
    for (int i = 0; i < 1000; ++i) image.push_back(uint8_t(i * 13));
    const std::string longFile = dir_.file("long.bin");
    spill(longFile, image);
    r.fileName = longFile.c_str();
    user.shown.clear();
    EXPECT_EQ(install::run_patch(tracks_, user, r), install::kPatched);
    EXPECT_TRUE(user.saw("patched"));
    const std::vector<uint8_t> after = slurp(longFile);
    ASSERT_EQ(after.size(), image.size());
    EXPECT_TRUE(disk::has_patch_mark(after.data()));
    EXPECT_TRUE(std::equal(after.begin() + 512, after.end(), image.begin() + 512));
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path()))
        EXPECT_EQ(entry.path().filename().string().find("$$$"), std::string::npos) << "no temporary file left";

    // The second run sees the mark and says so.
    user.shown.clear();
    EXPECT_EQ(install::run_patch(tracks_, user, r), install::kPatchNothing);
    EXPECT_TRUE(user.saw("already patched"));
    EXPECT_FALSE(user.saw("does not apply"));
    EXPECT_EQ(slurp(longFile), after);
}

TEST_F(Patch, DeclinedConfirmationWritesNothing) {
    ScriptedUser user{catalogues_};
    user.answer = cmNo;
    const Sector s = with(formatted(kFat16), 300, "NTLDR");
    const std::string file = dir_.file("nt.bin");
    spill(file, s);
    install::PatchRequest r;
    r.fileName = file.c_str();
    r.type = 1;
    r.confirm = true;
    EXPECT_EQ(install::run_patch(tracks_, user, r), install::kPatchDeclined);
    EXPECT_EQ(slurp(file), s);
    EXPECT_EQ(access(dir_.file("bootsect.dat").c_str(), F_OK), -1);
}

// The companion is written beside the patched sector; when it cannot be, the patch still
// stands and the user hears about the companion.
TEST_F(Patch, CompanionThatCannotBeWrittenIsReported) {
    const Sector s = with(formatted(kFat16), 300, "NTLDR");
    for (bool blocked : {false, true}) {
        SCOPED_TRACE(blocked ? "bootsect.dat blocked by a directory" : "bootsect.dat writable");
        const std::string file = dir_.file("nt.bin");
        spill(file, s);
        if (blocked) {
            const std::string companion = dir_.file("bootsect.dat");
            ASSERT_EQ(unlink(companion.c_str()), 0);
            ASSERT_EQ(mkdir(companion.c_str(), 0755), 0);
            ASSERT_EQ(mkdir((companion + "/x").c_str(), 0755), 0);  // not even an empty directory
        }
        ScriptedUser user{catalogues_};
        install::PatchRequest r;
        r.fileName = file.c_str();
        r.type = 1;
        EXPECT_EQ(install::run_patch(tracks_, user, r), install::kPatched);
        EXPECT_TRUE(disk::has_patch_mark(slurp(file).data()));
        EXPECT_TRUE(user.saw("has been patched"));
        EXPECT_EQ(user.saw("bootsect.dat could not be written"), blocked);
    }
}

// A disk with Varek's configuration block (kind 2) whose boot entries name partitions.
class PatchDisk : public Patch {
protected:
    void SetUp() override {
        Patch::SetUp();
        if (IsSkipped()) return;
        test_support::make_named_entries_disk(disks_, dir_.file("hd.img"));
    }
    disk::DiskTable disks_;
};

TEST_F(PatchDisk, PartitionSourceIsPatchedInPlaceAndReadBack) {
    const Sector vbr = with(formatted(kFat16), 480, kDosNames);
    ASSERT_TRUE(test_support::write_sectors(disks_, 0, 63, vbr.data(), 1));
    ScriptedUser user{catalogues_};
    install::PatchRequest r;
    r.disk = disk::DiskHandle(disks_, 0);
    r.source = 0;
    EXPECT_EQ(install::run_patch(tracks_, user, r), install::kPatched);
    Sector now = test_support::read_sectors(disks_, 0, 63, 1);
    EXPECT_TRUE(disk::has_patch_mark(now.data()));
    // The BPB stays but for the geometry, which the user let setup set to the BIOS's.
    EXPECT_EQ(0, std::memcmp(now.data(), vbr.data(), disk::kBsSectorsPerTrack));
    EXPECT_EQ(0, std::memcmp(now.data() + 28, vbr.data() + 28, 62 - 28));
    EXPECT_EQ(disk::bs_field16(now.data(), disk::kBsSectorsPerTrack), 63u);
    EXPECT_EQ(disk::bs_field16(now.data(), disk::kBsHeads), 16u);

    r.source = 2;  // no sectors
    EXPECT_EQ(install::run_patch(tracks_, user, r), install::kPatchBadSource);
    r.source = 1;  // a zeroed sector: nothing to patch
    user.shown.clear();
    EXPECT_EQ(install::run_patch(tracks_, user, r), install::kPatchNothing);
}

// A BPB geometry that is not the BIOS's (16 heads of 63 sectors here): said, and put
// right when the user wants it. Both programs read by LBA where the BIOS has the
// extended read; only without it does the geometry decide what they read.
TEST_F(PatchDisk, ForeignGeometryIsSaidAndPutRightOnRequest) {
    struct Case {
        const char* name;
        int type;        // 0 DOS, 1 NT
        bool extended;   // the BIOS has the extended read
        int fix;         // PatchRequest::fixGeometry
        int answer;      // to the question, when it is asked
        const char* said;  // part of the text shown
        bool asked, fixed;
    } cases[] = {
        {"dos program reads by LBA here", 0, true, -1, cmYes, "reads by LBA on this BIOS", true, true},
        {"nt sector reads by LBA here, kept as it was", 1, true, -1, cmNo, "reads by LBA on this BIOS", true, false},
        {"nt sector without extensions", 1, false, -1, cmYes, "reads by CHS", true, true},
        {"dos program without extensions, kept", 0, false, -1, cmNo, "reads by CHS", true, false},
        {"fixed without a question", 1, true, 1, cmNo, "reads by LBA", false, true},
        {"left without a question", 0, true, 0, cmYes, "reads by LBA", false, false},
    };
    disk::DiskInfo* d = disks_.at(0);
    ASSERT_NE(d, nullptr);
    const uint8_t flags = d->flags;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        d->flags = uint8_t(c.extended ? flags | disk::kExtended : flags & ~disk::kExtended);
        Sector vbr = c.type == 0 ? with(formatted(kFat16), 480, kDosNames) : with(formatted(kFat16), 300, "NTLDR");
        disk::set_bs_field16(vbr.data(), disk::kBsSectorsPerTrack, 32);
        disk::set_bs_field16(vbr.data(), disk::kBsHeads, 8);
        ASSERT_TRUE(test_support::write_sectors(disks_, 0, 63, vbr.data(), 1));
        ScriptedUser user{catalogues_};
        user.answer = c.answer;
        install::PatchRequest r;
        r.disk = disk::DiskHandle(disks_, 0);
        r.source = 0;
        r.type = c.type;
        r.fixGeometry = c.fix;
        EXPECT_EQ(install::run_patch(tracks_, user, r), install::kPatched);
        EXPECT_TRUE(user.saw("names 8 heads and 32")) << user.shown.front();
        EXPECT_TRUE(user.saw(c.said));
        EXPECT_EQ(user.saw("into the boot sector?"), c.asked);
        const Sector now = test_support::read_sectors(disks_, 0, 63, 1);
        EXPECT_EQ(disk::bs_field16(now.data(), disk::kBsSectorsPerTrack), c.fixed ? 63u : 32u);
        EXPECT_EQ(disk::bs_field16(now.data(), disk::kBsHeads), c.fixed ? 16u : 8u);
    }
    d->flags = flags;
    // The BIOS's own geometry: nothing to say.
    Sector vbr = with(formatted(kFat16), 480, kDosNames);
    disk::set_bs_field16(vbr.data(), disk::kBsSectorsPerTrack, 63);
    disk::set_bs_field16(vbr.data(), disk::kBsHeads, 16);
    ASSERT_TRUE(test_support::write_sectors(disks_, 0, 63, vbr.data(), 1));
    ScriptedUser user{catalogues_};
    install::PatchRequest r;
    r.disk = disk::DiskHandle(disks_, 0);
    r.source = 0;
    EXPECT_EQ(install::run_patch(tracks_, user, r), install::kPatched);
    EXPECT_FALSE(user.saw("heads")) << user.shown.front();
}

TEST_F(PatchDisk, FailedWriteIsReportedAndNothingSaysDone) {
    const Sector vbr = with(formatted(kFat16), 300, "NTLDR");
    ASSERT_TRUE(test_support::write_sectors(disks_, 0, 20160, vbr.data(), 1));
    // The write of the boot sector fails with the BIOS's write-protect status.
    test_support::FaultGuard faults([](uint8_t, uint64_t lba, uint32_t, bool write) -> uint8_t {
        return write && lba == 20160 ? 0x03 : 0;
    });
    ScriptedUser user{catalogues_};
    install::PatchRequest r;
    r.disk = disk::DiskHandle(disks_, 0);
    r.source = 1;
    r.type = 1;
    EXPECT_EQ(install::run_patch(tracks_, user, r), install::kPatchWriteError);
    EXPECT_TRUE(user.saw("could\nnot be written"));
    EXPECT_FALSE(user.saw("has been patched"));
    // The companion went first: the message says so, not that nothing changed.
    EXPECT_TRUE(user.saw("bootsect.dat was written"));
    EXPECT_FALSE(user.saw("Nothing was changed"));
    EXPECT_EQ(slurp(dir_.file("bootsect.dat")).size(), 512u);
}

}  // namespace
