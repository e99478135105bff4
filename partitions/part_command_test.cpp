// setup part, setup ptable --mbr and setup undo as a script runs them: the real program on
// disks that sfdisk made, checked by sfdisk afterwards.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/machine.h"
#include "tests/support/run.h"
#include "tests/support/scratch.h"
#include "tests/support/sfdisk_image.h"

namespace {

// Each test gets its own scratch directory, which holds the disk image, the copies and the undo
// files the program leaves. Nothing carries over between tests, but inside one test the saves add
// up from one setup() call to the next.
class PartCommand : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test_support::setup_built()) GTEST_SKIP() << "setup is not built";
        ASSERT_TRUE(dir_.ok());
    }
    // The program's output; its exit status in *status, its errors in errors(). The words
    // split at spaces.
    std::string setup(const std::string& args, int* status) {
        std::vector<std::string> argv{"--dir", dir_.path(), "--disk", image()};
        test_support::append_words(argv, args);
        const test_support::RunResult r = test_support::run_setup(argv);
        *status = r.status;
        // Replaced by every run, so errors() has to be read before the next setup() call.
        err_ = r.err;
        return r.out;
    }
    const std::string& errors() const { return err_; }
    std::string image() const { return dir_.file("disk.img"); }
    // A copy of the image now, and whether the image is that copy bit for bit.
    std::string keep() {
        // The counter gives each copy a new name, so a test can hold several states of the image
        // at once.
        const std::string copy = dir_.file("kept" + std::to_string(++kept_) + ".img");
        EXPECT_TRUE(test_support::copy_image(image(), copy));
        return copy;
    }
    bool same(const std::string& copy) { return test_support::same_bytes(image(), copy); }
    void make_image(const std::string& table) {
        // The image has 104857600 bytes, which is 204800 sectors of 512 bytes. A failed ASSERT
        // here leaves only this helper; the test that called it goes on.
        ASSERT_EQ(test_support::make_sfdisk_image(image(), 104857600, "label: dos\nunit: sectors\n\n" + table), "");
    }
    // sfdisk's partition lines, without the device names.
    std::string dump() { return test_support::sfdisk_partitions(image()); }
    bool verifies() { return test_support::sfdisk_verifies(image()); }

    test_support::ScratchDir dir_{"part_command"};
    std::string err_;
    int kept_ = 0;
};

struct Disk {
    const char* what;
    const char* table;
    const char* create;  // the words of a create that fits, or nullptr when nothing fits
    const char* added;   // the line sfdisk then shows in addition
};

// The expected lines fit cylinders of 1008 sectors (16 heads of 63). On the first disk only
// cylinder 43 is wholly free in the extended partition: it begins at 43344, one track is kept in
// front, so the start is 43407 and the size 1008 - 63 = 945. On the second, 10M is 20480 sectors,
// rounded down to 20 cylinders or 20160, which end at cylinder 203. On the third, 1M becomes two
// cylinders from 35280, less one track: 35343 and 1953.
const Disk kDisks[] = {
    {"aligned at 2048", "d1 : start=2048, size=40960, type=6, bootable\nd2 : start=43008, size=80000, type=5\n"
                        "d5 : start=45056, size=20480, type=83\n",
     "--type 83 --size 100% --in 100", "start=       43407, size=         945, type=83"},
    {"aligned at 63", "d1 : start=63, size=40257, type=b\nd2 : start=40320, size=40320, type=f\n"
                      "d5 : start=40383, size=20097, type=83\n",
     "--type c --size 10M --at bottom", "start=      184464, size=       20160, type=c"},
    {"chain out of order", "d1 : start=2048, size=20480, type=6\nd2 : start=22528, size=100000, type=5\n"
                           "d5 : start=60000, size=10240, type=83\nd6 : start=24576, size=10240, type=b\n",
     "--type 7 --size 1M --in 100 --cylinder 50", "start=       35343, size=        1953, type=7"},
    {"full", "d1 : start=2048, size=50000, type=83\nd2 : start=52048, size=50000, type=82\n"
             "d3 : start=102048, size=50000, type=c\nd4 : start=152048, size=52752, type=7\n",
     nullptr, nullptr},
};

