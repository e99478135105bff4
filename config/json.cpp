/*
 * Writes JSON to a FILE as the calls arrive, keeping only a stack of open levels and a flag for a
 * pending key. Keys, values and opening brackets go through before_value, which writes the
 * separator their position needs, so callers never write commas. A closing bracket that does not
 * match the innermost level writes nothing.
 */
#include "config/json.h"

#include <cinttypes>

namespace cli {

std::string json_quote(const std::string& bytes) {
    std::string out = "\"";
    for (unsigned char c : bytes) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20 || c >= 0x80) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", unsigned(c));
            out += esc;
        } else {
            out += char(c);
        }
    }
    return out + "\"";
}

JsonWriter::~JsonWriter() { std::fflush(out_); }

void JsonWriter::put(const std::string& s) { std::fputs(s.c_str(), out_); }

void JsonWriter::before_value() {
    // The key has already written the separator and counted the member, so its value adds neither.
    if (afterKey_) {
        afterKey_ = false;
        return;
    }
    if (levels_.empty()) return;
    Level& l = levels_.back();
    if (levels_.size() == 1) put(l.count ? ",\n  " : "\n  ");
    else if (l.count) put(", ");
    ++l.count;
}

void JsonWriter::open(char c) {
    before_value();
    std::fputc(c, out_);
    levels_.push_back({c == '[' ? ']' : '}', 0});
}

void JsonWriter::close(char c) {
    if (levels_.empty() || levels_.back().close != c) return;  // a caller's fault; keep the text valid where it can
    // Both are read before pop_back removes the level. An empty top-level array comes out as [] on
    // one line, because the line break before the bracket needs a member.
    const bool top = levels_.size() == 1;
    const int count = levels_.back().count;
    levels_.pop_back();
    if (top && count) std::fputc('\n', out_);
    std::fputc(c, out_);
    if (levels_.empty()) std::fputc('\n', out_);
}

JsonWriter& JsonWriter::begin_array() {
    open('[');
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

bool JsonWriter::ok() { return std::fflush(out_) == 0 && !std::ferror(out_); }

}  // namespace cli
