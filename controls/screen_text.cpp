/*
 * Turns the program's byte texts into wide text for the screen. set_code_page chooses the code
 * page, kept in one variable for the whole file, and to_screen reads it at each call. to_caption
 * builds on to_screen and adds the hotkey mark.
 */
#include "controls/screen_text.h"

#include <cerrno>
#include <cstring>

#include "platform/hostio.h"

namespace tv {

namespace {

std::string current = "437";

bool plain_number(const char* s) {
    if (!s || !*s) return false;
    size_t n = std::strlen(s);
    if (n > 5) return false;
    for (size_t i = 0; i < n; ++i)
        if (s[i] < '0' || s[i] > '9') return false;
    return true;
}

bool known(const std::string& number) {
    return hostio::ByteConverter("WCHAR_T", ("CP" + number).c_str()).ready();
}

}  // namespace

void set_code_page(const char* number) {
    // The order matters: plain_number rejects null before known makes a string from it.
    current = plain_number(number) && known(number) ? std::string(number) : std::string("437");
}

const std::string& code_page() { return current; }

std::wstring to_screen(const char* bytes) {
    std::wstring out;
    if (!bytes) return out;
    hostio::ByteConverter cd("WCHAR_T", ("CP" + current).c_str(), "CP437");
    for (const char* p = bytes; *p; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c == '\n' || c == 3 || c == 4) {
            out += wchar_t(c);
            continue;
        }
        if (c < 0x20 || c == 0x7F) {
            out += L' ';
            continue;
        }
        // ASCII needs no converter; without a working one, higher bytes become question marks.
        if (c < 0x80 || !cd.ready()) {
            out += c < 0x80 ? wchar_t(c) : L'?';
            continue;
        }
        // One byte at a time: a byte the code page lacks spoils nothing after it.
        wchar_t w = 0;
        // A failed byte still yields one character, so the text keeps its length.
        if (cd.convert(*p, &w, sizeof w) != long(sizeof w))
            out += L' ';
        else
            out += w;
    }
    return out;
}

std::wstring to_caption(const char* bytes) {
    std::wstring text = to_screen(bytes), out;
    bool marked = false;
    for (wchar_t c : text) {
        if (c == L'~') {
            // Only the first tilde becomes a mark and the rest are dropped: "~O~K" gives "&OK".
            if (!marked) out += L'&';
            marked = true;
            continue;
        }
        out += c;
    }
    return out;
}

}  // namespace tv
