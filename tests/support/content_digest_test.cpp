// The digest the tests pin whole disk images with: equal for equal bytes whether they are
// written or holes, different for any other byte.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/scratch.h"

namespace {

using test_support::Bytes;

TEST(ContentDigest, SameBytesSameDigestAnyOtherByteAnother) {
    test_support::ScratchDir dir{"digest"};
    ASSERT_TRUE(dir.ok());
    constexpr uint64_t kSize = uint64_t(8) << 20;
    const std::string sparse = dir.file("sparse.img"), dense = dir.file("dense.img");
    ASSERT_TRUE(test_support::make_sparse(sparse, kSize));
    ASSERT_TRUE(test_support::write_file(dense, Bytes(kSize, 0)));
    const std::string empty = test_support::content_digest(sparse);
    // A file that cannot be read gives an empty string, so the length check keeps two failures
    // from passing as equal digests.
    ASSERT_EQ(empty.size(), 64u);
    EXPECT_EQ(test_support::content_digest(dense), empty) << "zeros written count as a hole";

    // The cases are the first byte, the end of the first sector, the start of the second 4096-byte
    // block, the image's last byte, and an unaligned 9 between zeros, where only the byte at 3 MiB
    // + 18 changes.
    const struct {
        uint64_t offset;
        Bytes bytes;
    } cases[] = {{0, {0x55}}, {511, {1}}, {4096, {1}}, {kSize - 1, {0xAA}}, {(3u << 20) + 17, {0, 9, 0}}};
    for (const auto& c : cases) {
        // Shrinking to nothing first drops the previous case's bytes, so the regrown file is one
        // hole again.
        ASSERT_TRUE(test_support::make_sparse(sparse, 0));
        ASSERT_TRUE(test_support::make_sparse(sparse, kSize));
        ASSERT_TRUE(test_support::write_file(dense, Bytes(kSize, 0)));
        ASSERT_TRUE(test_support::patch_file(sparse, c.offset, c.bytes));
        ASSERT_TRUE(test_support::patch_file(dense, c.offset, c.bytes));
        const std::string d = test_support::content_digest(sparse);
        EXPECT_NE(d, empty) << c.offset;
        EXPECT_EQ(test_support::content_digest(dense), d) << c.offset;
        // The same byte one block further is another image.
        ASSERT_TRUE(test_support::patch_file(dense, c.offset, Bytes(c.bytes.size(), 0)));
        // The modulo keeps the last case inside the image: kSize - 1 moves to offset 4095.
        ASSERT_TRUE(test_support::patch_file(dense, (c.offset + 4096) % kSize, c.bytes));
        EXPECT_NE(test_support::content_digest(dense), d) << c.offset;
    }
    // No digest of real content can be mistaken for this, being 64 characters long.
    EXPECT_EQ(test_support::content_digest(dir.file("missing")), "");
}

}  // namespace
