// Layouts as sfdisk makes and reads them: read into the model as sfdisk describes them,
// and saved (or built in the model) so that sfdisk reads the same back.
#include "partitions/extent.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "disk/records.h"
#include "install/install_state.h"
#include "partitions/layout_test.h"
#include "tests/support/run.h"

namespace {

using namespace partitions;
using disk::load32;

using layout_testing::kHeads;
using layout_testing::kSpt;

// Both sides are reduced to this form, sfdisk's dump and the model's layout, so one vector
// comparison checks numbering, position, size and type together.
struct Part {
    int node;  // sfdisk's partition number: 1-4 primary, 5... logical
    uint32_t start, size;
    int type;
    bool operator==(const Part& o) const {
        return node == o.node && start == o.start && size == o.size && type == o.type;
    }
};

// gtest prints a failed comparison through this. The type is in hex as in sfdisk's own output, and
// std::dec puts the stream back because std::hex stays in force for later numbers.
std::ostream& operator<<(std::ostream& os, const Part& p) {
    return os << "{" << p.node << ": " << p.start << "+" << p.size << " type " << std::hex << p.type << std::dec
              << "}";
}

// What `sfdisk --dump` says about the image.
std::vector<Part> sfdisk_parts(const std::string& image) {
    const std::string out = test_support::run_program({"sfdisk", "--dump", image}).out;
    std::vector<Part> parts;
    // The lazy \S*? leaves the whole number before " :" to the first group: for "img15" a greedy
    // match would keep only the 5. Header lines such as "label: dos" do not match and are skipped.
    std::regex line(R"(\S*?(\d+) : start=\s*(\d+), size=\s*(\d+), type=([0-9a-f]+))");
    std::istringstream in(out);
    std::string l;
    while (std::getline(in, l)) {
        std::smatch m;
        if (std::regex_search(l, m, line))
            parts.push_back({std::stoi(m[1]), uint32_t(std::stoul(m[2])), uint32_t(std::stoul(m[3])),
                             int(std::stoi(m[4], nullptr, 16))});
    }
    return parts;
}

// The model's layout in sfdisk's terms: primaries by MBR slot, logicals numbered on.
std::vector<Part> model_parts(EXTENT_CONFIG& layout) {
    std::vector<Part> parts;
    // Logicals are counted in the order extentAt gives them, so ids 101, 102 and 103 become 5, 6
    // and 7. A primary keeps the number of its slot even when an earlier slot is empty.
    int logical = 5;
    for (int i = 0; i < layout.countExtents(); ++i) {
        EXTENT* e = layout.extentAt(i);
        int node = e->isLogical() ? logical++ : e->mbrSlot + 1;
        // last is inclusive, hence the + 1 for a size.
        parts.push_back({node, e->first, e->last - e->first + 1, e->type});
    }
    // The model lists logicals right behind their extended partition (1, 2, 5, 6, 7, 3), while the
    // dump goes by number (1, 2, 3, 5, 6, 7).
    std::sort(parts.begin(), parts.end(), [](const Part& a, const Part& b) { return a.node < b.node; });
    return parts;
}

using LayoutTest = layout_testing::SfdiskLayoutFixture;

// The gaps before d6 and d7 hold their EBRs: d5 ends before 34816, which is 36864 - 2048. Type e
// appears both as a primary and as a logical partition.
const char* kPrimaryExtendedLogical =
    "label: dos\nunit: sectors\n\n"
    "d1 : start=2048, size=20480, type=6\n"
    "d2 : start=22528, size=100000, type=%s\n"
    "d3 : start=122528, size=20480, type=e\n"
    "d5 : start=24576, size=10240, type=83\n"
    "d6 : start=36864, size=10240, type=b\n"
    "d7 : start=49152, size=2048, type=e\n";

std::string script_with(const char* extendedType) {
    char buf[1024];
    std::snprintf(buf, sizeof buf, kPrimaryExtendedLogical, extendedType);
    return buf;
}

TEST_F(LayoutTest, SfdiskLayoutsAreReadAsSfdiskDescribesThem) {
    for (const char* ext : {"5", "f"}) {
        make_disk(script_with(ext));
        std::vector<Part> expected = sfdisk_parts(image_);
        // Without this, a dump that gave no partition lines could match an empty model and pass.
        ASSERT_EQ(expected.size(), 6u);
        EXTENT_CONFIG layout;
        ASSERT_EQ(layout.load(disk::DiskHandle(disks_, 0)), 0);
        EXPECT_EQ(model_parts(layout), expected) << "extended type " << ext;
        EXPECT_EQ(layout.chainEnds[1], kChainEnd);
        // ids and display order: 0, 100, 101, 102, 103, 200
        const int32_t ids[] = {0, 100, 101, 102, 103, 200};
        // Units count in steps of 100 and logicals add their position to the parent's id, so the
        // third primary is 200 and comes after 103.
        for (int i = 0; i < 6; ++i) EXPECT_EQ(layout.extentAt(i)->id, ids[i]);
        EXTENT* unit2 = layout.extentAt(5);
        EXPECT_FALSE(unit2->isExtended()) << "0x0E is never read as a chain";
        EXPECT_EQ(unit2->children, nullptr);
        EXPECT_EQ(layout.extentAt(3)->parent, layout.extentAt(1));
    }
}

TEST_F(LayoutTest, SavedLayoutIsReadBackBySfdisk) {
    make_disk(script_with("5"));
    std::vector<Part> expected = sfdisk_parts(image_);
    std::vector<uint8_t> bootCode = sector(0);
    {
        EXTENT_CONFIG layout;
        ASSERT_EQ(layout.load(disk::DiskHandle(disks_, 0)), 0);
        EXPECT_TRUE(layout.save(disk::DiskHandle(disks_, 0)).ok());
    }
    std::vector<uint8_t> mbr = sector(0);
    EXPECT_TRUE(std::equal(bootCode.begin(), bootCode.begin() + 446, mbr.begin())) << "boot code kept";
    EXPECT_EQ(mbr[510], 0x55);
    EXPECT_EQ(mbr[511], 0xAA);
    // The later logical partitions' EBRs stay where sfdisk put them, 2048 sectors before.
    for (uint32_t lba : {36864u - 2048, 49152u - 2048}) {
        std::vector<uint8_t> ebr = sector(lba);
        EXPECT_EQ(ebr[510], 0x55) << lba;
        // The start field counts from the EBR itself. It would read 63 if save had moved the EBR
        // to one track before the partition.
        EXPECT_EQ(load32(&ebr[446 + 8]), 2048u) << lba;
    }
    // Every unit has its MBR entry: no configuration block goes into sectors 1-2.
    std::vector<uint8_t> block = test_support::read_sectors(disks_, 0, 1, 2);
    EXPECT_TRUE(std::all_of(block.begin(), block.end(), [](uint8_t b) { return b == 0; }));
    detach();
    EXPECT_EQ(sfdisk_parts(image_), expected);

    // Read again, now from Varek's list.
    attach();
    list_in_block();
    EXTENT_CONFIG again;
    // The kind returned shows that the configuration block was recognised; the units must still
    // equal what sfdisk reported before the save.
    ASSERT_EQ(again.load(disk::DiskHandle(disks_, 0)), install::kKindBlockOnly);
    EXPECT_EQ(model_parts(again), expected);
}

TEST_F(LayoutTest, LayoutBuiltInTheModelIsWhatSfdiskReads) {
    make_disk("label: dos\n");
    EXTENT_CONFIG layout;
    ASSERT_EQ(layout.load(disk::DiskHandle(disks_, 0)), 0);
    EXPECT_EQ(layout.countExtents(), 0);
    EXTENT e;
    e.first = 2 * kSpt * kHeads;
    e.last = e.first + 30000 - 1;
    e.type = 0x0C;
    e.mbrSlot = 0;
    layout.insertCopy(&layout.units, e);
    e.id = 100;
    e.first = 40000;
    e.last = 150000;
    e.type = 0x0F;
    // Slot 1 stays empty on purpose: sfdisk must report this partition as 3, not 2.
    e.mbrSlot = 2;
    e.flags = kExtentExtended;
    // The children have to hang on the copy in the layout, so the returned pointer is used and not
    // the local e.
    EXTENT* ext = layout.insertCopy(&layout.units, e);
    // The first logical leaves one track (63 sectors) after the extended partition's start for its
    // EBR; 90001 shows that starts need no alignment.
    uint32_t starts[] = {40000 + kSpt, 70000, 90001};
    for (int n = 0; n < 3; ++n) {
        EXTENT l;
        l.id = 100 + n + 1;
        l.first = starts[n];
        l.last = starts[n] + 10000;
        l.type = n == 1 ? 0x07 : 0x06;
        l.flags = kExtentLogical;
        l.parent = ext;
        layout.insertCopy(&ext->children, l);
    }
    EXPECT_TRUE(layout.save(disk::DiskHandle(disks_, 0)).ok());
    detach();
    // Sizes follow from inclusive ends: 150000 - 40000 + 1 = 110001, and 10001 for each logical.
    std::vector<Part> expected = {{1, 2016, 30000, 0x0C}, {3, 40000, 110001, 0x0F}, {5, 40063, 10001, 0x06},
                                  {6, 70000, 10001, 0x07}, {7, 90001, 10001, 0x06}};
    EXPECT_EQ(sfdisk_parts(image_), expected);
}

}  // namespace
