/*
 * Compresses bytes into the two stream formats and unpacks them from memory. Both compressors
 * share one walk over a ring window whose positions hang in binary search trees: inserting a
 * position leaves its longest match in the encoder state, and an emitter then turns that match or
 * a literal into output. Method 1 groups its items behind flag bytes, while method 2 sends them
 * through an adaptive model into an arithmetic coder. The decoder runs the same model code, so a
 * change to the order in which symbols are ranked or updated alters the format on both sides.
 */
#include "archive/codec.h"

#include "platform/sysio.h"

namespace codec {

namespace detail {

// Spaces in front, zeros behind: what a fresh process of the classic programs had.
void reset_ring(DecodeWork& work, int spaces) {
    // The compressors fill their window with the same spaces, so a match may point at them before
    // any input has been decoded.
    for (int i = 0; i < spaces; ++i) work.ring[i] = 0x20;
    for (int i = spaces; i < int(sizeof work.ring); ++i) work.ring[i] = 0;
}

}  // namespace detail

void LzariModel::start() {
    for (int sym = kChars; sym >= 1; --sym) {
        int ch = sym - 1;
        char_to_sym[ch] = int16_t(sym);
        sym_to_char[sym] = int16_t(ch);
        freq[sym] = 1;
    }
    // Serves as a sentinel: update() looks at freq[i - 1], and for symbol 1 that must never equal
    // f + 1.
    freq[0] = 0;
    sym_to_char[0] = 0;
    rebuild();
    pcum[kRing] = 0;
    // Nearer positions get wider parts and so shorter codes: the first has weight 10000 / 201 =
    // 49, the last 10000 / 4296 = 2. None is zero, so every position can be coded.
    for (int i = kRing; i >= 1; --i) pcum[i - 1] = uint16_t(pcum[i] + 10000 / (i + 200));
}

void LzariModel::rebuild() {
    unsigned sum = 0;
    // Runs downwards so that the lowest symbol of each frequency is written last and stays.
    for (int i = kChars; i >= 1; --i)
        if (freq[i] < kFirstKnown) first[freq[i]] = uint16_t(i);
    for (int i = 1; i <= kChars; ++i) {
        tree[i] = freq[i];
        sum += freq[i];
    }
    // Builds the tree in one pass: each node is complete when its turn comes and hands its sum to
    // its parent, 1 to 2, 2 to 4 and so on. This needs rising order.
    for (int i = 1; i <= kChars; ++i) {
        int up = i + (i & -i);
        if (up <= kChars) tree[up] = uint16_t(tree[up] + tree[i]);
    }
    total = uint16_t(sum);
}

void LzariModel::update(int sym) {
    if (total >= kMaxCum) {
        // Rounding up keeps every frequency at 1 or more (1 stays 1, 5 becomes 3) and keeps the
        // falling order. The limit holds total to 32767, which the 32-bit products in narrow()
        // depend on.
        for (int i = 1; i <= kChars; ++i) freq[i] = uint16_t((freq[i] + 1) >> 1);
        rebuild();
    }
    // The first symbol with this frequency: frequencies fall from symbol 1 on.
    uint16_t f = freq[sym];
    int i;
    if (f < kFirstKnown) {
        i = first[f];
    } else {
        // Symbol sym itself has frequency f, so the first one with it can't lie to its right.
        int lo = 1, hi = sym;
        while (lo < hi) {
            int mid = (lo + hi) / 2;
            if (freq[mid] > f) lo = mid + 1;
            else hi = mid;
        }
        i = lo;
    }
    // Raising the first symbol of a run keeps the order: with 5, 3, 3, 3 and symbol 4 coded, its
    // character trades places with symbol 2, giving 5, 4, 3, 3. The frequencies need no swap
    // because they are equal.
    if (i < sym) {
        int ch_i = sym_to_char[i], ch_sym = sym_to_char[sym];
        sym_to_char[i] = int16_t(ch_sym);
        sym_to_char[sym] = int16_t(ch_i);
        char_to_sym[ch_i] = int16_t(sym);
        char_to_sym[ch_sym] = int16_t(i);
    }
    // Symbol i leaves the symbols of frequency f for those of f + 1, whose first it is
    // unless its left neighbour already has f + 1.
    if (f < kFirstKnown && i < kChars && freq[i + 1] == f) first[f] = uint16_t(i + 1);
    ++freq[i];
    if (f + 1 < kFirstKnown && freq[i - 1] != f + 1) first[f + 1] = uint16_t(i);
    // Only the nodes whose span includes i change, so this takes at most nine steps.
    for (int k = i; k <= kChars; k += k & -k) ++tree[k];
    ++total;
}

namespace {

// Compressor state: text window and binary trees, one tree per first byte value.
// Allocated per call (about 30 KiB), never on the stack.
struct Encoder {
    // The tail repeats the start of the ring, so a string that begins near its end can be compared
    // without wrapping.
    uint8_t text[kRing + kLzariMax - 1];
    int16_t lson[kRing + 1];
    // Indexes above kRing are the 256 tree roots, one for each first byte; a root has only a right
    // link.
    int16_t rson[kRing + 257];
    // kNil here means the position is in no tree. The extra slot takes the writes made through an
    // empty child link.
    int16_t dad[kRing + 1];
    int match_position;
    int match_length;
    LzariModel model;
};

// Bounded output of the compressors: once full it only notes the overflow. With a lead
// it also counts as full once it is more than that many bytes ahead of the input read.
struct Out {
    uint8_t* data;
    uint32_t capacity;
    uint32_t count;
    bool over;
    uint32_t lead;  // 0: none
    void put(uint8_t b) {
        if (count < capacity) data[count++] = b;
        else over = true;
    }
    bool stop(uint32_t consumed) {
        // The first comparison keeps the unsigned difference from wrapping while the output is
        // behind the input.
        if (lead && count > consumed && count - consumed > lead) over = true;
        return over;
    }
};

Encoder* new_encoder() {
    Encoder* e = static_cast<Encoder*>(sys::alloc(sizeof(Encoder)));
    if (!e) return nullptr;
    uint8_t* p = reinterpret_cast<uint8_t*>(e);
    // With short input the comparisons run on into bytes not yet filled; zeros there make the
    // stream depend on the input alone.
    for (size_t i = 0; i < sizeof(Encoder); ++i) p[i] = 0;
    for (int i = kRing + 1; i <= kRing + 256; ++i) e->rson[i] = kNil;
    for (int i = 0; i < kRing; ++i) e->dad[i] = kNil;
    return e;
}

// Index of the first byte from 1 up where the strings differ, or F when bytes 1 to F - 1
// are equal.
template <int F>
inline int first_difference(const uint8_t* a, const uint8_t* b) {
    // Byte 0 needs no look, since the tree was chosen by it.
    int i = 1;
#if defined(__x86_64__)
    // Eight bytes at a time; the lowest differing byte of a little-endian word comes first.
    for (; i + 8 <= F; i += 8) {
        uint64_t x, y;
        __builtin_memcpy(&x, a + i, 8);
        __builtin_memcpy(&y, b + i, 8);
        // The count of trailing zero bits divided by 8 is the byte index: a lowest differing bit
        // 18 lies in byte 2 of the word.
        if (uint64_t d = x ^ y) return i + __builtin_ctzll(d) / 8;
    }
#endif
    for (; i < F; ++i)
        if (a[i] != b[i]) break;
    return i;
}

// Method 1 keeps the ring position of the longest match; method 2 keeps the distance,
// counts only matches of three or more and prefers the nearer of two equal ones.
template <int F, bool Distance>
void insert_node(Encoder& e, int r) {
    // The descent starts at a root, so the first step must go right.
    int cmp = 1;
    const uint8_t* key = &e.text[r];
    int p = kRing + 1 + key[0];
    e.rson[r] = e.lson[r] = kNil;
    e.match_length = 0;
    // The strings that share the longest prefix with the key lie on its search path, so a single
    // descent finds the match while looking for the free place.
    for (;;) {
        if (cmp >= 0) {
            if (e.rson[p] != kNil) {
                p = e.rson[p];
            } else {
                e.rson[p] = int16_t(r);
                e.dad[r] = int16_t(p);
                return;
            }
        } else {
            if (e.lson[p] != kNil) {
                p = e.lson[p];
            } else {
                e.lson[p] = int16_t(r);
                e.dad[r] = int16_t(p);
                return;
            }
        }
        const uint8_t* other = &e.text[p];
        int i = first_difference<F>(key, other);
        cmp = i < F ? int(key[i]) - int(other[i]) : 0;
        if (Distance) {
            if (i > kThreshold) {
                // The mask handles the wrap: r = 5 and p = 4090 give a distance of 11.
                int d = (r - p) & (kRing - 1);
                if (i > e.match_length) {
                    e.match_position = d;
                    if ((e.match_length = i) >= F) break;
                } else if (i == e.match_length && d < e.match_position) {
                    e.match_position = d;
                }
            }
        } else if (i > e.match_length) {
            e.match_position = p;
            if ((e.match_length = i) >= F) break;
        }
    }
    // A full match: the new position takes the old node's place.
    e.dad[r] = e.dad[p];
    e.lson[r] = e.lson[p];
    e.rson[r] = e.rson[p];
    e.dad[e.lson[p]] = int16_t(r);
    e.dad[e.rson[p]] = int16_t(r);
    if (e.rson[e.dad[p]] == p) e.rson[e.dad[p]] = int16_t(r);
    else e.lson[e.dad[p]] = int16_t(r);
    // walk() will still call delete_node() for p when its slot is reused; this mark makes that
    // call return at once.
    e.dad[p] = kNil;
}

void delete_node(Encoder& e, int p) {
    if (e.dad[p] == kNil) return;
    int q;
    if (e.rson[p] == kNil) {
        q = e.lson[p];
    } else if (e.lson[p] == kNil) {
        q = e.rson[p];
    } else {
        // With two children, the node's predecessor, the rightmost one of the left subtree, takes
        // its place. If that is the left child itself, it keeps its own left subtree.
        q = e.lson[p];
        if (e.rson[q] != kNil) {
            do {
                q = e.rson[q];
            } while (e.rson[q] != kNil);
            // The predecessor's left child must move up before that link is overwritten.
            e.rson[e.dad[q]] = e.lson[q];
            e.dad[e.lson[q]] = e.dad[q];
            e.lson[q] = e.lson[p];
            e.dad[e.lson[p]] = int16_t(q);
        }
        e.rson[q] = e.rson[p];
        e.dad[e.rson[p]] = int16_t(q);
    }
    e.dad[q] = e.dad[p];
    if (e.rson[e.dad[p]] == p) e.rson[e.dad[p]] = int16_t(q);
    else e.lson[e.dad[p]] = int16_t(q);
    e.dad[p] = kNil;
}

// The window walk both compressors share: `emit` sends the item at r and gives the number
// of bytes it covered; afterwards the window moves on by that many bytes.
template <int F, bool Distance, class Emit>
void walk(Encoder& e, const uint8_t* src, uint32_t length, Emit& emit) {
    // s is the slot to be refilled next and stays F places ahead of r, modulo the ring: kRing - F
    // + F wraps to 0.
    int s = 0, r = kRing - F;
    for (int i = 0; i < r; ++i) e.text[i] = 0x20;
    uint32_t in = 0;
    int len = 0;
    while (len < F && in < length) e.text[r + len++] = src[in++];
    // Enters strings that begin in the spaces, so that input starting with spaces finds a match.
    // Position r comes last because the match fields must describe it when emit runs.
    for (int i = 1; i <= F; ++i) insert_node<F, Distance>(e, r - i);
    insert_node<F, Distance>(e, r);
    do {
        // Near the end a match can run into old bytes behind the input.
        if (e.match_length > len) e.match_length = len;
        // Must be kept in a local, as each insert_node() below resets match_length.
        int last = emit(r);
        if (emit.stop(in)) return;
        int i = 0;
        for (; i < last && in < length; ++i) {
            // The old string has to leave its tree before its first byte is overwritten, or the
            // tree's order would no longer fit its text.
            delete_node(e, s);
            uint8_t c = src[in++];
            e.text[s] = c;
            if (s < F - 1) e.text[s + kRing] = c;
            s = (s + 1) & (kRing - 1);
            r = (r + 1) & (kRing - 1);
            insert_node<F, Distance>(e, r);
        }
        // The input is used up: the look-ahead shrinks by one for each remaining byte, and nothing
        // is inserted once it is empty.
        while (i++ < last) {
            delete_node(e, s);
            s = (s + 1) & (kRing - 1);
            r = (r + 1) & (kRing - 1);
            if (--len) insert_node<F, Distance>(e, r);
        }
    } while (len > 0);
}

struct LzssEmit {
    Encoder& e;
    Out& out;
    // One flag byte and eight items of at most two bytes.
    uint8_t code[17];
    int ptr;
    uint8_t mask;

