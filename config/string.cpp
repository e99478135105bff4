/*
 * Implements texts and text lists as handles on counted heap blocks, where a copy only raises the
 * count and the last handle to go frees the block. A text is copied before a change if its block
 * is shared or too small; a list is changed in its shared block. A handle may hold no block at
 * all, which some operations treat differently from an empty text. Failed allocations are not
 * reported to the caller.
 */
#include "config/string.h"

#include "platform/sysio.h"

namespace {

// Room given to every new block, so that texts built piece by piece rarely reallocate.
constexpr int32_t kRoom = 40;
constexpr int32_t kSetGrowth = 20;
// Largest length a block may hold; keeps capacity + header + NUL inside 32 bits.
constexpr int32_t kMaxLength = 0x7FFFFFFF - kRoom - 64;

}  // namespace

namespace text {

int32_t length(const char* s) {
    if (!s) return 0;
    int32_t n = 0;
    while (s[n] && n < kMaxLength) ++n;
    return n;
}

bool contains(const char* set, char c) {
    if (!set) return false;
    for (; *set; ++set)
        if (*set == c) return true;
    return false;
}

void copy(char* dst, const char* src, int32_t n) {
    for (int32_t i = 0; i < n; ++i) dst[i] = src[i];
}

int32_t format_decimal(int32_t number, char out[12]) {
    // Work on the magnitude as unsigned so that the most negative number needs no special case.
    uint32_t magnitude = number < 0 ? 0u - uint32_t(number) : uint32_t(number);
    // Ten digits are enough for 2147483648, the magnitude of the lowest number; with the sign and
    // the NUL that fills the 12 characters of out.
    char digits[10];
    int32_t n = 0;
    do {
        digits[n++] = char('0' + magnitude % 10u);
        magnitude /= 10u;
    } while (magnitude);
    int32_t len = 0;
    if (number < 0) out[len++] = '-';
    while (n) out[len++] = digits[--n];
    out[len] = 0;
    return len;
}

}  // namespace text

// ---- String ----

String::Block* String::make(const char* a, int32_t na, const char* b, int32_t nb) {
    // Subtracting on the right keeps the check itself from overflowing, which na + nb could do.
    if (na < 0 || nb < 0 || na > kMaxLength || nb > kMaxLength - na) return nullptr;
    int32_t length = na + nb;
    int32_t capacity = length + kRoom;
    void* mem = sys::alloc(sizeof(Block) + size_t(capacity) + 1);
    if (!mem) return nullptr;
    Block* block = static_cast<Block*>(mem);
    block->capacity = capacity;
    block->length = length;
    block->references = 1;
    char* chars = block->chars();
    text::copy(chars, a, na);
    text::copy(chars + na, b, nb);
    chars[length] = 0;
    return block;
}

// A negative maxLength reads up to the NUL. A null text, like a failed allocation, leaves the
// handle without a block.
String::String(const char* text, int32_t maxLength) : block_(nullptr) {
    if (!text) return;
    int32_t n = 0;
    // Stop at maxLength without reading past it: the text need not be terminated there.
    while ((maxLength < 0 || n < maxLength) && text[n] && n < kMaxLength) ++n;
    block_ = make(text, n, "", 0);
}

String::String(const String& other) : block_(other.block_) {
    if (block_) ++block_->references;
}

String::~String() { release(); }

void String::release() {
    if (block_ && --block_->references <= 0) sys::release(block_);
    block_ = nullptr;
}

String& String::operator=(const String& other) {
    // Take the block before releasing ours: other may be this very handle.
    Block* b = other.block_;
    if (b) ++b->references;
    release();
    block_ = b;
    return *this;
}

String& String::operator=(String&& other) {
    if (this != &other) {
        release();
        block_ = other.block_;
        other.block_ = nullptr;
    }
    return *this;
}

// Unlike operator=, a source without a block leaves the present text in place.
void String::assign(const String& source) {
    if (!source.block_) return;
    *this = source;
}

