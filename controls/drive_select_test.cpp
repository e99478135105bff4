// gtest first: the toolkit's headers define names that clash with <sys/wait.h>.
#include <gtest/gtest.h>

#include "controls/drive_select.h"

namespace {

TEST(DriveSelect, ButtonTexts) {
    struct Case {
        const char* word;
        int index;
        uint32_t sectors;
        const char* text;
    } cases[] = {
        {"HDD", 0, 1000000, "HDD 0: 488 MB"},
        {"HDD", 1, 4194304, "HDD 1: 2048 MB"},
        {"Disk", 2, 2047, "Disk 2: 0 MB"},
        // The low half taken as signed: a disk past 1 TiB shows a negative size, toward 0.
        {"HDD", 3, 0xFFFFF000u, "HDD 3: -2 MB"},
        {"", 0, 2048, " 0: 1 MB"},
    };
    for (const Case& c : cases) EXPECT_EQ(drive_select_label(c.word, c.index, c.sectors), c.text);
}

TEST(DriveSelect, DisksOfTheSameSizeAreToldApartByTheirModel) {
    const std::vector<DriveLabelSource> disks = {
        {0, 131072, "a.img"},
        {1, 131072 + 100, "a-much-longer-file-name.img"},  // the same 64 MB
        {2, 4194304, "big.img"},
    };
    const std::vector<std::string> labels = drive_select_labels("Disk", disks, 20);
    EXPECT_EQ(labels, (std::vector<std::string>{"Disk 0: 64 MB a.img", "Disk 1: 64 MB a-much", "Disk 2: 2048 MB"}));
    for (const std::string& l : labels) EXPECT_LE(l.size(), 20u) << l;
    // Without a model the size alone stays.
    EXPECT_EQ(drive_select_labels("Disk", {{0, 2048, ""}, {1, 2048, ""}}, 20)[1], "Disk 1: 1 MB");
}

}  // namespace