// Takes each disk through create, a comparison of sfdisk's view before and after, and undo. All
// disks use the same image path and directory, so each round has to undo its own save before the
// next image is made.
TEST_F(PartCommand, CreateOnSfdiskDisksAndUndoGivesTheImageBack) {
    for (const Disk& d : kDisks) {
        make_image(d.table);
        const std::string original = keep();
        const std::string before = dump();
        int status = -1;
        // The full disk has no words of its own, so it gets a plain request for a whole free area.
        const std::string words = d.create ? d.create : "--type 83 --size 100%";
        setup("part create " + words + " --yes", &status);
        if (!d.added) {
            // The gap in front of the first partition is free, but the MBR has no entry
            // left: the unit lives in the configuration block's list alone.
            EXPECT_EQ(status, 0) << d.what;
            EXPECT_NE(errors().find("no MBR entry"), std::string::npos) << errors();
            EXPECT_EQ(dump(), before) << d.what;
            setup("undo --yes", &status);
            EXPECT_TRUE(same(original)) << d.what;
            continue;
        }
        ASSERT_EQ(status, 0) << d.what << ": " << errors();
        const std::string after = dump();
        EXPECT_NE(after.find(d.added), std::string::npos) << d.what << ":\n" << after;
        // Everything sfdisk saw before is still there, unchanged.
        size_t at = 0, lines = 0;
        // Goes through the old dump line by line and looks for each line in the new one. It relies
        // on the dump ending in a newline: without one, find would return npos and at would wrap
        // to 0.
        while (at < before.size()) {
            const size_t end = before.find('\n', at);
            const std::string line = before.substr(at, end - at);
            EXPECT_NE(after.find(line), std::string::npos) << d.what << ": lost " << line;
            at = end + 1;
            ++lines;
        }
        // Exactly one line more: together with the loop above this shows that the new partition
        // was added and nothing else appeared.
        EXPECT_EQ(std::count(after.begin(), after.end(), '\n'), long(lines + 1)) << after;
        EXPECT_TRUE(verifies()) << d.what;
        setup("undo --yes", &status);
        EXPECT_EQ(status, 0) << errors();
        EXPECT_TRUE(same(original)) << d.what << ": undo gives the image back bit for bit";
        // The undo used up the only save, so a second one has to fail instead of applying the same
        // save again.
        setup("undo --yes", &status);
        EXPECT_EQ(status, 1) << "nothing left to undo";
    }
}

// Runs the changes one after another on one disk, each building on the last, and then takes them
// all back.
TEST_F(PartCommand, DeleteRetypeActivateAndDryRun) {
    make_image(kDisks[0].table);
    const std::string original = keep();
    int status = -1;
    std::string out = setup("part delete 100 --dry-run", &status);
    EXPECT_EQ(status, 0);
    // The listing of a dry run must show the result, so the deleted extended unit is missing from
    // it although the disk still has it.
    EXPECT_EQ(out.find("EXTENDED"), std::string::npos) << out;
    EXPECT_TRUE(same(original)) << "a dry run writes nothing";
    setup("part delete 100", &status);
    EXPECT_EQ(status, 1) << "without --yes and a terminal the question is refused";
    EXPECT_TRUE(same(original));

    setup("part delete 100 --yes", &status);
    ASSERT_EQ(status, 0) << errors();
    EXPECT_EQ(dump(), "start=        2048, size=       40960, type=6, bootable\n") << "the logical one went too";
    setup("part type 0 b --yes", &status);
    ASSERT_EQ(status, 0) << errors();
    // The first free space is the gap in front of unit 0: the new unit takes id 100.
    setup("part create --type 83 --size 10M --yes", &status);
    ASSERT_EQ(status, 0) << errors();
    setup("part active 100 --yes", &status);
    ASSERT_EQ(status, 0) << errors();
    const std::string table = dump();
    EXPECT_NE(table.find("start=        2048, size=       40960, type=b\n"), std::string::npos) << table;
    // The request for 10M is larger than the gap, so the unit is cut to fit: 126 + 1890 = 2016,
    // the end of the second cylinder and the last cylinder boundary before sector 2048.
    EXPECT_NE(table.find("start=         126, size=        1890, type=83, bootable"), std::string::npos) << table;
    EXPECT_TRUE(verifies());
    out = setup("ptable --mbr", &status);
    EXPECT_EQ(status, 0);
    EXPECT_NE(out.find("mbr           0    0       0x0B       2048      40960"), std::string::npos) << out;
    // Slot 1 was freed when the extended partition was deleted and is taken by the new unit. The
    // star moved here from slot 0, whose row above no longer has one.
    EXPECT_NE(out.find("mbr           0    1  *    0x83        126       1890"), std::string::npos) << out;

    setup("undo --list", &status);
    EXPECT_EQ(status, 0);
    // Four rounds for the four saves: delete, type, create and active. The dry run and the
    // declined delete saved nothing and must not count.
    for (int i = 0; i < 4; ++i) {
        setup("undo --yes", &status);
        EXPECT_EQ(status, 0) << i << errors();
    }
    EXPECT_TRUE(same(original));
}