void String::appendBytes(const char* text, int32_t n) {
    // Even zero bytes make a block here, so appending "" turns a handle without a block into an
    // empty text.
    if (!block_) {
        block_ = make(text, n, "", 0);
        return;
    }
    if (n == 0) return;
    Block* b = block_;
    // Writing in place needs a block no other handle shares. A fresh three-character text has a
    // capacity of 43, so 40 more bytes fit before a new block is made.
    if (b->references == 1 && n <= b->capacity - b->length) {
        char* chars = b->chars();
        text::copy(chars + b->length, text, n);
        b->length += n;
        chars[b->length] = 0;
        return;
    }
    // On a failed allocation the old text stays, rather than losing what the caller had.
    Block* joined = make(b->chars(), b->length, text, n);
    if (!joined) return;
    release();
    block_ = joined;
}

String& String::append(const char* text) {
    if (!text) return *this;
    appendBytes(text, text::length(text));
    return *this;
}

String& String::append(const String& other) {
    if (!other.block_) return *this;
    if (!block_) {
        *this = other;
        return *this;
    }
    // Copy the other's characters first: it may share our block, which appendBytes may free.
    if (other.block_ == block_) {
        // keep raises the count to at least 2, so appendBytes builds a new block and the source
        // characters stay until keep goes.
        String keep(other);
        appendBytes(keep.text(), keep.length());
        return *this;
    }
    appendBytes(other.text(), other.length());
    return *this;
}

bool String::equals(const String& other) const {
    int32_t n = length();
    if (n != other.length()) return false;
    const char* a = text();
    const char* b = other.text();
    for (int32_t i = 0; i < n; ++i)
        if (a[i] != b[i]) return false;
    return true;
}

bool String::equalsText(const char* t) const {
    if (!t) t = "";
    const char* a = text();
    int32_t n = length();
    for (int32_t i = 0; i < n; ++i)
        if (a[i] != t[i]) return false;
    // A shorter t has already failed in the loop at its NUL; this catches a longer one.
    return t[n] == 0;
}

namespace {

// Replaces every backslash + `letter` by `produced`, continuing after the produced character.
int32_t unescape_pass(char* s, int32_t n, char letter, char produced) {
    // Writing in place works because out never gets ahead of i.
    int32_t out = 0;
    for (int32_t i = 0; i < n; ++i) {
        if (s[i] == '\\' && i + 1 < n && s[i + 1] == letter) {
            s[out++] = produced;
            ++i;
        } else {
            s[out++] = s[i];
        }
    }
    return out;
}

}  // namespace

void String::trimUnescape(const char* set) {
    if (!block_) return;
    // Callers only use it on texts they have just built; should the block be shared all the
    // same, work on a private copy so that the other holders keep their text.
    if (block_->references > 1) {
        Block* own = make(block_->chars(), block_->length, "", 0);
        if (!own) return;
        release();
        block_ = own;
    }
    char* s = block_->chars();
    int32_t n = block_->length;
    int32_t start = 0;
    while (start < n && text::contains(set, s[start])) ++start;
    while (n > start && text::contains(set, s[n - 1])) --n;
    n -= start;
    for (int32_t i = 0; i < n; ++i) s[i] = s[start + i];
    // Each pass reads the result of the one before, so a backslash, a backslash and an n come out
    // as a backslash and a line feed.
    n = unescape_pass(s, n, 'n', '\n');
    n = unescape_pass(s, n, 't', '\t');
    n = unescape_pass(s, n, '\\', '\\');
    s[n] = 0;
    block_->length = n;
}

String concat(const String& a, const String& b) {
    // Starts from a new block of its own, so append can use the spare room without touching a.
    String r(a.text(), a.length());
    r.append(b);
    return r;
}

String concat(const String& a, const char* b) {
    String r(a.text(), a.length());
    r.append(b);
    return r;
}

String concat(const char* a, const String& b) {
    String r(a ? a : "");
    r.append(b);
    return r;
}

String concat(const String& a, int32_t number) {
    char digits[12];
    text::format_decimal(number, digits);
    return concat(a, static_cast<const char*>(digits));
}

