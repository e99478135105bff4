// Every help text of setup and its commands has its German text in the catalogue, and the
// catalogue holds no help text that nothing shows any more.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "config/cli.h"
#include "config/environment.h"
#include "config/string.h"
#include "shell/commands.h"
#include "shell/options.h"

namespace {

std::vector<std::pair<std::string, std::string>> all_help_keys() {
    std::vector<std::pair<std::string, std::string>> keys;
    cli::collect_frame_keys(&keys);
    shell::collect_setup_help_keys(&keys);
    for (const cli::Command* const* c = shell::commands; *c; ++c) cli::collect_help_keys(**c, (*c)->name, &keys);
    return keys;
}

// The Help.* texts of a catalogue source, as the program's parser reads them.
std::map<std::string, std::string> help_texts(const std::string& file) {
    Environment env;
    EXPECT_EQ(env.load(file.c_str()), 0) << file;
    std::map<std::string, std::string> out;
    for (int b = 0; b < Environment::kBuckets; ++b) {
        Envar* head = env.head(b);
        for (Envar* e = head; e;) {
            const std::string key(e->key.text(), size_t(e->key.length()));
            if (key.rfind("Help.", 0) == 0) out[key] = std::string(e->value.text(), size_t(e->value.length()));
            e = e->next;
            if (e == head) break;
        }
    }
    return out;
}

TEST(HelpTexts, GermanHasEveryHelpTextAndNoOther) {
    const auto german = help_texts(VS_SOURCE_DIR "/data/message.ger.utf8");
    std::set<std::string> asked;
    std::string missing;
    for (const auto& [key, english] : all_help_keys()) {
        asked.insert(key);
        if (english.empty()) continue;
        auto it = german.find(key);
        if (it == german.end() || it->second.empty()) {
            std::string line = english;
            for (size_t p; (p = line.find('\n')) != std::string::npos;) line.replace(p, 1, "\\n");
            missing += key + " = " + line + "\n";
        }
    }
    EXPECT_EQ(missing, "") << "data/message.ger.utf8 lacks these (English given):\n" << missing;
    for (const auto& [key, text] : german) {
        EXPECT_TRUE(asked.count(key)) << "data/message.ger.utf8 has \"" << key << "\", which no help shows";
        EXPECT_FALSE(text.empty()) << key;
    }
}

}  // namespace