TEST_F(PartCommand, UndoRefusesWhenASectorChangedSince) {
    make_image(kDisks[0].table);
    int status = -1;
    setup("part type 0 b --yes", &status);
    ASSERT_EQ(status, 0) << errors();
    // Another tool changes the table afterwards.
    test_support::RunOptions retype;
    // The empty start and size keep sfdisk's present values, so only the type of partition 1
    // changes, and with it sector 0.
    retype.input = ",,7\n";
    ASSERT_EQ(test_support::run_program({"sfdisk", "-q", "--no-reread", "--no-tell-kernel", "-N", "1", image()}, retype).status,
              0);
    const std::string changed = keep();
    setup("undo --yes", &status);
    EXPECT_EQ(status, 1);
    EXPECT_NE(errors().find("sector 0 changed"), std::string::npos) << errors();
    // The comparison is with the image after sfdisk's change, so the refused undo must leave the
    // other tool's work in place.
    EXPECT_TRUE(same(changed)) << "nothing written";
}

TEST_F(PartCommand, DamagedUndoFilesAreLeftOut) {
    make_image(kDisks[0].table);
    int status = -1;
    setup("part type 0 b --yes", &status);
    ASSERT_EQ(status, 0);
    std::vector<std::string> undoFiles;
    for (const auto& e : std::filesystem::directory_iterator(dir_.path())) {
        const std::string name = e.path().filename().string();
        // rfind with position 0 matches only at the start of the name, so this is a test for the
        // prefix.
        if (name.rfind("ptundo-", 0) == 0 && e.path().extension() == ".dat") undoFiles.push_back(name);
    }
    ASSERT_FALSE(undoFiles.empty());
    // The directory is read in no fixed order; sorting makes the choice of the file to damage
    // repeatable.
    std::sort(undoFiles.begin(), undoFiles.end());
    const std::string file = dir_.file(undoFiles.front());
    // One byte of the kept sector flipped.
    ASSERT_TRUE(test_support::patch_file(file, 100, {'X'}));
    const std::string now = keep();
    setup("undo --yes", &status);
    // The damaged save is the only one, so leaving it out leaves nothing to undo and the command
    // fails without writing.
    EXPECT_EQ(status, 1);
    EXPECT_NE(errors().find("damaged"), std::string::npos) << errors();
    EXPECT_TRUE(same(now));
}

TEST_F(PartCommand, ASecondRunWaitsForTheFirstAndThenRefuses) {
    make_image(kDisks[0].table);
    const std::string original = keep();
    int fd = open(dir_.file("setup.lck").c_str(), O_RDWR | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(flock(fd, LOCK_EX), 0);
    int status = -1;
    {
        test_support::EnvVarGuard shortWait{"VAREK_LOCK_WAIT_MS", "200"};
        setup("part type 0 b --yes", &status);
    }
    EXPECT_EQ(status, 1);
    EXPECT_TRUE(same(original));
    close(fd);
    setup("part type 0 b --yes", &status);
    EXPECT_EQ(status, 0) << errors();
}

// The cases fail at different depths: missing options and operands, an unknown choice or
// subcommand, and values such as zz or x that run_create itself refuses. Whatever the depth, the
// image must stay as it was.
TEST_F(PartCommand, BadWordsAreUsageErrors) {
    make_image(kDisks[0].table);
    const std::string original = keep();
    const char* cases[] = {"part create --size 5%", "part create --type zz --size 5%", "part create --type 83 --size x",
                           "part create --type 83 --size 5% --at middle", "part delete", "part type 0", "part frob 1",
                           "undo --list extra"};
    for (const char* c : cases) {
        int status = -1;
        setup(c, &status);
        EXPECT_NE(status, 0) << c;
        EXPECT_TRUE(same(original)) << c;
    }
    int status = -1;
    // 4200 is above the highest id that find_partition accepts, so it gets the same answer as an
    // id that is not on the disk.
    setup("part delete 4200 --yes", &status);
    EXPECT_EQ(status, 1);
    EXPECT_NE(errors().find("no partition has the id"), std::string::npos);
}

}  // namespace