String concat(int32_t number, const String& a) {
    char digits[12];
    text::format_decimal(number, digits);
    return concat(static_cast<const char*>(digits), a);
}

// ---- StringSet ----

void* StringSet::Holder::operator new(size_t n) noexcept { return sys::alloc(n); }
void StringSet::Holder::operator delete(void* p) { sys::release(p); }

StringSet::StringSet(const StringSet& other) : block_(other.block_) {
    if (block_) ++block_->references;
}

StringSet::~StringSet() { release(); }

void StringSet::release() {
    Block* b = block_;
    block_ = nullptr;
    if (!b || --b->references > 0) return;
    for (int32_t i = 0; i < b->count; ++i) delete b->elements[i];
    sys::release(b->elements);
    sys::release(b);
}

StringSet& StringSet::operator=(const StringSet& other) {
    Block* b = other.block_;  // other may be this very handle
    if (b) ++b->references;
    release();
    block_ = b;
    return *this;
}

StringSet& StringSet::operator=(StringSet&& other) {
    if (this != &other) {
        release();
        block_ = other.block_;
        other.block_ = nullptr;
    }
    return *this;
}

String StringSet::at(int32_t index) const {
    if (!block_ || index < 0 || index >= block_->count) return String();
    return *block_->elements[index];
}

// Adds to the block itself even when it is shared, so sets copied from this one once it had a
// block see the new element too. A set copied while there was none stays apart.
void StringSet::add(const String& s) {
    if (!block_) {
        Block* b = static_cast<Block*>(sys::alloc(sizeof(Block)));
        if (!b) return;
        b->count = 0;
        b->capacity = 0;
        b->references = 1;
        b->elements = nullptr;
        block_ = b;
    }
    Block* b = block_;
    if (b->count == b->capacity) {
        if (b->capacity > 0x3FFFFFFF / int32_t(sizeof(Holder*)) - kSetGrowth) return;
        // Slots grow by 20 at a time; only the pointers move, and the strings stay where they are.
        int32_t capacity = b->capacity + kSetGrowth;
        Holder** slots = static_cast<Holder**>(sys::alloc(sizeof(Holder*) * size_t(capacity)));
        if (!slots) return;
        for (int32_t i = 0; i < b->count; ++i) slots[i] = b->elements[i];
        sys::release(b->elements);
        b->elements = slots;
        b->capacity = capacity;
    }
    Holder* h = new Holder(s);
    // Holder's operator new is noexcept, so a failed allocation gives null here without running
    // the constructor, and the set keeps its old count.
    if (!h) return;
    b->elements[b->count++] = h;
}

StringSet StringSet::fromTexts(const char* const* texts, int32_t maxCount) {
    StringSet set;
    if (!texts) return set;
    // Stops at a null entry or after maxCount texts; with a negative maxCount only the null entry
    // ends the list.
    for (int32_t i = 0; (maxCount < 0 || i < maxCount) && texts[i]; ++i) set.add(String(texts[i]));
    return set;
}

// Adds to what the set already holds. Runs of delimiters and those at the ends give no empty
// texts: "a,,b," split at commas adds a and b.
void StringSet::split(const String& s, const char* delimiters) {
    const char* t = s.text();
    int32_t n = s.length();
    int32_t i = 0;
    while (i < n) {
        while (i < n && text::contains(delimiters, t[i])) ++i;
        int32_t start = i;
        while (i < n && !text::contains(delimiters, t[i])) ++i;
        if (i > start) add(String(t + start, i - start));
    }
}

String StringSet::join() const {
    // Starting from an empty text rather than no block makes joining an empty set give "".
    String r("");
    for (int32_t i = 0; i < count(); ++i) r.append(*block_->elements[i]);
    return r;
}

StringSet StringSet::slice(int32_t first, int32_t number) const {
    StringSet r;
    // A range not fully inside gives an empty set, not a shortened one: with 5 elements, first 3
    // and number 3 fail since 3 > 2.
    if (!block_ || first < 0 || number < 0 || number > block_->count - first) return r;
    for (int32_t i = first; i < first + number; ++i) r.add(*block_->elements[i]);
    return r;
}
