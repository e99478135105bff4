// Every operation that writes several places, run by the real program with each of its
// writes failed in turn (VAREK_FAULTS): the run says it failed, the commit point holds
// what it held before, nothing after the failed write was written, and where a way back
// exists it gives the table back as sfdisk reads it.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "disk/records.h"
#include "tests/support/diskette.h"
#include "tests/support/op_support.h"
#include "tests/support/run.h"
#include "tests/support/scratch.h"
#include "tests/support/sfdisk_image.h"

namespace {

using test_support::Bytes;

constexpr uint64_t kDiskBytes = uint64_t(300) * 16 * 63 * 512;
constexpr uint32_t kPartition = 126;  // where `part create` puts the first partition
constexpr uint32_t kExtendedStart = 20160;  // and the extended partition behind it

struct Write {
    uint32_t lba, count;
    bool overlaps(const Write& o) const { return lba < o.lba + o.count && o.lba < lba + count; }
};

// The writes a run names on standard error under the "trace" rule.
std::vector<Write> traced(const std::string& err) {
    std::vector<Write> out;
    std::istringstream lines(err);
    for (std::string line; std::getline(lines, line);) {
        unsigned drive = 0, count = 0;
        unsigned long long lba = 0;
        if (sscanf(line.c_str(), "VAREK_FAULTS: write %x %llu+%u", &drive, &lba, &count) == 3)
            out.push_back({uint32_t(lba), count});
    }
    return out;
}

Bytes sectors_of(const std::string& image, const Write& w) {
    std::ifstream in(image, std::ios::binary);
    Bytes out(size_t(w.count) * 512);
    in.seekg(std::streamoff(w.lba) * 512);
    in.read(reinterpret_cast<char*>(out.data()), std::streamsize(out.size()));
    return in ? out : Bytes{};
}

// A boot sector no reader takes for a file system: no signature, no parameter block.
Bytes unrecognisable(Bytes sector) {
    std::fill(sector.begin() + 11, sector.begin() + 90, 0);
    sector[510] = sector[511] = 0;
    return sector;
}

struct Operation {
    const char* name;
    std::vector<const char*> prepare;  // commands that make the disk the operation starts from
    const char* command;
    uint32_t commit;           // the commit point's sector (on the diskette for `diskette`)
    bool diskette = false;     // the boot diskette's preparation at start-up
    bool invalidates = false;  // the old commit sector is made unrecognisable first
    const char* wayBack = nullptr;  // run after a failure, gives the table of `wayBackTo`
    bool wayBackToStart = true;     // the table the operation started from, else the one it makes
    bool dosNames = false;     // the partition's boot sector names two DOS system files
    int attempts = 1;          // transfers one write takes before it fails (the diskette tries three times)
};

void PrintTo(const Operation& op, std::ostream* os) { *os << op.name; }

class WriteSweep : public ::testing::TestWithParam<Operation> {
protected:
    void SetUp() override {
        if (!test_support::setup_built()) GTEST_SKIP() << "setup is not built";
        if (!test_support::exists(test_support::dist_dir() + "/engprof.arh")) GTEST_SKIP() << "the archives are not built";
        ASSERT_TRUE(dir_.ok());
        prog_ = dir_.subdir("prog");
        ASSERT_TRUE(test_support::copy_program_files(
            prog_, {"*.arh", "*.fnt", "message.*", "fonts.ini", "fsc.ini", "varek.sha256"}));
        ASSERT_TRUE(test_support::write_text(prog_ + "/setup.ini",
                                             test_support::read_text(VS_SOURCE_DIR "/data/setup.ini")));
        ASSERT_TRUE(test_support::make_sparse(image(), kDiskBytes));
        ASSERT_TRUE(test_support::make_sparse(floppy(), test_support::kDisketteBytes));
        ASSERT_TRUE(test_support::patch_file(floppy(), 0, test_support::old_boot_sector()));
        dir_.subdir("root");
    }
    std::string image() const { return dir_.file("hd.img"); }
    std::string floppy() const { return dir_.file("fd.img"); }
    std::string target() const { return GetParam().diskette ? floppy() : image(); }