    void flush() {
        for (int i = 0; i < ptr; ++i) out.put(code[i]);
        code[0] = 0;
        ptr = 1;
        mask = 1;
    }
    bool stop(uint32_t consumed) { return out.stop(consumed); }
    int operator()(int r) {
        if (e.match_length <= kThreshold) {
            // The return value is how far the window moves, and a literal covers one byte even if
            // two matched.
            e.match_length = 1;
            code[0] = uint8_t(code[0] | mask);
            code[ptr++] = e.text[r];
        } else {
            // The low eight bits of the position go first, then its top four beside the length
            // less 3: position 0xABC with length 10 gives 0xBC, 0xA7.
            code[ptr++] = uint8_t(e.match_position);
            code[ptr++] = uint8_t(((e.match_position >> 4) & 0xF0) |
                                  (e.match_length - (kThreshold + 1)));
        }
        mask = uint8_t(mask << 1);
        if (mask == 0) flush();
        return e.match_length;
    }
};

struct AriEncoder {
    Out& out;
    uint32_t low, high;
    // Bits owed whose value is the opposite of the next one settled: with two pending, a 0 goes
    // out as 0, 1, 1.
    int pending;
    unsigned buffer, mask;

    void put_bit(unsigned bit) {
        if (bit) buffer |= mask;
        if ((mask >>= 1) == 0) {
            out.put(uint8_t(buffer));
            buffer = 0;
            mask = 128;
        }
    }
    void emit(unsigned bit) {
        put_bit(bit);
        for (; pending > 0; --pending) put_bit(!bit);
    }
    void narrow(uint32_t top, uint32_t bottom, uint32_t total) {
        // Both ends are computed from the old low, so high has to come first. A range of at most
        // 0x20000 times a model total of at most 32767 just fits in 32 bits.
        uint32_t range = high - low;
        high = low + range * top / total;
        low += range * bottom / total;
        for (;;) {
            if (high <= kQ2) {
                emit(0);
            } else if (low >= kQ2) {
                emit(1);
                low -= kQ2;
                high -= kQ2;
            } else if (low >= kQ1 && high <= kQ3) {
                // The interval straddles the middle within the two inner quarters: the next bit is
                // still open, but the one after it will be its opposite.
                ++pending;
                low -= kQ1;
                high -= kQ1;
            } else {
                break;
            }
            low += low;
            high += high;
        }
    }
    void finish() {
        // The extra pending bit makes the ending 01 or 10, which names a quarter lying wholly
        // inside the interval. The seven zeros then push out the last partial byte.
        ++pending;
        emit(low < kQ1 ? 0 : 1);
        for (int i = 0; i < 7; ++i) put_bit(0);
    }
};

struct LzariEmit {
    Encoder& e;
    AriEncoder& ari;
    void character(int ch) {
        LzariModel& m = e.model;
        int sym = m.char_to_sym[ch];
        // In a fresh model 'a' is symbol 98 with 97 before it, so above is 314 - 97 = 217 and its
        // part is 216 to 217.
        uint32_t above = m.total - m.prefix(sym - 1);
        ari.narrow(above, above - m.freq[sym], m.total);
        // Only after coding: the decoder can update its model no sooner than it knows the symbol.
        m.update(sym);
    }
    bool stop(uint32_t consumed) { return ari.out.stop(consumed); }
    int operator()(int r) {
        if (e.match_length <= kThreshold) {
            e.match_length = 1;
            character(e.text[r]);
        } else {
            // Lengths follow the byte values: 3 becomes character 256 and 60 becomes 313.
            character(255 - kThreshold + e.match_length);
            // Distances start at 1 and the table at 0; the decoder takes the 1 off again when it
            // steps back.
            int d = e.match_position - 1;
            ari.narrow(e.model.pcum[d], e.model.pcum[d + 1], e.model.pcum[0]);
        }
        return e.match_length;
    }
};

}  // namespace

}  // namespace codec

