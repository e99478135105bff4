// setup status and setup ptable as a user runs them: the real program on image files.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "disk/records.h"
#include "tests/support/machine.h"
#include "tests/support/run.h"
#include "tests/support/scratch.h"
#include "install/track_backup.h"

namespace {


// Runs setup as a separate process with a scratch directory as its program directory, so the tests
// see just what a user gets: the exit status and the printed text.
class CommandsTest : public ::testing::Test {
protected:
    // setup with the arguments (split at spaces); its standard output.
    std::string setup(const std::string& args, int* status, bool withDisk = true) {
        std::vector<std::string> argv = {"--dir", dir_.path()};
        // Without --disk the program shows its demonstration disk, which is what DemoDisk looks
        // at.
        if (withDisk) argv.insert(argv.end(), {"--disk", image()});
        test_support::append_words(argv, args);
        const test_support::RunResult r = test_support::run_setup(argv);
        *status = r.status;
        // Only standard output is handed back. Text on standard error does not take part in the
        // comparisons, so an empty result can go with a reported error.
        return r.out;
    }
    std::string image() const { return dir_.file("disk.img"); }
    // An ASSERT that fails in here ends only this function. The calling test goes on and will then
    // fail on the missing or empty image.
    void make_image(const std::string& script) {
        // 104857600 bytes are 204800 sectors, enough for the layouts below, which end at sector
        // 122527.
        ASSERT_TRUE(test_support::make_sparse(image(), 104857600));
        test_support::RunOptions options;
        // sfdisk reads the partition layout from its standard input.
        options.input = script;
        const test_support::RunResult r = test_support::run_program({"sfdisk", "-q", image()}, options);
        ASSERT_EQ(r.status, 0) << r.both();
    }
    test_support::ScratchDir dir_;
};

TEST_F(CommandsTest, DemoDisk) {
    int status = -1;
    std::string text = setup("ptable", &status, false);
    EXPECT_EQ(status, 0);
    EXPECT_NE(text.find("EXTENDED"), std::string::npos) << text;
    EXPECT_NE(text.find("1.d"), std::string::npos) << text;
    std::string json = setup("ptable --json", &status, false);
    EXPECT_EQ(status, 0);
    EXPECT_NE(json.find("\"name\": \"1.e\""), std::string::npos) << json;
    EXPECT_NE(json.find("\"logical\": true, \"parent\": 100, \"active\": false, \"source\": \"ebr\""),
              std::string::npos)
        << json;
    json = setup("status --json", &status, false);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(json,
              "[\n  {\"index\": 0, \"kind\": 0, \"track\": 0, \"install_id\": \"0x00000000\", \"loader\": null, "
              "\"track_copy\": null, \"kept_copies\": []}\n]\n");
}

TEST_F(CommandsTest, SfdiskImage) {
    make_image("label: dos\nlabel-id: 0x0badcafe\nd1 : start=2048, size=20480, type=6, bootable\n"
               "d2 : start=22528, size=100000, type=f\n"
               "d5 : start=24576, size=10240, type=83\nd6 : start=36864, size=4096, type=e\n");
    int status = -1;
    std::string json = setup("ptable --json", &status);
    EXPECT_EQ(status, 0);
    // The disk as sfdisk --json describes it, then a line for each partition.
    EXPECT_EQ(json.rfind("{\n  \"partitiontable\": {\"label\": \"dos\", \"id\": \"0x0badcafe\", \"device\": \"", 0), 0u)
        << json;
    EXPECT_NE(json.find("\", \"index\": 0, \"unit\": \"sectors\", \"sectorsize\": 512, \"sectors\": "),
              std::string::npos) << json;
    EXPECT_NE(json.find("\"list\": \"mbr\", \"partitions\": [\n"), std::string::npos) << json;
    const std::string::size_type rows = json.find("    {\"id\": 0,");
    ASSERT_NE(rows, std::string::npos) << json;
    EXPECT_EQ(json.substr(rows),
              "    {\"id\": 0, \"name\": \"0\", \"first\": 2048, \"last\": 22527, \"type\": 6, \"type_name\": "
              "\"FAT16\", \"mbr_slot\": 0, \"logical\": false, \"parent\": null, \"active\": true, "
              "\"source\": \"mbr\", \"listed\": null, \"conflict\": null},\n"
              "    {\"id\": 100, \"name\": \"1\", \"first\": 22528, \"last\": 122527, \"type\": 15, \"type_name\": "
              "\"EXTENDEDx\", \"mbr_slot\": 1, \"logical\": false, \"parent\": null, \"active\": false, "
              "\"source\": \"mbr\", \"listed\": null, \"conflict\": null},\n"
              "    {\"id\": 101, \"name\": \"1.d\", \"first\": 24576, \"last\": 34815, \"type\": 131, \"type_name\": "
              "\"Linux\", \"mbr_slot\": null, \"logical\": true, \"parent\": 100, \"active\": false, "
              "\"source\": \"ebr\", \"listed\": null, \"conflict\": null},\n"
              "    {\"id\": 102, \"name\": \"1.e\", \"first\": 36864, \"last\": 40959, \"type\": 14, \"type_name\": "
              "\"FAT16x\", \"mbr_slot\": null, \"logical\": true, \"parent\": 100, \"active\": false, "
              "\"source\": \"ebr\", \"listed\": null, \"conflict\": null}\n"
              "  ]}\n}\n");
    std::string text = setup("ptable", &status);
    EXPECT_NE(text.find("101    1.d       24576      34815        5.0  0x83 Linux"), std::string::npos) << text;

    EXPECT_EQ(setup("ptable --index 1", &status), "");
    EXPECT_EQ(status, 1);
    setup("ptable --nonsense", &status);
    EXPECT_EQ(status, 2);
    setup("ptable --index x", &status);
    EXPECT_EQ(status, 2);
    setup("status --what", &status);
    EXPECT_EQ(status, 2);
}

TEST_F(CommandsTest, StatusReportsBlockLoaderAndTrackCopy) {
    make_image("label: dos\nd1 : start=2048, size=20480, type=6\n");
    {
        // A loader block naming track 0 and a partition-editor block.
        test_support::MachineGuard machine;  // lets go of the image before setup runs
        disk::DiskTable disks;
        ASSERT_TRUE(test_support::attach_images(disks, {image()}, 0));
        std::vector<uint8_t> mbr = test_support::read_sectors(disks, 0, 0, 1);
        mbr[416] = 'V';
        mbr[417] = 'D';
        mbr[418] = 1;
        mbr[419] = 40;
        disk::store16(&mbr[420], 18000);
        ASSERT_TRUE(test_support::write_sectors(disks, 0, 0, mbr.data(), 1));
        std::vector<uint8_t> block(1024);
        std::memcpy(&block[480], "@Dralfen", 8);
        ASSERT_TRUE(test_support::write_sectors(disks, 0, 1, block.data(), 2));
        // A saved track copy for this disk, made in the program directory.
        install::TrackTable tracks{dir_.places()};
        tracks.load();
        install::InstallState state;
        std::memset(&state, 0, sizeof state);
        ASSERT_EQ(install::save_track_copy(tracks, disk::DiskHandle(disks, 0), &state, 0), 0);
    }

    int status = -1;
    std::string json = setup("status --json", &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(json,
              "[\n  {\"index\": 0, \"kind\": 2, \"track\": 0, \"install_id\": \"0x00000000\", \"loader\": "
              "{\"flag\": 1, \"sectors\": 40, \"body_size\": 18000}, \"track_copy\": 0, \"kept_copies\": []}\n]\n");
    std::string text = setup("status", &status);
    EXPECT_NE(text.find("(80h): configuration block, no installed product, track 0"), std::string::npos) << text;
    EXPECT_NE(text.find("flag 1, sectors 40, body size 18000"), std::string::npos) << text;
    EXPECT_NE(text.find("saved track copy: slot 0"), std::string::npos) << text;

    // The block's list is empty, but the partition the MBR holds is still the disk's: shown,
    // and marked as not in Varek's list.
    json = setup("ptable --json", &status);
    EXPECT_NE(json.find("\"list\": \"configuration block\", \"partitions\": [\n"
                        "    {\"id\": 0, \"name\": \"0\", \"first\": 2048, \"last\": 22527, \"type\": 6, \"type_name\": "
                        "\"FAT16\", \"mbr_slot\": 0, \"logical\": false, \"parent\": null, \"active\": false, "
                        "\"source\": \"mbr, not in Varek's list\", \"listed\": false, \"conflict\": null}\n  ]}"),
              std::string::npos)
        << json;
    text = setup("ptable", &status);
    EXPECT_NE(text.find("mbr, not in Varek's list"), std::string::npos) << text;
}

}  // namespace
