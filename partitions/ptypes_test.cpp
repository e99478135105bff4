/*
 * Checks the type code tables, the partition labels and the list sources built on them. The
 * partition tests build small layouts in memory with insertCopy, then compare the count, the first
 * index and the item texts with what display order should give. The short list test feeds
 * environment values and compares the parsed pairs. No disk is read.
 */
#include "partitions/ptypes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "config/catalog.h"
#include "partitions/extent.h"

namespace {

using namespace partitions;

// The buffer is longer than the texts asked for here, so getText ends them with a NUL; the 'x'
// filling makes sure that the NUL comes from getText and not from the buffer.
std::string text_of(PartitionFSC& s, int i) {
    char buf[64];
    std::memset(buf, 'x', sizeof buf);
    s.getText(buf, i, sizeof buf);
    return buf;
}

TEST(TypeNames, TableAsWritten) {
    EXPECT_EQ(kTypeNameCount, 66);
    // The null cases are gaps in the table, plus 0x105, which would match 0x05 if only the low
    // byte were compared.
    struct Case {
        int32_t code;
        const char* name;
    } cases[] = {
        {0x00, "empty"}, {0x05, "EXTENDED"}, {0x0F, "EXTENDEDx"}, {0x3C, "Partititon Magic"},
        {0x07, "HPFS, NTFS"}, {0xE5, "Varek PLUG"}, {0xFE, "LANstep"}, {0x0D, nullptr},
        {0x12, nullptr}, {0xFF, nullptr}, {0x105, nullptr},
    };
    for (const Case& c : cases) {
        const char* n = type_name(c.code);
        if (!c.name) EXPECT_EQ(n, nullptr) << c.code;
        else EXPECT_STREQ(n, c.name) << c.code;
    }
}

TEST(TypeNames, CodeSets) {
    for (int c = 0; c < 256; ++c) {
        EXPECT_EQ(is_extended_type(c), c == 0x05 || c == 0x0F) << c;
        EXPECT_EQ(is_movable_type(c), c != 0) << c;
        // Ties the byte table to the two predicates over the full byte range, so a code changed in
        // only one of them fails here.
        EXPECT_EQ(is_formattable_type(c), is_fat16_format_type(c) || is_fat32_format_type(c)) << c;
    }
    EXPECT_FALSE(is_fat16_format_type(0x04));
    EXPECT_TRUE(is_fat16_format_type(0x16));
    EXPECT_TRUE(is_fat32_format_type(0x1C));
    EXPECT_EQ(formattableTypes[2], 0x0E);
}

TEST(PartitionFSC, Texts) {
    PartitionFSC s;
    EXPECT_EQ(s.count(), 256);
    EXPECT_EQ(text_of(s, 0x0B), "#0B: FAT32");
    EXPECT_EQ(text_of(s, 0xE5), "#E5: Varek PLUG");
    EXPECT_EQ(text_of(s, 0x0D), "#0D");
    EXPECT_EQ(text_of(s, 0x00), "#00: empty");
    EXPECT_EQ(text_of(s, 256), "");
    EXPECT_EQ(text_of(s, -1), "");
    char four[4];
    s.getText(four, 0x0B, 4);  // fills the buffer, no terminator
    EXPECT_EQ(std::string(four, 4), "#0B:");
}

TEST(PartitionNames, CharactersAndSources) {
    char label[8];
    struct Case {
        int32_t id;
        bool logical;
        const char* text;
    } cases[] = {{0, false, "0"}, {900, false, "9"}, {1000, false, "A"}, {3500, false, "Z"},
                 {1, true, "0.d"}, {102, true, "1.e"}, {3523, true, "Z.z"}};
    // Id 3523 is unit 35 and logical number 23: 'A' + 25 is 'Z' and 0x63 + 23 is 'z'.
    for (const Case& c : cases) {
        partition_label(c.id, c.logical, label);
        EXPECT_STREQ(label, c.text);
    }

    EXTENT_CONFIG layout;
    // Built over an empty layout and kept through the inserts below, so the later count of 3 shows
    // that nothing is cached from construction.
    PartitionNames all(&layout);
    EXPECT_EQ(all.count(), 0);
    EXTENT e;
    e.id = 0;
    e.type = 0x06;
    layout.insertCopy(&layout.units, e);
    e.id = 100;
    e.type = 0x05;
    e.flags = kExtentExtended;
    // The pointer to the stored copy is needed, not the local e: the logical partitions are hung
    // on its children below.
    EXTENT* ext = layout.insertCopy(&layout.units, e);
    EXTENT empty = e;
    empty.id = 200;
    EXTENT* emptyExt = layout.insertCopy(&layout.units, empty);
    EXPECT_EQ(all.count(), 3) << "recounted at each request";
    PartitionNames none(&layout, emptyExt);
    // Id 201 does not exist, so an extended partition without logical ones gives an empty list.
    EXPECT_EQ(none.count(), 0);
    for (int n = 1; n <= 2; ++n) {
        EXTENT l;
        l.id = 100 + n;
        l.type = n == 1 ? 0x83 : 0x0D;
        l.flags = kExtentLogical;
        l.parent = ext;
        layout.insertCopy(&ext->children, l);
    }
    PartitionNames logical(&layout, ext);
    EXPECT_EQ(logical.count(), 2);
    // Display order is now 0, 100, 101, 102, 200, which puts the first logical partition, 101, at
    // index 2.
    EXPECT_EQ(logical.firstIndex(), 2);
    char buf[64];
    logical.getText(buf, 0, sizeof buf);
    EXPECT_STREQ(buf, "1.d: Linux");
    logical.getText(buf, 1, sizeof buf);
    EXPECT_STREQ(buf, "1.e: #0D");
    logical.getText(buf, 2, sizeof buf);
    EXPECT_STREQ(buf, "");
    PartitionNames one(&layout, layout.units);
    EXPECT_EQ(one.count(), 1);
    one.getText(buf, 0, sizeof buf);
    EXPECT_STREQ(buf, "0: FAT16");
    // Index 4 is id 200, behind the two logical partitions of unit 1. Its type 0x05 came with the
    // copy of e.
    all.getText(buf, 4, sizeof buf);
    EXPECT_STREQ(buf, "2: EXTENDED");
}

TEST(PartitionNames, FullChainStopsBeforeTheNextUnit) {
    EXTENT_CONFIG layout;
    EXTENT e;
    e.id = 0;
    e.type = 0x0F;
    e.flags = kExtentExtended;
    EXTENT* ext = layout.insertCopy(&layout.units, e);
    EXTENT next;
    next.id = 100;
    next.type = 0x83;
    layout.insertCopy(&layout.units, next);
    // Fills each logical number, so no gap in the ids ends the count; only the kMaxLogical limit
    // keeps id 100 out.
    for (int n = 1; n <= kMaxLogical; ++n) {
        EXTENT l;
        l.id = n;
        l.type = 0x06;
        l.flags = kExtentLogical;
        l.parent = ext;
        layout.insertCopy(&ext->children, l);
    }
    PartitionNames logical(&layout, ext);
    EXPECT_EQ(logical.count(), kMaxLogical);
    char buf[64];
    logical.getText(buf, kMaxLogical - 1, sizeof buf);
    // A logical label has a point in second place, where a plain unit text such as "1: Linux" has
    // a colon.
    EXPECT_EQ(buf[1], '.') << buf;
    logical.getText(buf, kMaxLogical, sizeof buf);
    EXPECT_STREQ(buf, "") << "unit 1 is no logical partition of unit 0";
}

TEST(ShortTypeList, PairsRunAcrossKeys) {
    struct Case {
        const char* fsc0;
        const char* fsc1;
        const char* fsc3;
        std::string names;
        std::vector<int32_t> codes;
    } cases[] = {
        {"BIGDOS 6", "FAT32 b", nullptr, "BIGDOS,FAT32,", {0x06, 0x0B}},
        {"BIGDOS 6 FAT16", "0E EXT 5", nullptr, "BIGDOS,FAT16,EXT,", {0x06, 0x0E, 0x05}},
        {"A 1\tB", nullptr, "2 C", "A,B,", {0x01, 0x02}},  // odd count: last token dropped
        {nullptr, nullptr, nullptr, "", {}},
    };
    // FSC2 is set in no case, so the third one also shows that a missing key does not hide FSC3:
    // the tokens A 1 B 2 C make two pairs and C is left over.
    for (const Case& c : cases) {
        Environment fsc;
        if (c.fsc0) fsc.set(String("FSC0"), String(c.fsc0));
        if (c.fsc1) fsc.set(String("FSC1"), String(c.fsc1));
        if (c.fsc3) fsc.set(String("FSC3"), String(c.fsc3));
        ShortTypeList list;
        ASSERT_TRUE(loadShortTypeList(fsc, &list));
        std::string names;
        for (int i = 0; i < list.names.count(); ++i) names += std::string(list.names.at(i).text()) + ",";
        EXPECT_EQ(names, c.names);
        // Must stop the test on a mismatch, because the loop after it indexes both arrays by
        // list.count.
        ASSERT_EQ(list.count, int32_t(c.codes.size()));
        for (int i = 0; i < list.count; ++i) EXPECT_EQ(list.codes[i], c.codes[size_t(i)]) << c.names;
    }
}

}  // namespace
