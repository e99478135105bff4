/*
 * Checks where planning and creation put a partition on a small disk that exists only in memory,
 * and how deletion and description treat the layout. Each test sets up extents by hand through the
 * fixture, calls the function under test and compares sectors, ids and slots with values worked
 * out from the geometry. Where logical partitions are created, checkSave then confirms that their
 * chain can still be written.
 */
#include "partitions/create.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using namespace partitions;

// A cylinder is 16 x 63 = 1008 sectors, just under half a megabyte at 512 bytes a sector. One
// megabyte (2048 sectors) is thus 2.03 cylinders, which is why the cases below expect two for it.
constexpr uint32_t H = 16, S = 63, C = 200, CYL = H * S;

class Creation : public ::testing::Test {
protected:
    void SetUp() override {
        std::memset(&disk_, 0, sizeof disk_);
        disk_.cylinders = C;
        disk_.heads = H;
        disk_.sectorsPerTrack = S;
        disk_.totalSectorsLow = C * CYL;
        layout_.disk = &disk_;
    }
    // The layout points at disk_, a member of the fixture, so the pointer is taken back before the
    // members are destroyed.
    void TearDown() override { layout_.disk = nullptr; }
    // Inserts directly, without the checks of create_partition, so a test can build any starting
    // layout. Types 5 and 0x0F need the extended flag set by hand here.
    EXTENT* unit(int32_t id, uint32_t first, uint32_t last, int32_t type) {
        EXTENT e;
        e.id = id;
        e.first = first;
        e.last = last;
        e.type = type;
        if (type == 5 || type == 0x0F) e.flags = kExtentExtended;
        return layout_.insertCopy(&layout_.units, e);
    }
    // The id given first is provisional: renumberChildren then sets it from the place in the
    // chain, so a later insertion or deletion can change it again.
    EXTENT* logical(EXTENT* ext, uint32_t first, uint32_t last) {
        EXTENT e;
        e.id = ext->id + 1;
        e.first = first;
        e.last = last;
        e.type = 6;
        e.flags = kExtentLogical;
        e.parent = ext;
        EXTENT* l = layout_.insertCopy(&ext->children, e);
        layout_.renumberChildren(ext);
        return l;
    }
    disk::DiskInfo disk_;
    EXTENT_CONFIG layout_;
};

// The free area in each case is ten cylinders, 10080 sectors. 50% is 5040 sectors, exactly five
// cylinders; 1% is about 101 sectors and is raised to one whole cylinder.
TEST_F(Creation, SizesAndPlaces) {
    struct Case {
        const char* what;
        int32_t cylinder;
        const char* size;
        int position;
        uint32_t first, last;
    } cases[] = {
        {"100% from cylinder 0 starts at 2 x S", 0, "100%", kPlaceTop, 2 * S, 10 * CYL - 1},
        {"50% of 10 cylinders", 12, "50%", kPlaceTop, 10 * CYL, 15 * CYL - 1},
        {"1% of 10 cylinders is one cylinder", 12, "1%", kPlaceTop, 10 * CYL, 11 * CYL - 1},
        {"0% counts as 1%", 12, "0%", kPlaceTop, 10 * CYL, 11 * CYL - 1},
        {"250% is the whole area", 12, "250%", kPlaceTop, 10 * CYL, 20 * CYL - 1},
        {"megabytes beyond the area", 12, "9999", kPlaceTop, 10 * CYL, 20 * CYL - 1},
        {"1 MB at the bottom: two cylinders", 12, "1", kPlaceBottom, 18 * CYL, 20 * CYL - 1},
        {"no number: one cylinder", 12, "", kPlaceTop, 10 * CYL, 11 * CYL - 1},
        {"letters: one cylinder", 12, "abc", kPlaceBottom, 19 * CYL, 20 * CYL - 1},
        {"a lone per cent sign: 1%", 12, "%", kPlaceTop, 10 * CYL, 11 * CYL - 1},
        {"bottom of the area at cylinder 0", 3, "100%", kPlaceBottom, 2 * S, 10 * CYL - 1},
        {"0.5 MB rounds to one cylinder", 15, "0.5", kPlaceTop, 10 * CYL, 11 * CYL - 1},
    };
    for (const Case& c : cases) {
        // Cylinders 20 on are taken; the free area is 0-9 or 10-19.
        layout_.clear();
        unit(100, 20 * CYL, C * CYL - 1, 0x83);
        // Unit 200 fills whichever half of the first twenty cylinders the case does not aim at,
        // leaving a single gap around c.cylinder.
        if (c.cylinder >= 10) unit(200, 0, 10 * CYL - 1, 0x06);
        else unit(200, 10 * CYL, 20 * CYL - 1, 0x06);
        EXTENT e;
        ASSERT_TRUE(plan_partition(layout_, c.cylinder, nullptr, c.size, c.position, 0x0B, &e).ok()) << c.what;
        EXPECT_EQ(e.first, c.first) << c.what;
        EXPECT_EQ(e.last, c.last) << c.what;
        EXPECT_EQ(e.type, 0x0B);
    }
}

