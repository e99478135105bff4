#include "shell/setup_options.h"

#include <ctype.h>
#include <dirent.h>
#include <string.h>
#include <sys/stat.h>

#include "config/catalog.h"
#include "config/environment.h"

namespace shell {

namespace {
std::string setting(const char* key) {
    const Envar* e = setupEnv.find(String(key));
    return e ? std::string(e->value.text()) : std::string();
}
// An empty setting means English; taken literally, the first catalogue found would be
// shown as chosen, and OK would switch to it.
std::string current_language() {
    const std::string code = setting("SetupLanguage");
    return code.empty() ? std::string("eng") : code;
}
}  // namespace

LanguageOffer offered_languages(const char* directory) {
    LanguageOffer offer;
    const std::string current = current_language();
    DIR* dir = opendir(directory);
    if (!dir) return offer;
    while (const dirent* e = readdir(dir)) {
        std::string name = e->d_name;
        for (char& c : name) c = char(tolower((unsigned char)c));
        if (name.rfind("message.", 0) != 0) continue;
        struct stat st;
        const std::string path = std::string(directory) + "/" + e->d_name;
        if (stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
        const std::string code = name.substr(8);
        const String label = message_text(code.c_str());
        if (label.length() == 0) continue;
        // Byte for byte against the setting as it stands.
        if (code == current) offer.current = offer.codes.count();
        offer.codes.add(String(code.c_str()));
        offer.labels.push_back(label.text());
    }
    closedir(dir);
    return offer;
}

bool apply_setup_options(const LanguageOffer& offer, int radio, bool askForTrack, bool showLicense) {
    bool restart = false;
    const int n = offer.codes.count();
    const int position = n - radio - 1;
    if (radio >= 0 && position >= 0 && position < n) {
        const String code = offer.codes.at(position);
        if (code.length() == 3 && current_language() != code.text()) {
            setupEnv.set(String("SetupLanguage"), code);
            restart = true;
        }
    }
    setupEnv.set(String("AskForTrack"), String(askForTrack ? "yes" : "no"));
    setupEnv.set(String("ShowLicense"), String(showLicense ? "yes" : "no"));
    return restart;
}

}  // namespace shell
