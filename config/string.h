#pragma once
// Shared text type of both programs: a handle to a reference-counted, NUL-terminated
// character block, copied by sharing and changed by copy-on-write. A null handle reads
// as "" with length 0. Also built freestanding for the 16-bit launcher, so nothing here
// may use exceptions, RTTI, the C++ library or the heap except through sys::alloc.
#include <stddef.h>
#include <stdint.h>

class String {
public:
    String() : block_(nullptr) {}
    // The first min(strlen(text), maxLength) bytes of text (all of them when maxLength < 0).
    // A null text gives a null String; so does a failed allocation.
    String(const char* text, int32_t maxLength = -1);
    String(const String& other);
    String(String&& other) : block_(other.block_) { other.block_ = nullptr; }
    ~String();

    // Plain C++ copy: the target then shares the source, null included. Use assign for the
    // "a null source changes nothing" rule.
    String& operator=(const String& other);
    String& operator=(String&& other);

    void assign(const String& source);
    String& append(const char* text);
    String& append(const String& other);

    bool equals(const String& other) const;
    bool differs(const String& other) const { return !equals(other); }
    bool equalsText(const char* text) const;
    bool isNull() const { return block_ == nullptr; }

    const char* text() const { return block_ ? block_->chars() : ""; }
    int32_t length() const { return block_ ? block_->length : 0; }

    // Trims characters of `set` at both ends, then expands \n, \t and \\ (in that order).
    void trimUnescape(const char* set);

    // Number of handles sharing the block (0 for a null String); for tests and diagnostics.
    int32_t references() const { return block_ ? block_->references : 0; }
    const void* block() const { return block_; }

private:
    struct Block {
        int32_t capacity;
        int32_t length;
        int32_t references;
        char* chars() { return reinterpret_cast<char*>(this + 1); }
        const char* chars() const { return reinterpret_cast<const char*>(this + 1); }
    };

    static Block* make(const char* a, int32_t na, const char* b, int32_t nb);
    void release();
    void appendBytes(const char* text, int32_t n);

    Block* block_;
};

String concat(const String& a, const String& b);
String concat(const String& a, const char* b);
String concat(const char* a, const String& b);
String concat(const String& a, int32_t number);  // decimal, as "%ld"
String concat(int32_t number, const String& a);

inline String operator+(const String& a, const String& b) { return concat(a, b); }
inline String operator+(const String& a, const char* b) { return concat(a, b); }
inline String operator+(const char* a, const String& b) { return concat(a, b); }
inline bool operator==(const String& a, const String& b) { return a.equals(b); }

// Helpers for the shared sources that may not use the C library.
namespace text {
int32_t length(const char* s);  // 0 for nullptr
bool contains(const char* set, char c);
void copy(char* dst, const char* src, int32_t n);
// Writes the decimal form of `number` ("%ld") and a NUL into out; returns its length.
int32_t format_decimal(int32_t number, char out[12]);
}  // namespace text

// Ordered list of Strings behind a shared, reference-counted handle. Copies of a StringSet
// share one list: an addition through one of them is seen through all. A null set is empty.
class StringSet {
public:
    StringSet() : block_(nullptr) {}
    StringSet(const StringSet& other);
    StringSet(StringSet&& other) : block_(other.block_) { other.block_ = nullptr; }
    ~StringSet();
    StringSet& operator=(const StringSet& other);
    StringSet& operator=(StringSet&& other);

    int32_t count() const { return block_ ? block_->count : 0; }
    // The element, or a null String when the index is outside 0 ... count - 1.
    String at(int32_t index) const;
    // Appends a shared copy; dropped when memory cannot be obtained.
    void add(const String& s);

    // Up to maxCount texts (no limit when negative), stopping at the first null pointer.
    static StringSet fromTexts(const char* const* texts, int32_t maxCount);
    // Appends every maximal run of characters not in `delimiters`.
    void split(const String& s, const char* delimiters);
    String join() const;
    // Elements first ... first + number - 1, shared; a null set when the range is invalid.
    StringSet slice(int32_t first, int32_t number) const;

    template <class F>
    void forEach(F&& f) const {
        for (int32_t i = 0; i < count(); ++i) f(static_cast<const String&>(*block_->elements[i]));
    }

    bool isNull() const { return block_ == nullptr; }
    int32_t references() const { return block_ ? block_->references : 0; }
    int32_t capacity() const { return block_ ? block_->capacity : 0; }

private:
    // Each element lives in its own small allocation, as the slot array only holds pointers.
    struct Holder : String {
        explicit Holder(const String& s) : String(s) {}
        static void* operator new(size_t n) noexcept;
        static void operator delete(void* p);
    };
    struct Block {
        int32_t count;
        int32_t capacity;
        int32_t references;
        Holder** elements;
    };
    void release();

    Block* block_;
};
