/*
 * Checks a first-fit heap that hands out pieces of an arena supplied by the caller. Small cases
 * pin down refusals, the joining of freed neighbours, tolerated bad releases and alignment, then a
 * long seeded run compares the heap with a list of live blocks. The fixture sets the heap up anew
 * for each of its tests, so free_bytes() back at 4096 is the sign that nothing was lost. That
 * figure includes the header, which is why the largest single request is 4096 less kHeader.
 */
#include "launcher/heap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace {

struct HeapTest : ::testing::Test {
    // Aligned so that init() has nothing to round off; the exact 4096 in the tests depends on it.
    alignas(4) uint8_t arena[4096];
    FirstFitHeap heap;
    void SetUp() override { heap.init(arena, sizeof arena); }
};

TEST_F(HeapTest, RefusesWhatDoesNotFitAndServesAgainOnceFreed) {
    EXPECT_EQ(heap.alloc(4096), nullptr);
    // Adding a header to this size would wrap round to a small number that seems to fit.
    EXPECT_EQ(heap.alloc(SIZE_MAX), nullptr);
    void* all = heap.alloc(4096 - FirstFitHeap::kHeader);
    ASSERT_NE(all, nullptr);
    // Even an empty block needs a header, and the arena is full.
    EXPECT_EQ(heap.alloc(0), nullptr);
    heap.release(all);
    EXPECT_EQ(heap.free_bytes(), 4096u);
    EXPECT_NE(heap.alloc(4096 - FirstFitHeap::kHeader), nullptr);
}

TEST_F(HeapTest, FreedNeighboursJoinForALargerRequest) {
    void* a = heap.alloc(1000);
    void* b = heap.alloc(1000);
    void* c = heap.alloc(1000);
    ASSERT_TRUE(a && b && c);
    heap.release(a);
    heap.release(b);
    // Only a and b together hold 2000 bytes below c.
    void* d = heap.alloc(2000);
    // The space behind c is under 1100 bytes, so only the joined block can serve this.
    EXPECT_EQ(d, a);
    EXPECT_LT(static_cast<uint8_t*>(d) + 2000, static_cast<uint8_t*>(c));
}

TEST_F(HeapTest, IgnoresNullForeignAndTwiceFreedPointers) {
    void* a = heap.alloc(100);
    uint32_t before = heap.free_bytes();
    int outside = 0;
    heap.release(nullptr);
    heap.release(&outside);
    heap.release(static_cast<uint8_t*>(a) + 8);  // inside a block, not its start
    EXPECT_EQ(heap.free_bytes(), before);
    heap.release(a);
    // Counting the block a second time would push the total past 4096.
    heap.release(a);
    EXPECT_EQ(heap.free_bytes(), 4096u);
}

TEST(Heap, ArenaTooSmallOrMisalignedStillBehaves) {
    alignas(4) uint8_t arena[64];
    FirstFitHeap h;
    h.init(arena, 6);
    EXPECT_EQ(h.alloc(0), nullptr);
    h.init(arena + 1, 63);  // rounded in to the alignment
    // Three bytes are skipped to reach a multiple of four: 63 - 3 = 60.
    EXPECT_EQ(h.arena_size(), 60u);
    void* p = h.alloc(1);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % FirstFitHeap::kAlign, 0u);
}

// Random allocations and releases against a record of what is live: blocks stay inside
// the arena, never overlap, keep their contents, and all memory comes back at the end.
TEST_F(HeapTest, RandomUseKeepsBlocksApartAndIntact) {
    struct Live {
        uint8_t* p;
        size_t n;
        uint8_t fill;
    };
    std::vector<Live> live;
    std::mt19937 rng(7);
    for (int step = 0; step < 20000; ++step) {
        // Two draws in three allocate, so the arena tends to fill up and refusals occur too.
        if (live.empty() || rng() % 3) {
            size_t n = rng() % 300;
            auto* p = static_cast<uint8_t*>(heap.alloc(n));
            if (!p) continue;
            ASSERT_GE(p, arena);
            ASSERT_LE(p + n, arena + sizeof arena);
            for (const Live& l : live) ASSERT_TRUE(p + n <= l.p || l.p + l.n <= p);
            uint8_t fill = uint8_t(rng());
            std::memset(p, fill, n);
            live.push_back({p, n, fill});
        } else {
            size_t i = rng() % live.size();
            // Checked just before release, so damage done by any step since the allocation shows
            // up here.
            for (size_t k = 0; k < live[i].n; ++k) ASSERT_EQ(live[i].p[k], live[i].fill);
            heap.release(live[i].p);
            live.erase(live.begin() + long(i));
        }
    }
    for (const Live& l : live) heap.release(l.p);
    EXPECT_EQ(heap.free_bytes(), 4096u);
    EXPECT_NE(heap.alloc(4096 - FirstFitHeap::kHeader), nullptr);
}

}  // namespace
