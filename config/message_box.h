#pragma once
// Message boxes: a text and up to four buttons; title and captions come from the catalogue.
// Tasks show them through their UserPort (config/user_port.h); this is the boxes' shared
// part: the checked formatting and the layout. The terminal shows them in its own way.
// The text is often a catalogue text used as a printf format. The catalogue is a file the
// user can edit, so a format is checked against the arguments its caller really passes
// (number and kind of every conversion) before anything is formatted; a text that does
// not fit them is shown as it stands, its conversions as plain characters.
#include <stddef.h>
#include <stdint.h>

#include <string>
#include <type_traits>

#include "config/string.h"

enum : uint16_t {
    mfWarning = 0x0000,
    mfError = 0x0001,
    mfInformation = 0x0002,
    mfConfirmation = 0x0003,
    mfYesButton = 0x0100,
    mfNoButton = 0x0200,
    mfOKButton = 0x0400,
    mfCancelButton = 0x0800,
    // A question whose yes destroys the only copy of something: --yes does not answer it,
    // only a user who reads it (or an option of its own) does.
    mfByHand = 0x1000,
    mfYesNo = mfYesButton | mfNoButton,
};

// Commands that end a box.
enum : int { cmOK = 10, cmCancel = 11, cmYes = 12, cmNo = 13 };

// (left, top, right, bottom), right and bottom exclusive; only its size is used.
struct MessageRect {
    int left, top, right, bottom;
    int width() const { return right - left; }
    int height() const { return bottom - top; }
};

// One argument of a formatted message, with the kind the caller gave it.
struct FormatArg {
    enum Kind : char { kInteger = 'i', kUnsigned = 'u', kFloat = 'f', kText = 's' } kind;
    long long integer = 0;
    double real = 0;
    const char* text = nullptr;
};

inline FormatArg format_arg(const char* s) { return FormatArg{FormatArg::kText, 0, 0, s ? s : ""}; }
inline FormatArg format_arg(char* s) { return format_arg(static_cast<const char*>(s)); }
inline FormatArg format_arg(const String& s) { return FormatArg{FormatArg::kText, 0, 0, s.text()}; }
// The text must outlive the formatting (an argument of the same call does).
inline FormatArg format_arg(const std::string& s) { return FormatArg{FormatArg::kText, 0, 0, s.c_str()}; }
template <class T>
FormatArg format_arg(T v) {
    static_assert(std::is_arithmetic_v<T> || std::is_enum_v<T>,
                  "message arguments are numbers or texts");
    if constexpr (std::is_floating_point_v<T>)
        return FormatArg{FormatArg::kFloat, 0, double(v), nullptr};
    else if constexpr (std::is_enum_v<T>)
        return FormatArg{FormatArg::kInteger, static_cast<long long>(v), 0, nullptr};
    else if constexpr (std::is_unsigned_v<T>)
        return FormatArg{FormatArg::kUnsigned, static_cast<long long>(v), 0, nullptr};
    else
        return FormatArg{FormatArg::kInteger, static_cast<long long>(v), 0, nullptr};
}

// Formats `format` with the arguments into out (size > 0; the result is cut to size - 1
// characters). Conversions allowed: d i u x X o c with the length marks h hh l ll, s,
// and e f g for floating arguments, with flags, width and precision written as digits
// (at most 4095). Integer conversions take integer arguments of any width (the value is
// converted to the width the conversion names), c an integer, s a text. Every
// conversion needs an argument of its kind, in order; extra arguments are ignored.
// Anything else (%n, %*, %1$, an unknown or mismatched conversion, missing arguments)
// makes the result the format itself, unformatted, and returns false.
bool format_checked(char* out, size_t size, const char* format, const FormatArg* args, int count);

// Formatted texts are cut to this many characters.
constexpr int kMessageMax = 4095;


// The default rectangle: 40 x 9 centred on an 80 x 23 desktop (only the size matters).
MessageRect default_message_rect();

// The box's layout by its sizing rules, in the box's own coordinates (frame included).
struct MessageBoxLayout {
    int width, height;
    MessageRect text;  // where the static text goes
    int buttonCount;
    struct Button {
        const char* key;  // caption key
        int command;
        MessageRect bounds;
    } buttons[4];
    const char* titleKey;
};
MessageBoxLayout message_box_layout(int width, int height, const char* text, uint16_t flags);