// With an extended partition from sector 20160, the first logical one starts at 20160 + 63 =
// 20223. The odd start shows that the track is counted from the extended partition's own first
// sector, not from a cylinder boundary: 20660 + 63 = 20723.
TEST_F(Creation, LogicalPartitionsStayInsideTheirExtendedPartition) {
    struct Case {
        const char* what;
        uint32_t extFirst, extLast;
        int32_t cylinder;
        int position;
        uint32_t first, last;
    } cases[] = {
        {"cylinder boundary: one track in", 20 * CYL, 50 * CYL - 1, 25, kPlaceTop, 20 * CYL + S, 50 * CYL - 1},
        {"odd start: a track after the extended partition's first sector", 20 * CYL + 500, 40 * CYL + 100, 25,
         kPlaceTop, 20 * CYL + 500 + S, 40 * CYL + 100},
        {"odd end, at the bottom", 20 * CYL + 500, 40 * CYL + 100, 25, kPlaceBottom, 20 * CYL + 500 + S,
         40 * CYL + 100},
    };
    for (const Case& c : cases) {
        layout_.clear();
        EXTENT* ext = unit(0, c.extFirst, c.extLast, 0x05);
        EXTENT* made = nullptr;
        ASSERT_TRUE(create_partition(layout_, c.cylinder, ext, "100%", c.position, 0x06, &made).ok()) << c.what;
        EXPECT_EQ(made->first, c.first) << c.what;
        EXPECT_EQ(made->last, c.last) << c.what;
        EXPECT_EQ(made->id, 1);
        EXPECT_EQ(made->parent, ext);
        EXPECT_TRUE(made->isLogical());
        EXPECT_TRUE(layout_.checkSave(S, false).ok()) << c.what;
    }
}

TEST_F(Creation, NewLogicalPartitionLeavesTheNextOnesEbrFree) {
    // The next logical partition starts on a cylinder boundary: its EBR is the last track
    // of the cylinder before, which the new partition must not take.
    EXTENT* ext = unit(0, 20 * CYL, 50 * CYL - 1, 0x05);
    logical(ext, 30 * CYL, 40 * CYL - 1);
    EXTENT* made = nullptr;
    ASSERT_TRUE(create_partition(layout_, 22, ext, "100%", kPlaceTop, 0x83, &made).ok());
    EXPECT_EQ(made->first, 20 * CYL + S);
    // The next partition starts at 30240, so its EBR track is 30177 to 30239 and the new one must
    // end at 30176.
    EXPECT_EQ(made->last, 30 * CYL - S - 1);
    EXPECT_EQ(made->id, 1) << "renumbered to the front";
    EXPECT_EQ(layout_.findId(2)->first, 30 * CYL);
    EXPECT_TRUE(layout_.checkSave(S, false).ok());
    EXPECT_EQ(layout_.flags & EXTENT_CONFIG::kChanged, EXTENT_CONFIG::kChanged);
    // Behind the existing one, at the bottom of the rest.
    ASSERT_TRUE(create_partition(layout_, 45, ext, "1", kPlaceBottom, 0x83, &made).ok());
    // Ids follow the order on the disk: the partitions from cylinders 20 and 30 hold 1 and 2, so
    // one behind them gets 3.
    EXPECT_EQ(made->id, 3);
    EXPECT_EQ(made->last, 50 * CYL - 1);
    EXPECT_TRUE(layout_.checkSave(S, false).ok());
}

