/*
 * Drives the map cursor and the cell lookup over a layout built in memory, with no image or
 * screen. The fixture lends its own disk record of 1000 cylinders to the layout, and the cursor
 * works on that layout. The tests move the cursor, mark units out, and then compare its position,
 * the extents' sectors and the characters in the cells. Steps within a test build on each other,
 * since scroll position and units carry over.
 */
#include "partitions/map_model.h"

#include <gtest/gtest.h>

#include <cstring>

#include "partitions/create.h"

namespace {

using namespace partitions;

// A cylinder is 16 * 63 = 1008 sectors.
constexpr uint32_t H = 16, S = 63, CYL = H * S;

class MapModel : public ::testing::Test {
protected:
    void SetUp() override {
        std::memset(&disk_, 0, sizeof disk_);
        disk_.cylinders = 1000;
        disk_.heads = H;
        disk_.sectorsPerTrack = S;
        disk_.totalSectorsLow = 1000 * CYL;
        layout_.disk = &disk_;
    }
    // disk_ is a plain member of the fixture, so the layout lets go of it before it is destroyed
    // itself.
    void TearDown() override { layout_.disk = nullptr; }
    disk::DiskInfo disk_;
    EXTENT_CONFIG layout_;
    MapCursor cursor_{&layout_, 64, 10};
};

// The page is 64 * 10 = 640 cells. For cylinder 999 a top of 320 shows only up to 959, so top
// becomes 384. The last step repeats that jump from the top of the map.
TEST_F(MapModel, CursorClampsAndScrollsByWholeRows) {
    struct Step {
        int32_t to;
        int32_t current, top;
        bool topChanged;
    } steps[] = {
        {-5, 0, 0, false},     {639, 639, 0, false}, {640, 640, 64, true},  {1000, 999, 384, true},
        {5, 5, 0, true},       {2000, 999, 384, true},
    };
    for (const Step& s : steps) {
        const MapCursor::Move m = cursor_.setCurrent(s.to);
        EXPECT_EQ(cursor_.current, s.current) << s.to;
        EXPECT_EQ(cursor_.top, s.top) << s.to;
        EXPECT_EQ(m.topChanged, s.topChanged) << s.to;
        EXPECT_EQ(cursor_.top % 64, 0);
    }
    // The scroll bar's maximum is the cylinder count: the cursor goes to the last one.
    cursor_.setCurrent(int32_t(disk_.cylinders));
    EXPECT_EQ(cursor_.current, 999);
    EXPECT_FALSE(cursor_.setCurrent(999).done) << "no move, no news";
    EXPECT_TRUE(cursor_.setCurrent(999, true).done);
    ++cursor_.lock;
    EXPECT_FALSE(cursor_.setCurrent(3).done) << "a raised lock ignores moves";
    --cursor_.lock;
}

TEST_F(MapModel, MarkingOutAUnit) {
    cursor_.setCurrent(0);
    ASSERT_TRUE(cursor_.startMarking(0x0B).ok());
    EXTENT* e = layout_.findId(0);
    ASSERT_NE(e, nullptr);
    // Cylinder 0 would start at sector 0; the unit is pushed to sector 126 and still ends with the
    // cylinder, at 1007.
    EXPECT_EQ(e->first, 2 * S) << "never over the MBR's two tracks";
    EXPECT_EQ(e->last, CYL - 1);
    EXPECT_EQ(e->mbrSlot, 0);
    cursor_.setCurrent(cursor_.current - 1);
    EXPECT_EQ(cursor_.current, 0) << "not before the mark start";
    cursor_.setCurrent(4);
    // The end follows the cursor to the last sector of cylinder 4, 5 * 1008 - 1 = 5039, while the
    // start stays.
    EXPECT_EQ(e->last, 5 * CYL - 1);
    EXPECT_TRUE(cursor_.endMarking().ok());
    EXPECT_EQ(map_cell(layout_, 4).ch, '0');
    EXPECT_EQ(map_cell(layout_, 4).attr, 0x3F);  // type 0x0B: 11 mod 4 = 3
    EXPECT_EQ(map_cell(layout_, 5).ch, 0xB0);

    // Esc: the unit goes again.
    cursor_.setCurrent(20);
    ASSERT_TRUE(cursor_.startMarking(0x83).ok());
    cursor_.setCurrent(30);
    cursor_.discardMarking();
    EXPECT_EQ(layout_.countExtents(), 1);
    EXPECT_EQ(map_cell(layout_, 25).ch, 0xB0);
}

TEST_F(MapModel, MarkingOverAnExtendedBootRecordIsRefused) {
    EXTENT ext;
    ext.id = 0;
    ext.type = 5;
    ext.flags = kExtentExtended;
    ext.first = 10 * CYL;
    ext.last = 40 * CYL - 1;
    // The children have to hang on the copy that the layout keeps, so x is used from here on and
    // not ext.
    EXTENT* x = layout_.insertCopy(&layout_.units, ext);
    EXTENT l;
    l.flags = kExtentLogical;
    l.parent = x;
    l.type = 6;
    for (uint32_t c : {10u, 20u}) {
        // Each logical partition starts one track into its cylinder, which leaves the track before
        // it for its EBR. They fill cylinders 10 to 14 and 20 to 24.
        l.first = c * CYL + S;
        l.last = (c + 5) * CYL - 1;
        layout_.insertCopy(&x->children, l);
    }
    layout_.renumberChildren(x);
    // A new unit from cylinder 17 to 20 covers the second logical partition's EBR.
    cursor_.setCurrent(17);
    ASSERT_TRUE(cursor_.startMarking(0x83).ok());
    // The unit now spans sectors 17136 to 21167, and cylinder 20 begins at 20160.
    cursor_.setCurrent(20);
    EXPECT_TRUE(cursor_.endMarking().is("Prtn.chain"));
    EXPECT_EQ(layout_.findId(100), nullptr) << "taken out again";
    EXPECT_TRUE(layout_.checkSave(S, false).ok());
    // The run targets of Ctrl+Left and Ctrl+Right.
    cursor_.setCurrent(12);
    // The run under the cursor is cylinders 10 to 14: the right target is the first cylinder after
    // it, the left one its start. From 10 itself the left target is the start of the free run
    // before.
    EXPECT_EQ(cursor_.runEndAfter(), 15);
    EXPECT_EQ(cursor_.runStartBefore(), 10);
    cursor_.setCurrent(10);
    EXPECT_EQ(cursor_.runStartBefore(), 0);
    // Cylinder 17 lies in the extended partition between its logical ones, so it shows the
    // extended partition's own character again once the refused unit is gone.
    EXPECT_EQ(map_cell(layout_, 17).ch, '-');
    EXPECT_EQ(map_cell(layout_, 12).ch, 'd');
    EXPECT_EQ(map_cell(layout_, 22).ch, 'e');
    EXPECT_EQ(map_cell(layout_, 5000).ch, ' ');
}

}  // namespace