using namespace codec;

int32_t lzss_encode(uint8_t* dst, const uint8_t* src, uint32_t length, uint32_t capacity, uint32_t lead) {
    if (length == 0) return 0;
    if (length > 0x7FFFFFF0u) return -1;
    Encoder* e = new_encoder();
    if (!e) return -2;
    Out out{dst, capacity, 0, false, lead};
    LzssEmit emit{*e, out, {0}, 1, 1};
    walk<kLzssMax, false>(*e, src, length, emit);
    // After a full group ptr is back at 1, so no lone flag byte is sent.
    if (emit.ptr > 1) emit.flush();
    sys::release(e);
    return out.over ? -1 : int32_t(out.count);
}

int32_t lzari_encode(uint8_t* dst, const uint8_t* src, uint32_t length, uint32_t capacity, uint32_t lead) {
    if (length > 0x7FFFFFF0u) return -1;
    Out out{dst, capacity, 0, false, lead ? lead + kLzariSizeBytes : 0};  // the size header is no lead
    for (int shift = 8 * (kLzariSizeBytes - 1); shift >= 0; shift -= 8) out.put(uint8_t(length >> shift));
    // Empty input is complete with its header alone and needs no encoder.
    if (length == 0 || out.over) return out.over ? -1 : int32_t(out.count);
    Encoder* e = new_encoder();
    if (!e) return -2;
    e->model.start();
    AriEncoder ari{out, 0, kQ4, 0, 0, 128};
    LzariEmit emit{*e, ari};
    walk<kLzariMax, true>(*e, src, length, emit);
    if (!out.over) ari.finish();
    sys::release(e);
    return out.over ? -1 : int32_t(out.count);
}

