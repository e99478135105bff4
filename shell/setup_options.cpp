/*
 * Finds the languages the options dialog can offer and stores what its OK chooses.
 * offered_languages collects codes and labels side by side, so one position serves both lists, and
 * apply_setup_options takes the same offer back to turn a radio number into such a position. Both
 * compare with current_language, which makes an empty setting count as English. The settings table
 * is changed but not saved here.
 */
#include "shell/setup_options.h"

#include <ctype.h>
#include <string.h>

#include <utility>

#include "config/catalog.h"
#include "config/environment.h"
#include "platform/hostio.h"
#include "platform/sysio.h"

namespace shell {

namespace {
// An empty setting means English; taken literally, the first catalogue found would be
// shown as chosen, and OK would switch to it.
std::string current_language(const config::Catalogues& catalogues) {
    const std::string code = catalogues.setting("SetupLanguage");
    return code.empty() ? std::string("eng") : code;
}
}  // namespace

LanguageOffer offered_languages(const config::Catalogues& catalogues, const char* directory) {
    struct Scan {
        LanguageOffer offer;
        const char* directory;
        const std::string current;
        const config::Catalogues& catalogues;
    } scan{LanguageOffer(), directory, current_language(catalogues), catalogues};
    sys::list_directory(directory, [](const char* entry, void* context) {
        Scan& s = *static_cast<Scan*>(context);
        std::string name = entry;
        for (char& c : name) c = char(tolower((unsigned char)c));
        if (name.rfind("message.", 0) != 0) return 0;
        // The path keeps the entry's own spelling, because the lowered name need not exist on a
        // case-sensitive file system: "MESSAGE.GER" is looked up as it stands and offered as
        // "ger".
        const hostio::PathKind kind = hostio::path_kind(std::string(s.directory) + "/" + entry);
        if (kind == hostio::kNoEntry || kind == hostio::kDirectory) return 0;
        const std::string code = name.substr(8);
        const String label = message_text(s.catalogues, code.c_str());
        if (label.length() == 0) return 0;
        // Byte for byte against the setting as it stands.
        if (code == s.current) s.offer.current = s.offer.codes.count();
        s.offer.codes.add(String(code.c_str()));
        s.offer.labels.push_back(label.text());
        return 0;
    }, &scan);
    return std::move(scan.offer);
}

bool apply_setup_options(config::Catalogues& catalogues, const LanguageOffer& offer, int radio, bool askForTrack, bool showLicense) {
    bool restart = false;
    const int n = offer.codes.count();
    // Undoes radio_of_position: with 4 languages radio 3 is position 0 and radio 0 is position 3.
    // No checked button (-1) gives 4, and radio 0 of an empty offer gives -1; the range test turns
    // both away.
    const int position = n - radio - 1;
    if (radio >= 0 && position >= 0 && position < n) {
        const String code = offer.codes.at(position);
        if (code.length() == 3 && current_language(catalogues) != code.text()) {
            catalogues.settings.set(String("SetupLanguage"), code);
            restart = true;
        }
    }
    catalogues.settings.set(String("AskForTrack"), String(askForTrack ? "yes" : "no"));
    catalogues.settings.set(String("ShowLicense"), String(showLicense ? "yes" : "no"));
    return restart;
}

}  // namespace shell