    test_support::RunResult setup(const std::string& args, const std::string& faults = "") {
        const Operation& op = GetParam();
        std::vector<std::string> argv = {"--dir", prog_, "--disk", image(), "--geometry", "300/16/63"};
        if (op.diskette) {
            for (const char* w : {"--floppy", "fd.img", "--boot-drive", "A", "--drive-root", "root"}) argv.push_back(w);
        }
        test_support::append_words(argv, args);
        test_support::RunOptions options;
        options.cwd = dir_.path();
        if (!faults.empty()) options.env = {"VAREK_FAULTS=" + faults};
        return test_support::run_setup(argv, options);
    }
    // The disks and the program directory's files as the operation starts from them; the
    // images are put back in place, so they stay the same files.
    void keep_start() {
        ASSERT_TRUE(test_support::copy_image(image(), dir_.file("start.img")));
        ASSERT_TRUE(test_support::copy_image(floppy(), dir_.file("start-fd.img")));
        ASSERT_EQ(run("rm -rf start-prog && cp -a prog start-prog"), 0);
    }
    void back_to_start() {
        ASSERT_TRUE(test_support::copy_image(dir_.file("start.img"), image()));
        ASSERT_TRUE(test_support::copy_image(dir_.file("start-fd.img"), floppy()));
        ASSERT_EQ(run("rm -rf prog root && cp -a start-prog prog && mkdir root"), 0);
    }
    int run(const std::string& command) {
        test_support::RunOptions options;
        options.cwd = dir_.path();
        return test_support::run_shell(command, options).status;
    }

