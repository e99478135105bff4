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
struct LzariModel {
    uint16_t freq[kChars + 1];
    uint16_t cum[kChars + 1];
    int16_t sym_to_char[kChars + 1];
    int16_t char_to_sym[kChars];
    uint16_t pcum[kRing + 1];
    void start();
    void update(int sym);
};

namespace detail {
// Ring buffer with the mirror behind it, long enough for either method.
extern uint8_t ring[kRing + kLzariMax - 1];
extern LzariModel model;
void reset_ring(int spaces);
}  // namespace detail

// Worst case of a method-1 stream: every byte a literal, plus one flag byte per eight.
inline uint32_t lzss_bound(uint32_t length) { return length + (length + 7) / 8; }

// Method-1 decoder: stops at the end of the input or when the sink refuses a byte.
// Gives the number of bytes the sink took.
template <class Source, class Sink>
uint32_t lzss_decode_stream(Source& in, Sink& out) {
    uint8_t* ring = detail::ring;
    detail::reset_ring(kRing - kLzssMax);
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
    int buffer = 0;
    unsigned mask = 0;

    explicit AriDecoder(Source& s) : in(s) {}

    // Past the end of the input every bit is 1.
    unsigned bit() {
        if ((mask >>= 1) == 0) {
            buffer = in.get();
            mask = 128;
        }
        return buffer < 0 ? 1u : ((unsigned(buffer) & mask) != 0);
    }

    void start() {
        for (int i = 0; i < 17; ++i) value = 2 * value + bit();
    }

    void narrow(uint32_t range, uint32_t top, uint32_t bottom, uint32_t total) {
        high = low + range * top / total;
        low += range * bottom / total;
        for (;;) {
            if (low >= kQ2) {
                value -= kQ2;
                low -= kQ2;
                high -= kQ2;
            } else if (low >= kQ1 && high <= kQ3) {
                value -= kQ1;
                low -= kQ1;
                high -= kQ1;
            } else if (high > kQ2) {
                break;
            }
            low += low;
            high += high;
            value = 2 * value + bit();
        }
    }

    int character(LzariModel& m) {
        uint32_t range = high - low;
        uint32_t x = ((value - low + 1) * m.cum[0] - 1) / range;
        int lo = 1, hi = kChars;
        while (lo < hi) {
            int mid = (lo + hi) / 2;
            if (m.cum[mid] > x) lo = mid + 1;
            else hi = mid;
        }
        int sym = lo;
        narrow(range, m.cum[sym - 1], m.cum[sym], m.cum[0]);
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

// Method-2 decoder: reads the size header, then decodes until that many bytes were
// produced or the sink refuses a byte. A damaged stream only gives wrong bytes.
template <class Source, class Sink>
uint32_t lzari_decode_stream(Source& in, Sink& out) {
    uint32_t size = 0;
    for (int i = 0; i < 4; ++i) {
        int c = in.get();
        if (c < 0) return 0;
        size = (size << 8) | uint32_t(c);
    }
    if (size == 0) return 0;
    detail::AriDecoder<Source> ari(in);
    ari.start();
    LzariModel& m = detail::model;
    m.start();
    uint8_t* ring = detail::ring;
    detail::reset_ring(kRing - kLzariMax);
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
int32_t lzss_encode(uint8_t* dst, const uint8_t* src, uint32_t length, uint32_t capacity);
// The result includes the 4-byte size header.
int32_t lzari_encode(uint8_t* dst, const uint8_t* src, uint32_t length, uint32_t capacity);

// Memory-to-memory decoders: at most `bound` bytes are written to `dst`; the result is
// the number written.
uint32_t lzss_decode(const uint8_t* src, uint8_t* dst, uint32_t src_length, uint32_t bound);
uint32_t lzari_decode(const uint8_t* src, uint8_t* dst, uint32_t src_length, uint32_t bound);
