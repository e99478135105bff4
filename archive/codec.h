#pragma once
// Method 1 (LZSS) and method 2 (LZSS with adaptive arithmetic coding) streams.
// Shared with the 16-bit launcher: nothing beyond <stdint.h>/<stddef.h>, no exceptions,
// and the decoders never allocate. They are templates over a byte source and a byte sink
// so that the launcher can decode straight into far memory.
// All working storage is module-wide: one codec call at a time.
#include <stddef.h>
#include <stdint.h>

namespace codec {

constexpr int kRing = 4096;  // window
constexpr int kNil = kRing;  // empty tree link
constexpr int kThreshold = 2;  // matches this short are sent as literals
constexpr int kLzssMax = 18;
constexpr int kLzariMax = 60;
constexpr int kChars = 256 - kThreshold + kLzariMax;  // 314 characters of method 2

constexpr uint32_t kQ1 = 0x8000, kQ2 = 0x10000, kQ3 = 0x18000, kQ4 = 0x20000;
constexpr uint32_t kMaxCum = kQ1 - 1;

// Bytes from memory; get() gives -1 at the end.
struct MemReader {
    const uint8_t* data;
    uint32_t size;
    uint32_t pos;
    int get() { return pos < size ? data[pos++] : -1; }
};

// Bytes into memory; a write once `bound` bytes are in is refused.
struct MemWriter {
    uint8_t* data;
    uint32_t bound;
    uint32_t count;
    bool put(uint8_t b) {
        if (count >= bound) return false;
        data[count++] = b;
        return true;
    }
};

// Adaptive symbol model of method 2 plus the fixed table of match positions.
// Symbols 1 to 314 are kept in order of falling frequency. The classic model's cum[s], the
// sum of the frequencies above s, is total - (freq[1] + ... + freq[s]); those prefix sums
// come from a binary indexed tree, and the first symbol of a frequency from a table, so
// coding a symbol and updating the model take logarithmic time instead of a scan over the
// symbols.
constexpr int kFirstKnown = 1024;  // frequencies whose first symbol is looked up in a table

struct LzariModel {
    uint16_t freq[kChars + 1];  // freq[0] stays 0
    uint16_t tree[kChars + 1];  // binary indexed tree over freq[1..314]
    uint16_t total;             // the classic cum[0]
    // first[f]: the lowest symbol whose frequency is f, for the frequencies f below
    // kFirstKnown that some symbol has (the others are stale). Higher ones are searched.
    uint16_t first[kFirstKnown];
    int16_t sym_to_char[kChars + 1];
    int16_t char_to_sym[kChars];
    uint16_t pcum[kRing + 1];
    void start();
    void update(int sym);
    void rebuild();
    // freq[1] + ... + freq[s].
    uint32_t prefix(int s) const {
        uint32_t sum = 0;
        for (; s > 0; s &= s - 1) sum += tree[s];
        return sum;
    }
    // The symbol s with cum[s] <= x < cum[s - 1] (1 when x >= cum[0]), and cum[s - 1].
    int find(uint32_t x, uint32_t* above) const {
        if (x >= total) {
            *above = total;
            return 1;
        }
        uint32_t want = total - x;  // the first s whose prefix reaches it
        int pos = 0;
        uint32_t sum = 0;
        for (int step = 256; step > 0; step >>= 1) {
            int next = pos + step;
            if (next <= kChars && sum + tree[next] < want) {
                pos = next;
                sum += tree[next];
            }
        }
        *above = total - sum;
        return pos + 1;
    }
};

// What a decoder works in: the ring buffer with the mirror behind it, long enough for
// either method, and method 2's model. About 15 KB, more than the 16-bit launcher's stack
// can spare: a decode borrows one from sys::alloc for its run.
struct DecodeWork {
    uint8_t ring[kRing + kLzariMax - 1];
    LzariModel model;
};

namespace detail {
void reset_ring(DecodeWork& work, int spaces);
}  // namespace detail

// Worst case of a method-1 stream: every byte a literal, plus one flag byte per eight.
inline uint32_t lzss_bound(uint32_t length) { return length + (length + 7) / 8; }

// Method-1 decoder: stops at the end of the input or when the sink refuses a byte.
// Gives the number of bytes the sink took.
template <class Source, class Sink>
uint32_t lzss_decode_stream(Source& in, Sink& out, DecodeWork& work) {
    uint8_t* ring = work.ring;
    detail::reset_ring(work, kRing - kLzssMax);
    unsigned r = kRing - kLzssMax;
    unsigned flags = 0;
    uint32_t n = 0;
    for (;;) {
        if (((flags >>= 1) & 256) == 0) {
            int c = in.get();
            if (c < 0) break;
            flags = unsigned(c) | 0xFF00u;
        }
        if (flags & 1) {
            int c = in.get();
            if (c < 0) break;
            if (!out.put(uint8_t(c))) break;
            ++n;
            ring[r] = uint8_t(c);
            r = (r + 1) & (kRing - 1);
        } else {
            int b0 = in.get();
            if (b0 < 0) break;
            int b1 = in.get();
            if (b1 < 0) break;
            unsigned p = unsigned(b0) | ((unsigned(b1) & 0xF0u) << 4);
            unsigned len = (unsigned(b1) & 0x0Fu) + kThreshold + 1;
            for (unsigned k = 0; k < len; ++k) {
                uint8_t c = ring[(p + k) & (kRing - 1)];
                if (!out.put(c)) return n;
                ++n;
                ring[r] = c;
                r = (r + 1) & (kRing - 1);
            }
        }
    }
    return n;
}

namespace detail {

template <class Source>
struct AriDecoder {
    Source& in;
    uint32_t low = 0, high = kQ4, value = 0;
    uint32_t acc = 0;  // the next bits of the code from bit 31 down
    int have = 0;      // how many

