/*
 * Writes JSON as a stream of ASCII text to a C file, with nothing held back except a stack of the
 * arrays and objects still open. Each value, key or opening bracket first passes through
 * before_value, which writes the comma, line break or space due at that place and counts the item
 * in the innermost open level. Closing pops that level, so calls must nest, and a key must be
 * followed by its value. Write errors are not reported call by call; they show up in ok().
 */
#include "config/json.h"

#include <cinttypes>

namespace cli {

namespace {

// The length of the UTF-8 sequence at `p` (of `left` bytes), or 0 when it is none.
size_t utf8_length(const unsigned char* p, size_t left) {
    const unsigned char c = p[0];
    size_t n = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
    // A sequence cut off by the end of the text counts as none, which also keeps the reads below
    // inside the buffer.
    if (n == 0 || n > left) return 0;
    for (size_t i = 1; i < n; ++i)
        if ((p[i] & 0xC0) != 0x80) return 0;
    if (n == 3 && c == 0xE0 && p[1] < 0xA0) return 0;  // overlong
    if (n == 3 && c == 0xED && p[1] >= 0xA0) return 0;  // surrogate
    if (n == 4 && c == 0xF0 && p[1] < 0x90) return 0;   // overlong
    if (n == 4 && c == 0xF4 && p[1] >= 0x90) return 0;  // past U+10FFFF
    return n;
}

}  // namespace

// Everything goes out as ASCII: a UTF-8 character as its code point (\\uXXXX, a pair
// beyond U+FFFF), a byte that is no part of UTF-8 (a name in another character set) as
// the Latin-1 character of its value.
std::string json_quote(const std::string& bytes) {
    std::string out = "\"";
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    auto escape = [&out](unsigned u) {
        char esc[16];
        std::snprintf(esc, sizeof esc, "\\u%04x", u & 0xFFFF);
        out += esc;
    };
    for (size_t i = 0; i < bytes.size();) {
        const unsigned char c = p[i];
        const size_t n = c >= 0x80 ? utf8_length(p + i, bytes.size() - i) : 0;
        if (n > 0) {
            // The lead byte gives its low bits and each further byte adds six: E2 82 AC goes 0x2,
            // 0x82, 0x20AC.
            unsigned u = c & (n == 2 ? 0x1F : n == 3 ? 0x0F : 0x07);
            for (size_t k = 1; k < n; ++k) u = (u << 6) | (p[i + k] & 0x3F);
            if (u >= 0x10000) {
                // U+1F600 leaves 0xF600 after the subtraction, so the pair is D83D and DE00.
                escape(0xD800 + ((u - 0x10000) >> 10));
                escape(0xDC00 + ((u - 0x10000) & 0x3FF));
            } else {
                escape(u);
            }
            i += n;
            continue;
        }
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20 || c >= 0x80) {
            escape(c);
        } else {
            out += char(c);
        }
        // Only one byte is consumed here, so a broken sequence does not swallow the character
        // after it.
        ++i;
    }
    return out + "\"";
}

JsonWriter::~JsonWriter() { std::fflush(out_); }

void JsonWriter::put(const std::string& s) { std::fputs(s.c_str(), out_); }

void JsonWriter::before_value() {
    // The key already wrote the separator and counted the member, so its value adds neither.
    if (afterKey_) {
        afterKey_ = false;
        return;
    }
    if (levels_.empty()) return;
    Level& l = levels_.back();
    if (levels_.size() == 1) put(l.count ? ",\n  " : "\n  ");
    else if (l.lines) put((l.count ? ",\n" : "\n") + std::string(2 * (levels_.size() - 1), ' '));
    else if (l.count) put(", ");
    ++l.count;
}

void JsonWriter::open(char c, bool lines) {
    // Must come before the push: the separator and the count belong to the enclosing level.
    before_value();
    std::fputc(c, out_);
    levels_.push_back({c == '[' ? ']' : '}', 0, lines});
}

void JsonWriter::close(char c) {
    if (levels_.empty() || levels_.back().close != c) return;  // a caller's fault; keep the text valid where it can
    const bool top = levels_.size() == 1;
    // Copied before the pop destroys the level. A count of 0 keeps an empty container on one line,
    // as [] or {}.
    const int count = levels_.back().count;
    const bool lines = levels_.back().lines;
    levels_.pop_back();
    if (top && count) std::fputc('\n', out_);
    if (!top && lines && count) put("\n" + std::string(2 * (levels_.size() - 1), ' '));
    std::fputc(c, out_);
    if (levels_.empty()) std::fputc('\n', out_);
}

JsonWriter& JsonWriter::begin_array() {
    open('[');
    return *this;
}
JsonWriter& JsonWriter::begin_array_lines() {
    open('[', true);
    return *this;
}
JsonWriter& JsonWriter::end_array() {
    close(']');
    return *this;
}
JsonWriter& JsonWriter::begin_object() {
    open('{');
    return *this;
}
JsonWriter& JsonWriter::end_object() {
    close('}');
    return *this;
}

JsonWriter& JsonWriter::key(const char* name) {
    before_value();
    put(json_quote(name ? name : "") + ": ");
    afterKey_ = true;
    return *this;
}

JsonWriter& JsonWriter::value(const std::string& text) {
    before_value();
    put(json_quote(text));
    return *this;
}

JsonWriter& JsonWriter::value(const char* text) {
    if (!text) return null();
    return value(std::string(text));
}

JsonWriter& JsonWriter::value(long long number) {
    before_value();
    std::fprintf(out_, "%lld", number);
    return *this;
}

JsonWriter& JsonWriter::value(unsigned long long number) {
    before_value();
    std::fprintf(out_, "%llu", number);
    return *this;
}

JsonWriter& JsonWriter::value(bool flag) {
    before_value();
    put(flag ? "true" : "false");
    return *this;
}

JsonWriter& JsonWriter::null() {
    before_value();
    put("null");
    return *this;
}

// The flush brings out errors of text still buffered; the stream's error flag remembers earlier
// failed writes.
bool JsonWriter::ok() { return std::fflush(out_) == 0 && !std::ferror(out_); }

}  // namespace cli
