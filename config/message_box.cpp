#include "config/message_box.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "config/catalog.h"

namespace {

MessagePresenter presenter = terminal_message_box;

// Until formats are checked against their arguments, a text with any conversion is
// shown unformatted rather than handed to printf.
bool has_conversion(const char* format) {
    for (const char* p = format; *p; ++p) {
        if (*p != '%') continue;
        if (p[1] == '%') {
            ++p;
            continue;
        }
        return true;
    }
    return false;
}

const char* title_key(uint16_t flags) {
    static const char* const keys[] = {"Warning", "Error", "Info", "Confirm"};
    return keys[flags & 3];
}

}  // namespace

void set_message_presenter(MessagePresenter p) { presenter = p ? p : terminal_message_box; }

int message_box_text(const char* text, uint16_t flags) { return presenter(text ? text : "", flags); }

int message_box(uint16_t flags, const char* format, ...) {
    if (!format) format = "";
    if (!has_conversion(format)) {
        std::string plain;
        for (const char* p = format; *p; ++p) {
            plain += *p;
            if (p[0] == '%' && p[1] == '%') ++p;
        }
        return message_box_text(plain.c_str(), flags);
    }
    return message_box_text(format, flags);
}

int terminal_message_box(const char* text, uint16_t flags) {
    String title = message_text(title_key(flags));
    std::string line = title.length() ? std::string(title.text()) + ": " : std::string();
    for (const char* p = text; *p; ++p)
        if (*p != 3 && *p != 4) line += *p == '\n' ? ' ' : *p;
    std::fprintf(stderr, "%s\n", line.c_str());
    if (flags & mfYesButton) {
        std::fprintf(stderr, "[y/n] ");
        char answer[64];
        if (!std::fgets(answer, sizeof answer, stdin)) return cmCancel;
        return answer[0] == 'y' || answer[0] == 'Y' ? cmYes : cmNo;
    }
    return flags & mfOKButton ? cmOK : cmCancel;
}