    explicit AriDecoder(Source& s) : in(s) {}

    // The next n (1 to 17) bits of the code; past the end of the input every bit is 1.
    uint32_t bits(int n) {
        while (have <= 24) {
            int c = in.get();
            acc |= uint32_t(c < 0 ? 0xFF : c) << (24 - have);
            have += 8;
        }
        uint32_t r = acc >> (32 - n);
        acc <<= n;
        have -= n;
        return r;
    }

    void start() { value = bits(17); }

    // The interval [low, high) shrinks to the symbol's part; then the bits it has settled
    // leave it. The classic coder does that one bit a turn: while low and high - 1 agree
    // in their top bit, that bit goes; then, while low is 01... and high - 1 is 10..., the
    // bit below the top goes. Each kind is counted here and done in one step.
    void narrow(uint32_t range, uint32_t top, uint32_t bottom, uint32_t total) {
        uint32_t h = low + range * top / total - 1;
        low += range * bottom / total;
        uint32_t diff = low ^ h;
        int k = diff ? __builtin_clz(diff) - 15 : 17;
        if (k > 0) {
            uint32_t ones = (1u << k) - 1;
            low = (low << k) & (kQ4 - 1);
            h = ((h << k) | ones) & (kQ4 - 1);
            value = ((value << k) | bits(k)) & (kQ4 - 1);
        }
        uint32_t kept = ~(low & ~h) & 0xFFFFu;  // zero where low has 1 and h has 0
        int m = kept ? __builtin_clz(kept) - 16 : 16;
        if (m > 0) {
            uint32_t ones = (1u << m) - 1;
            low = (low & kQ2) | ((low << m) & (kQ2 - 1));
            h = (h & kQ2) | (((h << m) | ones) & (kQ2 - 1));
            value = (value & kQ2) | (((value << m) | bits(m)) & (kQ2 - 1));
        }
        high = h + 1;
    }

