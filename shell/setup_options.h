#pragma once
// The setup options without the screen: the languages offered (from the catalogue files
// in the program directory) and what OK stores. Free of the toolkit.
#include <string>
#include <vector>

#include "config/catalog.h"
#include "config/string.h"

namespace shell {

struct LanguageOffer {
    StringSet codes;                  // in directory order
    std::vector<std::string> labels;  // message_text(code), same order
    int current = 0;                  // position of "SetupLanguage" (0 when none matches)
};

// Every file (no directory) of `directory` whose lower-cased name starts with "message."
// and whose code (the rest, lower-cased) has a catalogue text.
LanguageOffer offered_languages(const config::Catalogues& catalogues, const char* directory = ".");

// The radio buttons show the languages in reverse order.
inline int radio_of_position(int count, int position) { return count - position - 1; }

// After OK: the language of radio button `radio` becomes "SetupLanguage" when it is a code
// of three characters other than the current one (true: the interface must be rebuilt);
// "AskForTrack" and "ShowLicense" are always stored.
bool apply_setup_options(config::Catalogues& catalogues, const LanguageOffer& offer, int radio, bool askForTrack, bool showLicense);

}  // namespace shell
