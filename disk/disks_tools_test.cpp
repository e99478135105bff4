// What the disk layer writes and prints, read back by independent tools (sfdisk, python3).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "disk/disks_test.h"
#include "tests/support/run.h"

namespace {

using disk_testing::DiskTest;
using disk_testing::run_disks;

// Skipped where sfdisk is not installed. The expected numbers chain: 8064 + 1048320 = 1056384,
// where the extended partition (type 5) begins, and 1056384 + 1370880 = 2427264 for the third.
// Each logical partition starts one track of 63 sectors after its own table sector: 1056384 + 63 =
// 1056447, then 1056447 + 685377 + 63 = 1741887.
TEST_F(DiskTest, DemoDiskHoldsItsSampleTable) {
    if (!test_support::have_tool("sfdisk")) GTEST_SKIP() << "no sfdisk";
    std::string err;
    ASSERT_TRUE(attach_demo_disk(&err)) << err;
    const test_support::RunResult sfdisk = test_support::run_program({"sfdisk", "--dump", dir_ + "/demo.img"});
    const std::string& dump = sfdisk.out;
    ASSERT_EQ(sfdisk.status, 0) << sfdisk.both();
    // 128 heads x 63 sectors: a cylinder is 8064 sectors.
    const char* expect[] = {
        "demo.img1 : start=        8064, size=     1048320, type=6, bootable",
        "demo.img2 : start=     1056384, size=     1370880, type=5",
        "demo.img3 : start=     2427264, size=     1766016, type=c",
        "demo.img5 : start=     1056447, size=      685377, type=6",
        "demo.img6 : start=     1741887, size=      685377, type=b",
    };
    for (const char* e : expect) EXPECT_NE(dump.find(e), std::string::npos) << e << "\n" << dump;
}

TEST_F(DiskTest, DisksJsonIsReadByAJsonReader) {
    if (!test_support::have_tool("python3")) GTEST_SKIP() << "no python3";
    attach_listed_disks();
    int status = -1;
    // run_disks appends the error output to the listing, so a stray warning would also spoil the
    // JSON.
    const std::string json = run_disks(disks_, {"disks", "--json"}, &status);
    ASSERT_EQ(status, 0) << json;
    const std::string file = scratch_.file("out.json");
    ASSERT_TRUE(test_support::write_text(file, json));
    // The three entries are two hard disks and the diskette. An unescaped quote or backslash from
    // the second image's name makes json.load raise, and python3 then exits nonzero.
    const char* check = "import json,sys; d=json.load(open(sys.argv[1])); "
                        "assert len(d)==3 and d[1][\"firmware\"]==\"1.0\"";
    const test_support::RunResult r = test_support::run_program({"python3", "-c", check, file});
    EXPECT_EQ(r.status, 0) << json << r.both();
}

}  // namespace