    int character(LzariModel& m) {
        uint32_t range = high - low;
        uint32_t x = ((value - low + 1) * m.total - 1) / range;
        uint32_t above;
        int sym = m.find(x, &above);
        narrow(range, above, above - m.freq[sym], m.total);
        int ch = m.sym_to_char[sym];
        m.update(sym);
        return ch;
    }

    int position(const LzariModel& m) {
        uint32_t range = high - low;
        uint32_t x = ((value - low + 1) * m.pcum[0] - 1) / range;
        int lo = 1, hi = kRing;
        while (lo < hi) {
            int mid = (lo + hi) / 2;
            if (m.pcum[mid] > x) lo = mid + 1;
            else hi = mid;
        }
        int d = lo - 1;
        narrow(range, m.pcum[d], m.pcum[d + 1], m.pcum[0]);
        return d;
    }
};

}  // namespace detail

// A method-2 stream starts with the unpacked size in four bytes, most significant first.
constexpr int kLzariSizeBytes = 4;

// Method-2 decoder: reads the size header, then decodes until that many bytes were
// produced or the sink refuses a byte. A damaged stream only gives wrong bytes.
template <class Source, class Sink>
uint32_t lzari_decode_stream(Source& in, Sink& out, DecodeWork& work) {
    uint32_t size = 0;
    for (int i = 0; i < kLzariSizeBytes; ++i) {
        int c = in.get();
        if (c < 0) return 0;
        size = (size << 8) | uint32_t(c);
    }
    if (size == 0) return 0;
    detail::AriDecoder<Source> ari(in);
    ari.start();
    LzariModel& m = work.model;
    m.start();
    uint8_t* ring = work.ring;
    detail::reset_ring(work, kRing - kLzariMax);
    unsigned r = kRing - kLzariMax;
    uint32_t count = 0;
    while (count < size) {
        int c = ari.character(m);
        if (c < 256) {
            if (!out.put(uint8_t(c))) break;
            ring[r] = uint8_t(c);
            r = (r + 1) & (kRing - 1);
            ++count;
        } else {
            unsigned from = (r - unsigned(ari.position(m)) - 1) & (kRing - 1);
            int len = c - (255 - kThreshold);
            for (int k = 0; k < len; ++k) {
                uint8_t b = ring[(from + unsigned(k)) & (kRing - 1)];
                if (!out.put(b)) return count;
                ring[r] = b;
                r = (r + 1) & (kRing - 1);
                ++count;
            }
        }
    }
    return count;
}

}  // namespace codec

// Compressors. They write at most `capacity` bytes to `dst` and give the number written,
// -1 when the stream would not fit, or -2 when their working storage can't be allocated.
// With a `lead`, they also give up (-1) as soon as the stream runs more than `lead` bytes
// ahead of the input read so far: input that doesn't shrink is found out early.
int32_t lzss_encode(uint8_t* dst, const uint8_t* src, uint32_t length, uint32_t capacity, uint32_t lead = 0);
// The result includes the 4-byte size header.
int32_t lzari_encode(uint8_t* dst, const uint8_t* src, uint32_t length, uint32_t capacity, uint32_t lead = 0);

// Memory-to-memory decoders: at most `bound` bytes are written to `dst`; the result is
// the number written (0 when no memory for the work area was left).
uint32_t lzss_decode(const uint8_t* src, uint8_t* dst, uint32_t src_length, uint32_t bound);
uint32_t lzari_decode(const uint8_t* src, uint8_t* dst, uint32_t src_length, uint32_t bound);
// The same in a work area of the caller's, for callers that must tell a lack of memory
// from a short stream.
uint32_t lzss_decode(const uint8_t* src, uint8_t* dst, uint32_t src_length, uint32_t bound, codec::DecodeWork& work);
uint32_t lzari_decode(const uint8_t* src, uint8_t* dst, uint32_t src_length, uint32_t bound, codec::DecodeWork& work);