uint32_t lzss_decode(const uint8_t* src, uint8_t* dst, uint32_t src_length, uint32_t bound, codec::DecodeWork& work) {
    MemReader in{src, src_length, 0};
    MemWriter out{dst, bound, 0};
    return lzss_decode_stream(in, out, work);
}

uint32_t lzari_decode(const uint8_t* src, uint8_t* dst, uint32_t src_length, uint32_t bound, codec::DecodeWork& work) {
    MemReader in{src, src_length, 0};
    MemWriter out{dst, bound, 0};
    return lzari_decode_stream(in, out, work);
}

namespace {
// A decode with a work area of its own, given back afterwards; 0 when there is no memory.
template <class Decode>
uint32_t with_own_work(Decode decode) {
    // The memory needs no setup here, because the stream decoders reset the ring, and method 2 its
    // model, before reading them.
    codec::DecodeWork* work = static_cast<codec::DecodeWork*>(sys::alloc(sizeof(codec::DecodeWork)));
    if (!work) return 0;
    const uint32_t n = decode(*work);
    sys::release(work);
    return n;
}
}  // namespace

uint32_t lzss_decode(const uint8_t* src, uint8_t* dst, uint32_t src_length, uint32_t bound) {
    return with_own_work([&](codec::DecodeWork& work) { return lzss_decode(src, dst, src_length, bound, work); });
}

uint32_t lzari_decode(const uint8_t* src, uint8_t* dst, uint32_t src_length, uint32_t bound) {
    return with_own_work([&](codec::DecodeWork& work) { return lzari_decode(src, dst, src_length, bound, work); });
}