    test_support::ScratchDir dir_{"write_sweep"};
    std::string prog_;
};

TEST_P(WriteSweep, EachFailedWriteLeavesTheCommitPointAndReportsAFailure) {
    const Operation& op = GetParam();
    for (const char* command : op.prepare) {
        const test_support::RunResult r = setup(std::string(command));
        ASSERT_EQ(r.status, 0) << command << "\n" << r.both();
    }
    if (op.dosNames) {
        const std::string names = "IO      SYSMSDOS   SYS";
        ASSERT_TRUE(test_support::patch_file(image(), uint64_t(kPartition) * 512 + 486, Bytes(names.begin(), names.end())));
    }
    ASSERT_NO_FATAL_FAILURE(keep_start());
    const std::string startTable = test_support::sfdisk_partitions(image());
    const char* drive = op.diskette ? "00" : "80";

    // The writes of a run that fails none, the commit point last.
    test_support::RunResult r = setup(op.command, std::string(drive) + ":w:*:trace");
    ASSERT_EQ(r.status, 0) << r.both();
    const std::vector<Write> writes = traced(r.err);
    ASSERT_FALSE(writes.empty()) << r.both();
    EXPECT_EQ(writes.back().lba, op.commit) << r.both();
    const std::string madeTable = test_support::sfdisk_partitions(image());

    ASSERT_NO_FATAL_FAILURE(back_to_start());
    const Bytes start = sectors_of(target(), {op.commit, 1});
    const Bytes mbr = sectors_of(image(), {0, 1});
    ASSERT_EQ(mbr.size(), 512u);
    const uint32_t partitionSectors = disk::table_entry(mbr.data(), 0).count.get();
    for (size_t n = 1; n <= writes.size(); ++n) {
        SCOPED_TRACE(std::string(op.name) + ": write " + std::to_string(n) + " of " + std::to_string(writes.size()) +
                     " fails");
        ASSERT_NO_FATAL_FAILURE(back_to_start());
        r = setup(op.command, std::string(drive) + ":w:*:cc:" + std::to_string(n - 1) + "+" + std::to_string(op.attempts));
        // The diskette is prepared on the way to the command, which goes on.
        EXPECT_EQ(r.status, op.diskette ? 0 : 1) << r.both();
        const Bytes commit = sectors_of(target(), {op.commit, 1});
        if (op.invalidates && n > 1) EXPECT_EQ(commit, unrecognisable(start)) << r.both();
        else EXPECT_EQ(commit, start) << r.both();
        // Nothing is tried after the failed write: what only later writes touch is as it was.
        for (size_t k = n; k < writes.size(); ++k) {
            bool earlier = false;
            for (size_t j = 0; j < n; ++j) earlier = earlier || writes[j].overlaps(writes[k]);
            if (earlier) continue;
            EXPECT_EQ(sectors_of(target(), writes[k]), sectors_of(dir_.file(op.diskette ? "start-fd.img" : "start.img"), writes[k]))
                << "write " << k + 1 << " at " << writes[k].lba;
        }
        if (op.invalidates) {
            // The old file system is whole while only the first write was tried; after that
            // fsck.fat finds none.
            std::string out;
            EXPECT_EQ(op_testing::fsck_ok(image(), kPartition, partitionSectors, &out, dir_.path()), n == 1) << out;
        }
        if (op.wayBack) {
            const test_support::RunResult back = setup(op.wayBack);
            EXPECT_EQ(back.status, 0) << back.both();
            EXPECT_EQ(test_support::sfdisk_partitions(image()), op.wayBackToStart ? startTable : madeTable);
        }
    }
}

const char* const kExtended[] = {"part create --type 06 --size 10M --yes", "part create --type 05 --size 50M --yes",
                                 "part create --in 100 --type 06 --size 10M --yes"};

const Operation kOperations[] = {
    {"install", {"part create --type 06 --size 10M --yes"}, "install --yes", 0},
    {"remove", {"part create --type 06 --size 10M --yes", "install --yes"}, "remove --yes", 0},
    // On track 1 the loader's sector 0 is written apart from the track.
    {"install on track 1", {"part create --type 06 --size 10M --yes"}, "install --track 1 --yes", 0},
    {"remove from track 1", {"part create --type 06 --size 10M --yes", "install --track 1 --yes"}, "remove --yes", 0},
    {"restore a backup",
     {"part create --type 06 --size 10M --yes", "install --yes", "backup add", "remove --yes"},
     "backup restore --yes 0", 0},
    // A save writes only what changes: a second logical partition is its new EBR, then the
    // link to it in the chain's head at the extended partition's start (the commit point).
    {"table save", {kExtended[0], kExtended[1], kExtended[2]}, kExtended[2], kExtendedStart, false, false,
     "undo --yes", true},
    {"undo", {kExtended[0], kExtended[1], kExtended[2], kExtended[2]}, "undo --yes", kExtendedStart, false, false,
     "undo --yes", false},
    {"format FAT16", {"part create --type 06 --size 10M --yes", "format --label OLD --yes 0"},
     "format --label NEW --yes 0", kPartition, false, true},
    {"format FAT32", {"part create --type 0c --size 70M --yes", "format --label OLD --yes 0"},
     "format --label NEW --yes 0", kPartition, false, true},
    {"patch", {"part create --type 06 --size 10M --yes", "format --yes 0"}, "patch --partition 0 --type dos --yes",
     kPartition, false, false, nullptr, true, true},
    {"boot diskette", {}, "undo --list", 0, true, false, nullptr, true, false, 3},
};

INSTANTIATE_TEST_SUITE_P(Operations, WriteSweep, ::testing::ValuesIn(kOperations),
                         [](const ::testing::TestParamInfo<Operation>& info) {
                             std::string name;
                             for (const char* c = info.param.name; *c; ++c)
                                 if (isalnum(static_cast<unsigned char>(*c))) name += *c;
                             return name;
                         });

}  // namespace
