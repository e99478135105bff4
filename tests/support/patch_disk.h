#pragma once
// Test support of the boot-sector patch: a disk with Varek's configuration block (kind 2)
// whose boot entries name partitions, some hidden, free or beyond the list.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "install/install_state.h"
#include "tests/support/machine.h"

namespace test_support {

// Attaches `image` as disk 0 with the block in sectors 1-2 and an empty table.
inline void make_named_entries_disk(disk::DiskTable& table, const std::string& image) {
    ASSERT_TRUE(attach_images(table, {image}, 300 * 16 * 63));
    install::ConfigBlock b;
    install::fresh_config_block(&b);
    b.partitions[0] = {63, 20000};
    b.partitions[1] = {20160, 20000};
    b.partitions[2] = {40320, 0};  // free
    auto entry = [](install::BootEntry& e, const char* name, uint8_t partition, uint8_t flags = 0) {
        std::memset(&e, 0, sizeof e);
        std::strncpy(e.name, name, sizeof e.name);
        e.partition = partition;
        e.flags = flags;
    };
    entry(b.entries[0], "DOS 6", 0);
    entry(b.entries[1], "@hidden by name", 0);
    entry(b.entries[2], "Hidden by flag", 1, 0x80);
    entry(b.entries[3], "Free partition", 2);
    entry(b.moreEntries[0], "Windows NT", 1);
    entry(b.moreEntries[5], "Beyond the list", 36);
    entry(b.moreEntries[15], "A very long name, 24 ch", 1);
    ASSERT_TRUE(write_sectors(table, 0, 1, &b, 2));
    std::vector<uint8_t> mbr(512, 0);
    mbr[510] = 0x55;
    mbr[511] = 0xAA;
    ASSERT_TRUE(write_sectors(table, 0, 0, mbr.data(), 1));
}

}  // namespace test_support
