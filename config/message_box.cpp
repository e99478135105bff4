/*
 * Formats texts with printf-style conversions from typed arguments, and works out a box's size and
 * button places. format_checked walks the format and passes each conversion to parse_spec, which
 * accepts a fixed grammar, then to format_one, which checks the argument's kind before snprintf
 * sees it. If either refuses, what was built so far is dropped and the raw format is copied out.
 * message_box_layout works apart from this and measures the characters it is given.
 */
#include "config/message_box.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>


namespace {


// The two low bits index the table, so its order must follow mfWarning (0) to mfConfirmation (3).
// Button bits are masked off: 0x0402 gives "Info".
const char* title_key(uint16_t flags) {
    static const char* const keys[] = {"Warning", "Error", "Info", "Confirm"};
    return keys[flags & 3];
}

// One conversion of a format, as parsed.
struct Spec {
    std::string text;  // "%" flags width precision length conversion
    char conversion;
    int length;        // 0 none, 1 h, 2 hh, 3 l, 4 ll
};

// Parses the conversion at format[i] (just after '%'); false for anything not allowed.
bool parse_spec(const char* format, size_t& i, Spec& spec) {
    spec.text = "%";
    while (format[i] && std::strchr("-+ #0", format[i])) spec.text += format[i++];
    // No digits at all is also accepted, which makes width and precision optional. "%5000d" is
    // refused at its fourth digit, as 5000 > 4095.
    auto digits = [&](int limit) {
        int value = 0, n = 0;
        while (format[i] >= '0' && format[i] <= '9') {
            value = value * 10 + (format[i] - '0');
            if (value > limit || ++n > 4) return false;
            spec.text += format[i++];
        }
        return true;
    };
    if (!digits(kMessageMax)) return false;
    if (format[i] == '.') {
        spec.text += format[i++];
        if (!digits(kMessageMax)) return false;
    }
    // The length mark is recorded but kept out of spec.text, because format_one passes every
    // integer as long long and adds its own "ll".
    spec.length = 0;
    if (format[i] == 'h') {
        ++i;
        spec.length = 1;
        if (format[i] == 'h') ++i, spec.length = 2;
    } else if (format[i] == 'l') {
        ++i;
        spec.length = 3;
        if (format[i] == 'l') ++i, spec.length = 4;
    }
    spec.conversion = format[i];
    // strchr also finds the terminating NUL, so a format that ends inside a conversion has to be
    // ruled out first.
    if (!spec.conversion || !std::strchr("diuxXocseEfgG", spec.conversion)) return false;
    ++i;
    if (std::strchr("cseEfgG", spec.conversion) && spec.length != 0 &&
        !(spec.conversion != 'c' && spec.conversion != 's' && spec.length == 3))
        return false;
    return true;
}

// Formats one checked conversion with its argument, converted to the type it names.
bool format_one(std::string& out, const Spec& spec, const FormatArg& arg) {
    char buf[kMessageMax + 64];
    int n = -1;
    std::string full;
    const bool integerArg = arg.kind == FormatArg::kInteger || arg.kind == FormatArg::kUnsigned;
    switch (spec.conversion) {
    case 'd':
    case 'i':
    case 'u':
    case 'x':
    case 'X':
    case 'o': {
        if (!integerArg) return false;
        const bool isSigned = spec.conversion == 'd' || spec.conversion == 'i';
        // The value is brought to the width the conversion names, as printf would read it.
        long long v = arg.integer;
        // With a 16-bit short, 70000 under %hd becomes 4464. With a 32-bit int, -1 under %x prints
        // ffffffff, not sixteen digits.
        switch (spec.length) {
        case 0: v = isSigned ? (long long)(int)v : (long long)(unsigned)v; break;
        case 1: v = isSigned ? (long long)(short)v : (long long)(unsigned short)v; break;
        case 2: v = isSigned ? (long long)(signed char)v : (long long)(unsigned char)v; break;
        case 3: v = isSigned ? (long long)(long)v : (long long)(unsigned long)v; break;
        default: break;
        }
        full = spec.text + "ll" + spec.conversion;
        n = isSigned ? std::snprintf(buf, sizeof buf, full.c_str(), v)
                     : std::snprintf(buf, sizeof buf, full.c_str(), (unsigned long long)v);
        break;
    }
    case 'c':
        if (!integerArg) return false;
        full = spec.text + "c";
        n = std::snprintf(buf, sizeof buf, full.c_str(), int((unsigned char)arg.integer));
        break;
    case 's':
        if (arg.kind != FormatArg::kText) return false;
        full = spec.text + "s";
        n = std::snprintf(buf, sizeof buf, full.c_str(), arg.text ? arg.text : "");
        break;
    default:  // e E f g G
        if (arg.kind != FormatArg::kFloat) return false;
        full = spec.text + spec.conversion;
        n = std::snprintf(buf, sizeof buf, full.c_str(), arg.real);
        break;
    }
    if (n < 0) return false;
    // snprintf returns the length it wanted, not what it wrote. 1e100 under "%.4095f" wants 4197
    // characters, but buf holds 4158 and the NUL, so the count is capped before the copy.
    out.append(buf, size_t(std::min<int>(n, int(sizeof buf) - 1)));
    return true;
}

// size must be at least 1, since size - 1 would wrap at 0; format_checked turns that case away
// first.
void copy_cut(char* out, size_t size, const char* text, size_t length) {
    size_t n = std::min(length, size - 1);
    std::memcpy(out, text, n);
    out[n] = 0;
}

}  // namespace

