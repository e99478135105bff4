#pragma once
// First-fit heap over one contiguous arena: sys::alloc of the 16-bit launcher, which has
// only the memory between its BSS and its stack. Freestanding, so the host tests run the
// very same code.
#include <stddef.h>
#include <stdint.h>

class FirstFitHeap {
public:
    // Block header: the block's size in bytes, header included, with bit 0 set while the
    // block is in use. Sizes are multiples of 4, so bit 0 is free for the flag.
    static constexpr uint32_t kHeader = 4;
    static constexpr uint32_t kAlign = 4;
    static constexpr uint32_t kUsed = 1;

    // The arena [base, base + size); too small an arena leaves a heap that gives nothing.
    void init(void* base, uint32_t size) {
        uintptr_t b = (reinterpret_cast<uintptr_t>(base) + kAlign - 1) & ~uintptr_t(kAlign - 1);
        uint32_t lost = uint32_t(b - reinterpret_cast<uintptr_t>(base));
        base_ = reinterpret_cast<uint8_t*>(b);
        size_ = size > lost ? (size - lost) & ~(kAlign - 1) : 0;
        if (size_ < 2 * kHeader) size_ = 0;
        if (size_) word(base_) = size_;
    }

    // nullptr when no free block is large enough. A request of 0 bytes still gets a block,
    // as the host's malloc gives one.
    void* alloc(size_t bytes) {
        if (size_ == 0 || bytes > size_ - kHeader) return nullptr;
        uint32_t need = (uint32_t(bytes) + kHeader + kAlign - 1) & ~(kAlign - 1);
        if (need < 2 * kHeader) need = 2 * kHeader;
        for (uint8_t* p = base_; p < base_ + size_; p += size_of(p)) {
            if (word(p) & kUsed) continue;
            // Join the free blocks that follow, so that freed neighbours serve big requests.
            uint8_t* q = p + word(p);
            while (q < base_ + size_ && !(word(q) & kUsed)) {
                word(p) += word(q);
                q = p + word(p);
            }
            uint32_t have = word(p);
            if (have < need) continue;
            if (have - need >= 2 * kHeader) {
                word(p + need) = have - need;
                have = need;
            }
            word(p) = have | kUsed;
            return p + kHeader;
        }
        return nullptr;
    }

    // nullptr, and pointers this heap did not hand out or already took back, are ignored.
    void release(void* ptr) {
        if (!ptr || size_ == 0) return;
        // Compared as numbers: a foreign pointer may belong to no object near the arena.
        uintptr_t at = reinterpret_cast<uintptr_t>(ptr), start = reinterpret_cast<uintptr_t>(base_);
        if (at < start + kHeader || at - start >= size_) return;
        uint8_t* target = base_ + (at - start - kHeader);
        for (uint8_t* p = base_; p < base_ + size_; p += size_of(p)) {
            if (p == target) {
                word(p) &= ~kUsed;
                return;
            }
            if (p > target) return;
        }
    }

    // Bytes in free blocks (headers included); for tests and diagnostics.
    uint32_t free_bytes() const {
        uint32_t n = 0;
        for (uint8_t* p = base_; p < base_ + size_; p += size_of(p))
            if (!(word(p) & kUsed)) n += word(p);
        return n;
    }
    uint32_t arena_size() const { return size_; }

private:
    static uint32_t& word(uint8_t* p) { return *reinterpret_cast<uint32_t*>(p); }
    static uint32_t size_of(uint8_t* p) { return word(p) & ~kUsed; }

    uint8_t* base_ = nullptr;
    uint32_t size_ = 0;
};
