// The way back after an installation, tried as a careless or unlucky user would: the
// partition table changed in between, the copy damaged, the disk made anew, the table of
// copies lost, the program killed in the middle, two programs at once.
#include "tests/support/machine.h"
#include "tests/support/program_fixture.h"

#include <fcntl.h>
#include <sys/file.h>

#include <thread>

namespace {

using namespace install_testing;

// The tests run setup against a disk image and judge it by exit status, message text and tracks(),
// which is compared with image_, the track contents from before the installation, or with a
// reading taken during the test.
class TrackSafety : public InstallProgram {
protected:
    // A command line of external tools in the scratch directory; its output and messages.
    std::string sh(const std::string& cmd, int* status = nullptr) {
        test_support::RunOptions here;
        here.cwd = dir_.path();
        const test_support::RunResult r = test_support::run_shell(cmd + " 2>&1", here);
        if (status) *status = r.status;
        return r.out;
    }
    void flip_byte(const std::string& file, size_t at) {
        std::vector<uint8_t> data = slurp(file);
        // A fatal assertion in a helper ends only the helper; the calling test goes on.
        ASSERT_GT(data.size(), at);
        // One bit changes and the length stays, so only a look at the contents can find the
        // damage.
        data[at] ^= 0x20;
        ASSERT_TRUE(test_support::write_file(file, data));
    }
};

TEST_F(TrackSafety, RemovalKeepsTheCurrentTableAndANewPartitionInTheTrack) {
    make_disk();
    int status;
    std::string out = setup("install --yes --track 0", &status);
    ASSERT_EQ(status, 0) << out;
    // The user adds a FAT partition inside the hidden sectors, behind what Varek wrote.
    out = sh("printf 'start=32, size=2016, type=6\\n' | sfdisk -q --append hd.img && "
             "mkfs.fat --offset 32 hd.img 1008 >/dev/null",
             &status);
    ASSERT_EQ(status, 0) << out;
    const std::string table = sh("sfdisk --dump hd.img | grep start=");
    ASSERT_NE(table.find("start=          32"), std::string::npos) << table;
    const std::vector<uint8_t> before = tracks();

    out = setup("remove --yes", &status);
    ASSERT_EQ(status, 0) << out;
    EXPECT_NE(out.find("has been removed"), std::string::npos) << out;
    EXPECT_NE(out.find("differs"), std::string::npos) << out;
    EXPECT_EQ(sh("sfdisk --dump hd.img | grep start="), table);
    out = sh("dd if=hd.img of=p2.img bs=512 skip=32 count=2016 status=none && fsck.fat -n p2.img", &status);
    EXPECT_EQ(status, 0) << out;

    const std::vector<uint8_t> now = tracks();
    EXPECT_EQ(0, std::memcmp(&now[0], &image_[0], 440)) << "the old boot code";
    EXPECT_EQ(0, std::memcmp(&now[440], &before[440], 72)) << "the table as it is now";
    EXPECT_TRUE(std::equal(now.begin() + 512, now.begin() + 32 * 512, image_.begin() + 512));
    EXPECT_TRUE(std::equal(now.begin() + 32 * 512, now.end(), before.begin() + 32 * 512))
        << "the new partition is not touched";
}

TEST_F(TrackSafety, FailedWriteLeavesSectorZeroAsItWas) {
    use_big_product();
    // The first run, its second run: either fails before sector 0 is written.
    for (int track : {0, 1}) {
        for (const std::string& at : {std::to_string(track * kSpt + 1), std::to_string(track * kSpt + 12)}) {
            SCOPED_TRACE("track " + std::to_string(track) + " sector " + at);
            make_disk();
            ASSERT_GE(test_support::remove_files(prog_, {"hdft*", "tracks.rrl"}), 0);
            int status;
            std::string out = setup("install --yes --track " + std::to_string(track), &status,
                                    "VAREK_FAULTS=80:w:" + at + ":cc");
            EXPECT_EQ(status, 1) << out;
            EXPECT_NE(out.find("Writing to the disk failed"), std::string::npos) << out;
            EXPECT_EQ(0, std::memcmp(tracks().data(), image_.data(), 512));
            // The disk still starts what it started; the copy puts the rest back.
            out = setup("remove --yes", &status);
            EXPECT_EQ(status, 0) << out;
            EXPECT_EQ(tracks(), image_);
        }
    }
}

TEST_F(TrackSafety, WriteThatDoesNotReadBackIsAFailure) {
    // The disk reports the write of sector 0 done and keeps its old contents.
    make_disk();
    int status;
    std::string out = setup("install --yes", &status, "VAREK_FAULTS=80:w:0:lose");
    EXPECT_EQ(status, 1) << out;
    EXPECT_NE(out.find("does not read back as Varek"), std::string::npos) << out;
    EXPECT_EQ(out.find("has been installed"), std::string::npos) << out;
    out = setup("remove --yes", &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(tracks(), image_);
}

TEST_F(TrackSafety, DamagedCopyOrCheckDataIsNeverWrittenBack) {
    for (const char* file : {"hdft00.bin", "hdft00.sum"}) {
        SCOPED_TRACE(file);
        make_disk();
        ASSERT_GE(test_support::remove_files(prog_, {"hdft*", "tracks.rrl"}), 0);
        int status;
        std::string out = setup("install --yes", &status);
        ASSERT_EQ(status, 0) << out;
        const std::vector<uint8_t> installed = tracks();
        flip_byte(prog_ + "/" + file, 700);
        out = setup("remove --yes", &status);
        EXPECT_EQ(status, 1) << out;
        EXPECT_NE(out.find("damaged"), std::string::npos) << out;
        EXPECT_EQ(out.find("has been removed"), std::string::npos) << out;
        // Without a method the command explains the two ways it has.
        EXPECT_NE(out.find("--method mbr"), std::string::npos) << out;
        EXPECT_EQ(tracks(), installed);
    }
}

TEST_F(TrackSafety, CopyWithoutCheckDataRestoresAsBefore) {
    make_disk();
    int status;
    std::string out = setup("install --yes", &status);
    ASSERT_EQ(status, 0) << out;
    ASSERT_EQ(unlink((prog_ + "/hdft00.sum").c_str()), 0);
    out = setup("remove --yes", &status);
    ASSERT_EQ(status, 0) << out;
    EXPECT_EQ(tracks(), image_);
}

TEST_F(TrackSafety, CopyOfADiskMadeAnewIsSetAside) {
    make_disk();
    int status;
    std::string out = setup("install --yes", &status);
    ASSERT_EQ(status, 0) << out;
    const std::vector<uint8_t> oldCopy = slurp(prog_ + "/hdft00.bin");
    // The image is made again at the same path and size, with other contents.
    make_disk(1024);
    out = setup("status", &status);
    EXPECT_NE(out.find("no saved track copy"), std::string::npos) << out;

    out = setup("install --yes", &status);
    ASSERT_EQ(status, 0) << out;
    EXPECT_NE(out.find("hdold00.bin"), std::string::npos) << out;
    EXPECT_EQ(slurp(prog_ + "/hdold00.bin"), oldCopy) << "the old copy is kept, not deleted";
    out = setup("remove --yes", &status);
    ASSERT_EQ(status, 0) << out;
    EXPECT_EQ(tracks(), image_) << "the new disk's own track comes back";
}

TEST_F(TrackSafety, SlotWithoutItsFileCountsAsFree) {
    // A removal killed between deleting the copy and saving the table.
    make_disk();
    int status;
    std::string out = setup("install --yes", &status);
    ASSERT_EQ(status, 0) << out;
    out = setup("remove --yes", &status);
    ASSERT_EQ(status, 0) << out;
    const std::vector<uint8_t> table = slurp(prog_ + "/tracks.rrl");
    out = setup("install --yes", &status);
    ASSERT_EQ(status, 0) << out;
    ASSERT_GT(test_support::remove_files(prog_, {"hdft00.*"}), 0);
    make_disk();
    out = setup("install --yes", &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("which is missing"), std::string::npos) << out;
    out = setup("remove --yes", &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(tracks(), image_);
    EXPECT_EQ(slurp(prog_ + "/tracks.rrl"), table) << "all slots free again";
}

TEST_F(TrackSafety, ReinstallWithoutItsCopyRefuses) {
    make_disk();
    int status;
    std::string out = setup("install --yes", &status);
    ASSERT_EQ(status, 0) << out;
    ASSERT_TRUE(exists(prog_ + "/tracks.rrl"));
    ASSERT_GT(test_support::remove_files(prog_, {"tracks.rrl", "hdft00.*"}), 1);
    const std::vector<uint8_t> installed = tracks();
    out = setup("install --yes", &status);
    EXPECT_EQ(status, 1) << out;
    EXPECT_NE(out.find("no saved copy"), std::string::npos) << out;
    EXPECT_EQ(tracks(), installed);
    EXPECT_FALSE(exists(prog_ + "/hdft00.bin")) << "Varek itself is never saved as the original";
}

TEST_F(TrackSafety, RefusedInstallationLeavesNoCopy) {
    make_disk();
    int status;
    std::string out = setup_with({"--dir", prog_, "--disk", "hd.img:ro", "--geometry", "300/16/63", "install", "--yes"}, &status);
    EXPECT_EQ(status, 1) << out;
    EXPECT_NE(out.find("cannot be written"), std::string::npos) << out;
    EXPECT_FALSE(exists(prog_ + "/hdft00.bin"));
    EXPECT_EQ(tracks(), image_);
}

// Both runs share one program directory and so one table of copies. If they changed it at the same
// time, one could overwrite the other's slot, and that disk's original track would be lost.
TEST_F(TrackSafety, TwoRunsOnOneDirectoryKeepBothCopies) {
    make_disk();
    ASSERT_TRUE(test_support::copy_file(disk(), dir_.file("hd2.img")));
    auto run = [&](const std::string& image, const char* command, int* status) {
        return setup_with({"--dir", prog_, "--disk", image, "--geometry", "300/16/63", command, "--yes"}, status);
    };
    std::string first, second;
    int firstStatus = -1, secondStatus = -1;
    // Each thread writes its own string and status, and the join comes before the main thread
    // reads the other's.
    std::thread other([&] { second = run("hd2.img", "install", &secondStatus); });
    first = run("hd.img", "install", &firstStatus);
    other.join();
    std::string out = first + second;
    EXPECT_EQ(firstStatus, 0) << out;
    EXPECT_EQ(secondStatus, 0) << out;
    // Which run gets which slot depends on timing, so only the presence of both files is checked.
    EXPECT_TRUE(exists(prog_ + "/hdft00.bin") && exists(prog_ + "/hdft01.bin")) << out;
    for (const char* image : {"hd.img", "hd2.img"}) {
        int status;
        out = run(image, "remove", &status);
        EXPECT_EQ(status, 0) << image << "\n" << out;
    }
    EXPECT_EQ(tracks(), image_);
    // tracks() reads the file at disk(), so the second image is moved there to be checked. It
    // began as a copy of the first and must match the same image_.
    ASSERT_EQ(rename(dir_.file("hd2.img").c_str(), disk().c_str()), 0);
    EXPECT_EQ(tracks(), image_);
}

TEST_F(TrackSafety, HeldLockRefusesAndNamesItsHolder) {
    make_disk();
    for (bool image : {false, true}) {
        SCOPED_TRACE(image ? "image" : "program directory");
        const std::string file = image ? disk() : prog_ + "/setup.lck";
        int fd = open(file.c_str(), O_RDWR | O_CREAT, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(flock(fd, LOCK_EX), 0);
        const std::string pid = std::to_string(getpid());
        if (!image) {
            ASSERT_EQ(write(fd, pid.data(), pid.size()), ssize_t(pid.size()));
        }
        int status;
        std::string out;
        {
            test_support::EnvVarGuard shortWait{"VAREK_LOCK_WAIT_MS", "200"};
            out = setup("install --yes", &status);
        }
        close(fd);
        EXPECT_EQ(status, 1) << out;
        EXPECT_NE(out.find(image ? "in use by another program" : "process " + pid), std::string::npos) << out;
        EXPECT_EQ(tracks(), image_);
        EXPECT_FALSE(exists(prog_ + "/hdft00.bin"));
        unlink((prog_ + "/setup.lck").c_str());
    }
    int status;
    std::string out = setup("install --yes", &status);
    EXPECT_EQ(status, 0) << out;
}

TEST_F(TrackSafety, ClearFailures) {
    int status;
    // A disk smaller than the track copy.
    ASSERT_TRUE(test_support::make_sparse(disk(), 0) && test_support::make_sparse(disk(), 40 * 512));
    std::string out = setup_with({"--dir", prog_, "--disk", "hd.img", "install", "--yes"}, &status);
    EXPECT_EQ(status, 1) << out;
    EXPECT_NE(out.find("too small for Varek: it has 40 sectors"), std::string::npos) << out;
    EXPECT_FALSE(exists(prog_ + "/hdft00.bin"));

    // A missing archive is named with the directory it was looked for in.
    make_disk();
    ASSERT_EQ(rename((prog_ + "/engprof.arh").c_str(), (prog_ + "/engprof.old").c_str()), 0);
    out = setup("install --yes", &status);
    EXPECT_EQ(status, 1) << out;
    EXPECT_NE(out.find("File engprof.arh, program directory " + prog_), std::string::npos) << out;
    ASSERT_EQ(rename((prog_ + "/engprof.old").c_str(), (prog_ + "/engprof.arh").c_str()), 0);

    // A read error while the disk is examined is a disk error, not "not installed".
    out = setup("install --yes", &status);
    ASSERT_EQ(status, 0) << out;
    const std::vector<uint8_t> installed = tracks();
    out = setup("remove --yes", &status, "VAREK_FAULTS=80:r:5:04");
    EXPECT_EQ(status, 1) << out;
    EXPECT_NE(out.find("The disk cannot be read"), std::string::npos) << out;
    EXPECT_EQ(out.find("not installed"), std::string::npos) << out;

    // A failed write while putting the copy back is said as such; the copy stays.
    out = setup("remove --yes", &status, "VAREK_FAULTS=80:w:*:cc");
    EXPECT_EQ(status, 1) << out;
    EXPECT_NE(out.find("Writing the saved copy back to the disk failed"), std::string::npos) << out;
    EXPECT_EQ(out.find("No saved copy"), std::string::npos) << out;
    EXPECT_EQ(tracks(), installed);
    out = setup("remove --yes", &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(tracks(), image_);

    // Without its message catalogue the program says which file is missing where.
    ASSERT_EQ(unlink((prog_ + "/message.eng").c_str()), 0);
    out = setup("install --yes", &status);
    EXPECT_NE(out.find("the message catalogue message.eng is missing from the program directory " + prog_),
              std::string::npos)
        << out;
}

TEST_F(TrackSafety, ChsStartThatMissesIsWarnedOfWithoutDiskExtensions) {
    int status;
    // sfdisk's table for a 255-head geometry on a disk the BIOS gives 16 heads: sector
    // 2048 is cylinder 0, head 32, sector 33 in it, a head this BIOS does not have.
    make_disk();
    std::string out = sh("printf 'start=2048, size=20000, type=6, bootable\\n' | sfdisk -q hd.img", &status);
    ASSERT_EQ(status, 0) << out;
    const std::string named = "(cylinder 0, head 32, sector 33) is not that sector with this BIOS's 16 heads and 63";

    // With the extended read the boot programs go by the LBA start: nothing to warn of.
    out = setup("install --yes", &status);
    ASSERT_EQ(status, 0) << out;
    EXPECT_EQ(out.find("CHS start"), std::string::npos) << out;
    out = setup("ptable --mbr", &status);
    EXPECT_EQ(out.find("CHS start"), std::string::npos) << out;
    out = setup("remove --yes", &status);
    ASSERT_EQ(status, 0) << out;
    ASSERT_GE(test_support::remove_files(prog_, {"tracks.rrl", "hd*"}), 0);

    out = setup("--no-edd install --yes", &status);
    ASSERT_EQ(status, 0) << out;
    EXPECT_NE(out.find("starts at sector 2048, but its CHS start " + named), std::string::npos) << out;
    out = setup("--no-edd ptable --mbr", &status);
    EXPECT_NE(out.find("note: the active entry 0 starts at sector 2048, but its CHS start " + named),
              std::string::npos)
        << out;
    ASSERT_GE(test_support::remove_files(prog_, {"tracks.rrl", "hd*"}), 0);
    out = setup("--no-edd remove --method mbr --yes", &status);
    ASSERT_EQ(status, 0) << out;
    EXPECT_NE(out.find("standard master boot program"), std::string::npos) << out;
    EXPECT_NE(out.find(named), std::string::npos) << out;

    // The same entry with the CHS start of its sector under the disk's geometry: 2048 is
    // cylinder 2, head 0, sector 33 with 16 heads of 63 sectors.
    make_disk();
    ASSERT_TRUE(test_support::patch_file(disk(), 447, {0x00, 0x21, 0x02}));
    image_ = tracks();
    out = setup("--no-edd install --yes", &status);
    ASSERT_EQ(status, 0) << out;
    EXPECT_EQ(out.find("CHS start"), std::string::npos) << out;
}

// The boot flag in an extended boot record: the product's start, like the standard boot
// program, looks at sector 0's four entries only.
TEST_F(TrackSafety, ActiveLogicalPartitionIsWarnedOf) {
    int status;
    make_disk();
    std::string out = sh("printf 'start=2048, size=20000, type=6\\nstart=22048, size=40000, type=5\\n"
                         "start=24096, size=10000, type=6, bootable\\n' | sfdisk -q hd.img",
                         &status);
    ASSERT_EQ(status, 0) << out;
    out = setup("install --yes", &status);
    ASSERT_EQ(status, 0) << out;
    EXPECT_NE(out.find("The logical partition at sector 24096 is marked active in its extended boot record"),
              std::string::npos)
        << out;
    out = setup("remove --yes", &status);
    ASSERT_EQ(status, 0) << out;

    // Active in sector 0 instead: nothing to say.
    ASSERT_GE(test_support::remove_files(prog_, {"tracks.rrl", "hd*"}), 0);
    out = sh("sfdisk -q -A hd.img 1", &status);
    ASSERT_EQ(status, 0) << out;
    out = setup("install --yes", &status);
    ASSERT_EQ(status, 0) << out;
    EXPECT_EQ(out.find("logical partition"), std::string::npos) << out;
}

// Headers other programs leave on a whole disk, as much of each as libblkid looks at.
struct Stamp {
    // A byte offset on the disk, not a sector number.
    size_t at;
    // May hold zero bytes, so its length counts, not a terminator.
    std::string bytes;
};

// Gives the n lowest bytes of v, lowest first: le(512, 2) is 00 02. n must not exceed 8, or the
// shift would reach the full 64 bits.
std::string le(uint64_t v, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += char(v >> (8 * i));
    return s;
}

// The fields have to agree with the places of the records: clusters of 8 sectors of 512 bytes are
// 4096 bytes, so the file table's cluster 4 is at byte 16384. The second record stamped is number
// 3, at 16384 + 3 * 1024 = 19456.
std::vector<Stamp> ntfs_stamps() {
    std::string boot(512, '\0');
    boot.replace(0, 11, "\xeb\x52\x90" "NTFS    ");
    boot.replace(11, 3, le(512, 2) + "\x08");
    boot[0x15] = char(0xf8);
    boot.replace(0x18, 4, le(63, 2) + le(255, 2));
    boot.replace(0x28, 24, le(8000, 8) + le(4, 8) + le(500, 8));
    // As a signed byte 0xf6 is -10, which stands for records of 2 to the power of 10, or 1024
    // bytes, the size used for record below.
    boot[0x40] = char(0xf6);
    boot[0x44] = 1;
    boot.replace(510, 2, "\x55\xaa");
    std::string record(1024, '\0');
    record.replace(0, 4, "FILE");
    record.replace(0x14, 2, le(0x38, 2));
    // The end mark of the attribute list, placed where the field at 0x14 points, so the record has
    // no attributes.
    record.replace(0x38, 4, "\xff\xff\xff\xff");
    return {{0, boot}, {16384, record}, {16384 + 3 * 1024, record}};
}

std::vector<Stamp> exfat_stamps() {
    std::string boot(512, '\0');
    // The literal is split behind \x90 because E is a hex digit and would be read as part of the
    // escape.
    boot.replace(0, 11, "\xeb\x76\x90" "EXFAT   ");
    // One 8-byte and five 4-byte fields fill the 28 bytes. They fit together: the FAT starts at
    // sector 24 and takes 8, so the clusters start at 32, and 900 clusters of 8 sectors end at
    // 7232, within the volume's 8000.
    boot.replace(0x48, 28, le(8000, 8) + le(24, 4) + le(8, 4) + le(32, 4) + le(900, 4) + le(4, 4));
    boot.replace(0x68, 2, le(0x100, 2));
    boot.replace(0x6c, 3, "\x09\x03\x01");
    boot.replace(510, 2, "\x55\xaa");
    return {{0, boot}};
}

std::vector<Stamp> luks_stamps() {
    // The length is given because the text holds a zero byte, at which the string would otherwise
    // end after 6 bytes.
    std::string head("LUKS\xba\xbe\x00\x01", 8);
    // Each name is filled with zeros to a field of 32 bytes: 3 + 29, 11 + 21 and 6 + 26.
    head += std::string("aes").append(29, '\0') + std::string("xts-plain64").append(21, '\0') +
            std::string("sha256").append(26, '\0');
    return {{0, head}, {168, "12345678-1234-1234-1234-123456789abc"}};
}

std::vector<Stamp> lvm_stamps() {
    std::string label(512, '\0');
    label.replace(0, 8, "LABELONE");
    // The label states its own sector number, 1, and so has to lie at byte 512.
    label.replace(8, 8, le(1, 8));
    label.replace(16, 4, le(0x2bdb0791, 4));  // the label's checksum over bytes 20-511
    // From here on the bytes are under the fixed checksum above: changing any of them needs a new
    // value there.
    label.replace(20, 4, le(32, 4));
    label.replace(24, 40, "LVM2 001abcdefghijklmnopqrstuvwxyz012345");
    return {{512, label}};
}

// A case uses prepare where a tool can make the format, and stamps where the header is built by
// hand. An empty string or a null pointer skips that way.
struct ForeignCase {
    const char* name;
    std::string prepare;  // shell command on hd.img
    std::vector<Stamp> (*stamps)();
    const char* named;
};

// gtest finds this function by its name and prints the case name instead of the raw bytes of the
// struct.
void PrintTo(const ForeignCase& c, std::ostream* os) { *os << c.name; }

class ForeignDisk : public TrackSafety, public ::testing::WithParamInterface<ForeignCase> {};

TEST_P(ForeignDisk, InstallationRefusesAndNamesWhatItFound) {
    const ForeignCase& c = GetParam();
    ASSERT_TRUE(test_support::make_sparse(disk(), 0) &&
                test_support::make_sparse(disk(), uint64_t(kDiskSectors) * 512));
    if (c.stamps) {
        for (const Stamp& s : c.stamps())
            ASSERT_TRUE(test_support::patch_file(disk(), s.at, test_support::Bytes(s.bytes.begin(), s.bytes.end())));
    }
    int status;
    if (!c.prepare.empty()) {
        std::string out = sh(c.prepare, &status);
        ASSERT_EQ(status, 0) << out;
    }
    image_.assign(size_t(2 * kSpt) * 512, 0);  // tracks() reads as much as image_ holds
    image_ = tracks();
    std::string out = setup("install --yes", &status);
    EXPECT_EQ(status, 1) << out;
    EXPECT_NE(out.find(c.named), std::string::npos) << out;
    EXPECT_EQ(out.find("No room"), std::string::npos) << out;
    EXPECT_EQ(tracks(), image_);
    EXPECT_FALSE(exists(prog_ + "/hdft00.bin"));
}

// Has to stand in front of kForeign, which uses it while being built: such objects of one source
// file are initialized in the order of their definitions.
const std::string kGpt = "printf 'label: gpt\\nstart=2048, size=20000\\n' | sfdisk -q hd.img";

// The last case clears bytes 510 and 511, so the GUID partition table must be recognized without
// the boot signature. conv=notrunc matters there: without it dd would cut the image off behind the
// two bytes.
const ForeignCase kForeign[] = {
    {"WholeDiskFat", "mkfs.fat -F 16 hd.img >/dev/null", nullptr, "holds vfat"},
    {"WholeDiskExt2", "mkfs.ext2 -q -F hd.img", nullptr, "holds ext2"},
    {"WholeDiskExt4", "mkfs.ext4 -q -F hd.img", nullptr, "holds ext4"},
    {"Swap", "mkswap hd.img >/dev/null", nullptr, "holds swap"},
    {"Ntfs", "", ntfs_stamps, "holds ntfs"},
    {"Exfat", "", exfat_stamps, "holds exfat"},
    {"Luks", "", luks_stamps, "holds crypto_LUKS"},
    {"Lvm", "", lvm_stamps, "holds LVM2_member"},
    {"Gpt", kGpt, nullptr, "GUID partition table"},
    {"GptWithoutProtectiveMbr", kGpt + " && printf '\\0\\0' | dd of=hd.img bs=1 seek=510 conv=notrunc status=none",
     nullptr, "GUID partition table"},
};

// The case name becomes part of the test name, so it has to keep to letters and digits.
INSTANTIATE_TEST_SUITE_P(Probe, ForeignDisk, ::testing::ValuesIn(kForeign),
                         [](const ::testing::TestParamInfo<ForeignCase>& i) { return std::string(i.param.name); });

struct KillCase {
    const char* name;
    int track;
    bool removal;      // killed during the removal (else during the installation)
    const char* rule;  // VAREK_FAULTS
};

void PrintTo(const KillCase& c, std::ostream* os) { *os << c.name; }

class KilledRun : public TrackSafety, public ::testing::WithParamInterface<KillCase> {};

// Whatever point the kill hits, the next runs bring the disk back bit for bit.
TEST_P(KilledRun, NextRunsRestoreTheDisk) {
    const KillCase& c = GetParam();
    use_big_product();
    const std::string install = "install --yes --track " + std::to_string(c.track);
    for (const std::string& next : {std::string("remove --yes"), install}) {
        SCOPED_TRACE(next);
        make_disk();
        ASSERT_GE(test_support::remove_files(prog_, {"hd*", "tracks.rrl"}), 0);
        int status;
        std::string out;
        if (c.removal) {
            out = setup(install, &status);
            ASSERT_EQ(status, 0) << out;
        }
        out = setup(c.removal ? "remove --yes" : install, &status, std::string("VAREK_FAULTS=") + c.rule);
        ASSERT_EQ(status, 128 + 9) << "not killed: " << out;
        out = setup(next, &status);
        EXPECT_EQ(status, 0) << out;
        if (next != "remove --yes") {
            out = setup("remove --yes", &status);
            EXPECT_EQ(status, 0) << out;
        }
        EXPECT_EQ(tracks(), image_);
        EXPECT_FALSE(exists(prog_ + "/hdft00.bin"));
    }
}

// The digit at the end of a name is the track. With track 1, sector 0 lies outside the track but
// is still written by both installation and removal.
const KillCase kKills[] = {
    {"InstallBeforeAnyWrite0", 0, false, "80:w:*:kill"},
    {"InstallAfterFirstRun0", 0, false, "80:w:*:kill:1"},
    {"InstallBeforeSectorZero0", 0, false, "80:w:0:kill"},
    {"InstallAfterSectorZero0", 0, false, "80:w:0:killafter"},
    {"InstallAfterFirstRun1", 1, false, "80:w:*:kill:1"},
    {"InstallBeforeSectorZero1", 1, false, "80:w:0:kill"},
    {"InstallAfterSectorZero1", 1, false, "80:w:0:killafter"},
    {"RemoveBeforeAnyWrite0", 0, true, "80:w:*:kill"},
    {"RemoveAfterFirstRun0", 0, true, "80:w:*:kill:1"},
    {"RemoveBeforeSectorZero0", 0, true, "80:w:0:kill"},
    {"RemoveAfterSectorZero0", 0, true, "80:w:0:killafter"},
    {"RemoveAfterFirstRun1", 1, true, "80:w:*:kill:1"},
    {"RemoveAfterSectorZero1", 1, true, "80:w:0:killafter"},
};

// Between the files: the copy, its check data and the table, in every order the runs
// replace them.
TEST_F(TrackSafety, KilledBetweenFileChangesTheNextRunsRestoreTheDisk) {
    for (bool removal : {false, true}) {
        for (int n = 1; n <= 5; ++n) {
            SCOPED_TRACE(std::string(removal ? "removal" : "installation") + " killed at file change " +
                         std::to_string(n));
            make_disk();
            ASSERT_GE(test_support::remove_files(prog_, {"hd*", "tracks.rrl"}), 0);
            int status;
            std::string out;
            if (removal) {
                out = setup("install --yes", &status);
                ASSERT_EQ(status, 0) << out;
            }
            out = setup(removal ? "remove --yes" : "install", &status, "VAREK_KILL_RENAME=" + std::to_string(n));
            if (status != 128 + 9) continue;  // this run changes fewer files
            out = setup("remove --yes", &status);
            if (status != 0) {
                // Nothing of the product reached the disk: nothing to remove.
                EXPECT_NE(out.find("not installed"), std::string::npos) << out;
            }
            EXPECT_EQ(tracks(), image_);
            out = setup("install --yes", &status);
            EXPECT_EQ(status, 0) << out;
            out = setup("remove --yes", &status);
            EXPECT_EQ(status, 0) << out;
            EXPECT_EQ(tracks(), image_);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Kills, KilledRun, ::testing::ValuesIn(kKills),
                         [](const ::testing::TestParamInfo<KillCase>& i) { return std::string(i.param.name); });

}  // namespace