bool format_checked(char* out, size_t size, const char* format, const FormatArg* args, int count) {
    if (!out || size == 0) return false;
    if (!format) format = "";
    std::string result;
    int used = 0;
    bool ok = true;
    for (size_t i = 0; format[i] && ok;) {
        if (format[i] != '%') {
            result += format[i++];
            continue;
        }
        ++i;
        if (format[i] == '%') {
            result += '%';
            ++i;
            continue;
        }
        Spec spec;
        // The order counts: parse_spec moves i past the conversion, and used < count must hold
        // before args[used] is read.
        ok = parse_spec(format, i, spec) && used < count && format_one(result, spec, args[used]);
        ++used;
        // Stopping here leaves ok true, so a mismatch further on no longer turns the result into
        // the raw format.
        if (result.size() > size_t(kMessageMax)) break;
    }
    if (!ok) {
        copy_cut(out, size, format, std::strlen(format));
        return false;
    }
    copy_cut(out, size, result.data(), result.size());
    return true;
}

MessageRect default_message_rect() {
    const int dw = 80, dh = 23;
    return MessageRect{(dw - 40) / 2, (dh - 9) / 2, (dw - 40) / 2 + 40, (dh - 9) / 2 + 9};
}

MessageBoxLayout message_box_layout(int width, int height, const char* text, uint16_t flags) {
    MessageBoxLayout l{};
    int w = width, h = height;
    int count = 0, lines = 5;
    // Bytes 3 and 4 take no column; result_message puts a 3 before each centred line. A line is
    // measured at its newline: 50 characters there ask for a width of 56.
    for (const char* p = text ? text : ""; *p; ++p) {
        if (*p == '\n') {
            w = std::max(w, count + 6);
            if (count > 0) ++lines;
            count = 0;
        } else if (*p != 3 && *p != 4) {
            ++count;
        }
    }
    h = std::max(h, lines);
    static const struct {
        uint16_t flag;
        const char* key;
        int command;
    } kinds[] = {{mfYesButton, "Yes", cmYes},
                 {mfNoButton, "No", cmNo},
                 {mfOKButton, "OK", cmOK},
                 {mfCancelButton, "Cancel", cmCancel}};
    for (const auto& k : kinds)
        if (flags & k.flag) l.buttons[l.buttonCount++] = {k.key, k.command, {}};
    const int d = 4 + 16 * l.buttonCount;
    w = std::max(w, d);
    l.width = w;
    l.height = h;
    l.text = MessageRect{3, 2, w - 2, h - 3};
    for (int b = 0; b < l.buttonCount; ++b) {
        // Each button is 14 wide with a gap of 2. In a 40-wide box two buttons give d = 36, so
        // they span 5 to 19 and 21 to 35, leaving 5 columns at either side.
        const int left = (w - d) / 2 + 3 + 16 * b;
        l.buttons[b].bounds = MessageRect{left, h - 3, left + 14, h - 1};
    }
    l.titleKey = title_key(flags);
    return l;
}
