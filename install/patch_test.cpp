// The sources the boot-sector patch offers: the boot entries in use, then the file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "install/patch.h"
#include "tests/support/machine.h"
#include "tests/support/patch_disk.h"
#include "tests/support/scratch.h"

namespace {

using install::OsNames;

class PatchSources : public ::testing::Test {
protected:
    void SetUp() override { test_support::make_named_entries_disk(disks_, dir_.file("hd.img")); }
    test_support::ScratchDir dir_;
    test_support::MachineGuard machine_;
    disk::DiskTable disks_;
};

TEST_F(PatchSources, AreTheEntriesInUseThenTheFile) {
    OsNames names;
    install::fill_os_names(disk::DiskHandle(disks_, 0), "Boot sector file", &names);
    ASSERT_EQ(names.count(), 4);
    const char* want[] = {"DOS 6", "Windows NT", "A very long name, 24 ch", "Boot sector file"};
    const uint32_t values[] = {0, 1, 1, OsNames::kFileValue};
    for (int i = 0; i < 4; ++i) {
        char text[40];
        names.getText(text, i, sizeof text);
        EXPECT_STREQ(text, want[i]);
        EXPECT_EQ(names.value(i), values[i]);
    }
    char cut[4] = {'x', 'x', 'x', 'x'};
    names.getText(cut, 0, 3);
    EXPECT_EQ(std::string(cut, 4), "DOSx") << "cut to the length, no NUL";
    names.getText(cut, 9, 3);
    EXPECT_EQ(cut[0], 0) << "outside the list: empty";

    // Without a configuration block only the file is offered.
    std::vector<uint8_t> zero(1024, 0);
    ASSERT_TRUE(test_support::write_sectors(disks_, 0, 1, zero.data(), 2));
    install::fill_os_names(disk::DiskHandle(disks_, 0), "Boot sector file", &names);
    EXPECT_EQ(names.count(), 1);
    EXPECT_EQ(names.value(0), OsNames::kFileValue);
}

}  // namespace