TEST_F(Creation, UnitsGetIdAndMbrSlotUntilNoneIsLeft) {
    unit(0, 10 * CYL, 11 * CYL - 1, 0x83)->mbrSlot = 0;
    EXTENT* made = nullptr;
    ASSERT_TRUE(create_partition(layout_, 50, nullptr, "1", kPlaceTop, 0x0C, &made).ok());
    EXPECT_EQ(made->id, 100);
    EXPECT_EQ(made->mbrSlot, 1);
    // Unit ids go in hundreds from 0 to 3500. With 0 and 100 in use, these 34 fillers take the
    // rest; they lie at sector 0, so cylinder 150 stays free and the refusal is due to the ids
    // alone.
    for (int32_t id = 200; id <= 3500; id += 100) unit(id, 0, 0, 0);
    EXPECT_TRUE(create_partition(layout_, 150, nullptr, "1", kPlaceTop, 0x0C, &made).is("Prtn.nounits"));
    // A failed creation also resets the caller's pointer, which still held the partition made
    // before.
    EXPECT_EQ(made, nullptr);
}

TEST_F(Creation, PlacesDescribed) {
    unit(0, 10 * CYL, 20 * CYL - 1, 0x0B);
    const config::Catalogues none{};
    PlaceInfo free0 = describe_place(none, layout_, 0, nullptr);
    EXPECT_EQ(free0.first, 0u);
    EXPECT_EQ(free0.last, 10 * CYL - 1);
    EXPECT_EQ(free0.begin.cylinder + free0.begin.head + free0.begin.sector, 0u);
    EXPECT_EQ(free0.end.cylinder, 9u);
    EXPECT_EQ(free0.end.head, H - 1);
    EXPECT_EQ(free0.end.sector, S - 1);
    EXPECT_EQ(free0.description[0], '\3');
    PlaceInfo p = describe_place(none, layout_, 12, layout_.units);
    EXPECT_EQ(p.first, 10 * CYL);
    EXPECT_EQ(p.begin.cylinder, 10u);
    EXPECT_EQ(p.end.cylinder, 19u);
    // Ten cylinders are 10080 sectors, or 4.92 MB, shown with one decimal.
    EXPECT_NE(std::string(p.description).find("0:    4.9MB, FSC=#0B"), std::string::npos) << p.description;
}

TEST_F(Creation, DeletingAnExtendedPartitionTakesItsLogicalPartitions) {
    EXTENT* ext = unit(0, 20 * CYL, 50 * CYL - 1, 0x05);
    logical(ext, 20 * CYL + S, 30 * CYL - 1);
    logical(ext, 31 * CYL, 40 * CYL - 1);
    unit(100, 60 * CYL, 70 * CYL - 1, 0x83);
    // The partition is looked up by id, because deleting 1 moves the former 2 into its place, as
    // the next check shows.
    delete_extent(layout_, layout_.findId(1));
    EXPECT_EQ(layout_.findId(1)->first, 31 * CYL) << "renumbered";
    delete_extent(layout_, ext);
    EXPECT_EQ(layout_.countExtents(), 1);
    EXPECT_EQ(layout_.units->id, 100);
}

}  // namespace
