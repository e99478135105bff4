#pragma once
// Why the virtual PC refused something, in a form the layers above can show in the user's
// language: the catalogue key of the text, its English (a format whose conversions are all
// %s) and the arguments. The platform knows no catalogue; it only names the text.
#include <string>
#include <utility>
#include <vector>

namespace vpc {

struct Said {
    const char* key = nullptr;  // null: the words are the system's own (strerror) or a test aid's
    const char* english = "";
    std::vector<std::string> args;

    // The English with the arguments in place.
    std::string text() const {
        std::string out;
        size_t next = 0;
        for (const char* p = english; *p; ++p) {
            if (p[0] == '%' && p[1] == 's') {
                if (next < args.size()) out += args[next++];
                ++p;
            } else if (p[0] == '%' && p[1] == '%') {
                out += '%';
                ++p;
            } else {
                out += *p;
            }
        }
        return out;
    }
};

// Fills both forms of a reason, where the caller asked for them.
inline void say(std::string* error, Said* said, const char* key, const char* english,
                std::vector<std::string> args) {
    Said s{key, english, std::move(args)};
    if (error) *error = s.text();
    if (said) *said = std::move(s);
}

}  // namespace vpc
