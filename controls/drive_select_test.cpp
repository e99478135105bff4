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

}  // namespace
