// Checks the shipped text files as the program reads them: every message key the code
// asks for has a text in every catalogue, each text takes exactly the arguments its
// callers pass, and the fonts, font table, type list and default configuration are usable.
#include <gtest/gtest.h>
#include <iconv.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "config/environment.h"

namespace {

namespace fs = std::filesystem;

const std::string kDist = VS_DIST_DIR;
const std::string kSource = VS_SOURCE_DIR;

std::string read_file(const std::string& name) {
    std::ifstream f(name, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

std::string str(const String& s) { return std::string(s.text(), size_t(s.length())); }

std::string lower(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The argument kinds a printf format consumes, one per conversion: the length modifier
// followed by d (signed), u (unsigned), c, s, f (floating) or p. Empty error when usable.
std::vector<std::string> conversions(const std::string& format, std::string& error) {
    std::vector<std::string> kinds;
    error.clear();
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%') continue;
        if (++i < format.size() && format[i] == '%') continue;
        while (i < format.size() && std::strchr("-+ #0'", format[i])) ++i;
        while (i < format.size() && std::isdigit(static_cast<unsigned char>(format[i]))) ++i;
        if (i < format.size() && format[i] == '.') {
            ++i;
            while (i < format.size() && std::isdigit(static_cast<unsigned char>(format[i]))) ++i;
        }
        if (i < format.size() && format[i] == '*') {
            error = "a width or precision taken from an argument";
            return kinds;
        }
        std::string length;
        while (i < format.size() && std::strchr("hlLqjzt", format[i])) length += format[i++];
        if (i >= format.size()) {
            error = "a conversion cut off at the end";
            return kinds;
        }
        const char c = format[i];
        std::string kind;
        if (std::strchr("di", c)) kind = "d";
        else if (std::strchr("uoxX", c)) kind = "u";
        else if (std::strchr("fFeEgGaA", c)) kind = "f";
        else if (c == 'c' || c == 's' || c == 'p') kind = std::string(1, c);
        else {
            error = std::string("the conversion %") + c;
            return kinds;
        }
        kinds.push_back(length + kind);
    }
    return kinds;
}

std::string join(const std::vector<std::string>& v) {
    std::string out;
    for (const std::string& s : v) out += (out.empty() ? "" : " ") + s;
    return out.empty() ? "(none)" : out;
}

struct KeySpec {
    std::vector<std::string> args;
    int line;
};

// data/keys.txt: a key per line, then the conversions its text must use; '#' comments.
std::map<std::string, KeySpec> load_key_list(std::vector<std::string>* problems = nullptr) {
    std::map<std::string, KeySpec> keys;
    std::istringstream in(read_file(kSource + "/data/keys.txt"));
    std::string line;
    for (int n = 1; std::getline(in, line); ++n) {
        line = line.substr(0, line.find('#'));
        std::istringstream words(line);
        std::string key, word, format;
        if (!(words >> key)) continue;
        while (words >> word) format += word;
        std::string error;
        KeySpec spec{conversions(format, error), n};
        if (problems && !error.empty())
            problems->push_back("keys.txt line " + std::to_string(n) + ": " + error);
        if (problems && keys.count(key))
            problems->push_back("keys.txt line " + std::to_string(n) + ": " + key + " listed twice");
        keys[key] = spec;
    }
    return keys;
}

// Every entry of a loaded table, key to value.
std::map<std::string, std::string> entries(const Environment& env) {
    std::map<std::string, std::string> out;
    for (int b = 0; b < Environment::kBuckets; ++b) {
        Envar* head = env.head(b);
        if (!head) continue;
        Envar* e = head;
        do {
            out[str(e->key)] = str(e->value);
            e = e->next;
        } while (e != head);
    }
    return out;
}

std::map<std::string, std::string> load_table(const std::string& path) {
    Environment env;
    EXPECT_EQ(env.load(path.c_str()), 0) << path;
    return entries(env);
}

// The shipped catalogues: language code ("eng" for "message.eng") to file.
std::map<std::string, std::string> catalogue_files() {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::directory_iterator(kDist)) {
        const std::string name = lower(e.path().filename().string());
        if (e.is_regular_file() && name.rfind("message.", 0) == 0)
            out[name.substr(8)] = e.path().string();
    }
    return out;
}

std::string decode(const std::string& bytes, const std::string& codePage, bool& ok) {
    iconv_t cd = iconv_open("UTF-8", codePage.c_str());
    ok = cd != (iconv_t)-1;
    if (!ok) return {};
    std::string in = bytes, out(bytes.size() * 4 + 4, '\0');
    char* ip = in.data();
    char* op = out.data();
    size_t il = in.size(), ol = out.size();
    ok = iconv(cd, &ip, &il, &op, &ol) != (size_t)-1;
    iconv_close(cd);
    out.resize(out.size() - ol);
    return out;
}

class Catalogues : public ::testing::Test {
protected:
    void SetUp() override {
        keys_ = load_key_list();
        for (const auto& [code, file] : catalogue_files()) tables_[code] = load_table(file);
        ASSERT_TRUE(tables_.count("eng")) << "message.eng is missing from " << kDist;
        ASSERT_GE(tables_.size(), 2u) << "a second language is needed to try the switch";
    }
    std::map<std::string, KeySpec> keys_;
    std::map<std::string, std::map<std::string, std::string>> tables_;
};

TEST(KeyList, IsWellFormed) {
    std::vector<std::string> problems;
    auto keys = load_key_list(&problems);
    for (const std::string& p : problems) ADD_FAILURE() << p;
    EXPECT_GT(keys.size(), 100u);
    for (const char* key : {"OK", "Cancel", "Prtn.save?", "err_no_track", "install_success"})
        EXPECT_TRUE(keys.count(key)) << key;
}

TEST(KeyList, ConversionsAreReadAsPrintfReadsThem) {
    struct Case {
        const char* format;
        const char* kinds;  // empty: unusable
    };
    const Case cases[] = {
        {"plain text", "(none)"},
        {"100%% done", "(none)"},
        {"%s %d: %ld MB", "s d ld"},
        {"%-6.1f %2.2X %c %lu %%%s", "f u c lu s"},
        {"%*d", ""},
        {"%n", ""},
        {"50%", ""},
    };
    for (const Case& c : cases) {
        std::string error;
        auto kinds = conversions(c.format, error);
        if (*c.kinds) {
            EXPECT_EQ(error, "") << c.format;
            EXPECT_EQ(join(kinds), c.kinds) << c.format;
        } else {
            EXPECT_NE(error, "") << c.format;
        }
    }
}

// A key missing from keys.txt would escape every other check.
TEST(KeyList, HoldsEveryKeyTheCodeAsksFor) {
    const auto keys = load_key_list();
    const auto files = catalogue_files();
    // The catalogues or the port a text comes from, when the call names them first.
    const std::string from = R"re((?:(?:[\w.>*-]|\(\))+\s*,\s*)?)re";
    const std::regex call(R"re(message_text\s*\(\s*)re" + from + R"re("([^"]+)"\s*\))re");
    // The lookups with an English fallback: a misspelt key would show the English for ever,
    // and an English text that takes other arguments than the catalogue's makes every
    // translation give way to it.
    const std::regex keyed[] = {
        std::regex(R"re(\b(?:catalog_text|catalog_format|keyed|report_key|fail_keys?|note_keys?)\s*\(\s*)re" + from +
                   R"re("([^"]+)"\s*,\s*"((?:[^"\\]|\\.)*)"\s*[,)])re"),
        // The virtual PC names its reasons' keys in a refusal or a braced list.
        std::regex(R"re((?:\b(?:say|refuse)\s*\(|\{)\s*"(CLI\.[^"]+)"\s*,\s*"((?:[^"\\]|\\.)*)"\s*[,)}])re"),
    };
    int found = 0;
    for (auto it = fs::recursive_directory_iterator(kSource); it != fs::recursive_directory_iterator(); ++it) {
        const std::string name = it->path().filename().string();
        if (it->is_directory()) {
            // Build trees, hidden folders and whole-program tests are not the program's code.
            if (name.rfind("build", 0) == 0 || name[0] == '.' || name == "tests") it.disable_recursion_pending();
            continue;
        }
        const std::string ext = it->path().extension().string();
        if (ext != ".cpp" && ext != ".h") continue;
        // Unit tests and fuzzers ask for missing keys on purpose.
        if (name.find("_test.") != std::string::npos || name.find("fuzz") != std::string::npos) continue;
        const std::string text = read_file(it->path().string());
        for (std::sregex_iterator m(text.begin(), text.end(), call), end; m != end; ++m) {
            const std::string key = (*m)[1];
            ++found;
            EXPECT_TRUE(keys.count(key)) << it->path().string() << " asks for \"" << key
                                         << "\": add it to data/keys.txt with its arguments and to every catalogue";
        }
        for (const std::regex& form : keyed) {
            for (std::sregex_iterator m(text.begin(), text.end(), form), end; m != end; ++m) {
                const std::string key = (*m)[1];
                ++found;
                const auto spec = keys.find(key);
                if (spec == keys.end()) {
                    ADD_FAILURE() << it->path().string() << " asks for \"" << key
                                  << "\": add it to data/keys.txt with its arguments and to every catalogue";
                    continue;
                }
                std::string error;
                EXPECT_EQ(join(conversions((*m)[2], error)), join(spec->second.args))
                    << it->path().string() << ": the English of \"" << key << "\" against keys.txt line " << spec->second.line;
            }
        }
    }
    EXPECT_GT(found, 0) << "no message_text calls found under " << kSource;
}

// A note that a language without a translation of the manual needs, and English does not.
bool may_be_empty(const std::string& code, const std::string& key) { return code == "eng" && key == "Docs.english"; }

TEST_F(Catalogues, HaveATextForEveryKey) {
    for (const auto& [code, table] : tables_)
        for (const auto& [key, spec] : keys_) {
            auto it = table.find(key);
            EXPECT_TRUE(it != table.end() && (!it->second.empty() || may_be_empty(code, key)))
                << "message." << code << " has no text for \"" << key << "\"";
        }
}

TEST_F(Catalogues, TextsTakeExactlyTheirArguments) {
    for (const auto& [code, table] : tables_)
        for (const auto& [key, spec] : keys_) {
            auto it = table.find(key);
            if (it == table.end()) continue;
            std::string error;
            auto kinds = conversions(it->second, error);
            EXPECT_EQ(error, "") << "message." << code << " \"" << key << "\"";
            EXPECT_EQ(join(kinds), join(spec.args))
                << "message." << code << " \"" << key << "\" (keys.txt line " << spec.line << ")";
        }
}

// A key the list lacks is most often a misspelt one, whose real key then has no text.
// The help texts of the command line (Help.*) are the command tables' own, checked against
// them by the shell's tests; English needs none (the tables are English).
bool command_line_help(const std::string& key) { return key.rfind("Help.", 0) == 0; }

TEST_F(Catalogues, HoldOnlyListedKeys) {
    for (const auto& [code, table] : tables_)
        for (const auto& [key, value] : table)
            EXPECT_TRUE(keys_.count(key) || command_line_help(key))
                << "message." << code << " has the unknown key \"" << key << "\"";
}

// Each catalogue names every shipped language, or the options dialog does not offer it.
TEST_F(Catalogues, NameEveryLanguage) {
    for (const auto& [code, table] : tables_)
        for (const auto& [language, other] : tables_) {
            auto it = table.find(language);
            EXPECT_TRUE(it != table.end() && !it->second.empty())
                << "message." << code << " has no name for the language " << language;
        }
}

// Messages are sized by their longest line; the screen is 80 columns.
TEST_F(Catalogues, LinesFitOnTheScreen) {
    for (const auto& [code, table] : tables_)
        for (const auto& [key, value] : table) {
            // A terminal's lines, not a message box's.
            if (command_line_help(key) || key.rfind("CLI.", 0) == 0) continue;
            std::istringstream lines(value);
            std::string line;
            while (std::getline(lines, line))
                EXPECT_LE(line.size(), 66u) << "message." << code << " \"" << key << "\": " << line;
        }
}

// A semicolon in a text starts a comment and silently cuts the text.
TEST_F(Catalogues, NoTextIsCutByAComment) {
    for (const auto& [code, file] : catalogue_files()) {
        std::istringstream in(read_file(file));
        std::string line;
        for (int n = 1; std::getline(in, line); ++n) {
            EnvLine parsed = parse_env_line(line.data(), int32_t(line.size()));
            EXPECT_FALSE(parsed.entry && line.find(';') != std::string::npos)
                << "message." << code << " line " << n << ": " << line;
        }
    }
}

// Each catalogue is stored in the code page fonts.ini gives for its language; one kept in
// UTF-8 here must come out as its source once decoded.
TEST_F(Catalogues, AreStoredInTheirCodePage) {
    auto fonts = load_table(kDist + "/fonts.ini");
    for (const auto& [code, file] : catalogue_files()) {
        std::string page = fonts.count("CodePage." + code) ? fonts["CodePage." + code] : "437";
        bool ok;
        const std::string bytes = read_file(file);
        const std::string text = decode(bytes, "CP" + page, ok);
        EXPECT_TRUE(ok) << "message." << code << " is not valid code page " << page;
        for (size_t i = 0; i + 1 < bytes.size(); ++i)
            if ((unsigned char)bytes[i] == 0xC3 && ((unsigned char)bytes[i + 1] & 0xC0) == 0x80) {
                ADD_FAILURE() << "message." << code << " still holds UTF-8 at byte " << i;
                break;
            }
        const std::string source = kSource + "/data/message." + code + ".utf8";
        if (fs::exists(source)) {
            EXPECT_EQ(text, read_file(source)) << file;
        }
    }
}

using Glyphs = std::string;  // 4096 bytes: 256 glyphs of 16 rows

std::string glyph(const Glyphs& f, int c) { return f.substr(size_t(16 * c), 16); }

TEST(Fonts, EveryLanguageHasAScreenFontAndCodePage) {
    auto fonts = load_table(kDist + "/fonts.ini");
    ASSERT_FALSE(fonts.empty());
    std::set<std::string> codes = {""};  // the empty code stands for English
    for (const auto& [code, file] : catalogue_files()) codes.insert(code);
    for (const std::string& code : codes) {
        SCOPED_TRACE("language \"" + code + "\"");
        const std::string file = fonts["Font." + code];
        ASSERT_FALSE(file.empty()) << "fonts.ini lacks Font." << code;
        EXPECT_EQ(fs::file_size(kDist + "/" + file), 4096u) << file;
        const std::string page = fonts["CodePage." + code];
        EXPECT_TRUE(page == "437" || page == "850") << "CodePage." << code << " = " << page;
    }
    // Code pages differ in the upper half, so their fonts must too: 0x9B is a cent sign in
    // 437 and o with a stroke in 850.
    const Glyphs eng = read_file(kDist + "/" + fonts["Font."]);
    for (const auto& [key, value] : fonts)
        if (key.rfind("CodePage.", 0) == 0 && value != fonts["CodePage."]) {
            const Glyphs other = read_file(kDist + "/" + fonts["Font." + key.substr(9)]);
            EXPECT_NE(glyph(eng, 0x9B), glyph(other, 0x9B)) << key;
        }
}

TEST(Fonts, DrawTheCharactersTheScreenNeeds) {
    int count = 0;
    const std::string hollowBox("\0\0\x7E\x42\x42\x42\x42\x42\x42\x42\x42\x7E\0\0\0\0", 16);
    for (const auto& e : fs::directory_iterator(kDist)) {
        if (lower(e.path().extension().string()) != ".fnt") continue;
        ++count;
        SCOPED_TRACE(e.path().filename().string());
        const Glyphs f = read_file(e.path().string());
        ASSERT_EQ(f.size(), 4096u);
        EXPECT_EQ(glyph(f, ' '), std::string(16, '\0'));
        EXPECT_EQ(glyph(f, 0xDB), std::string(16, '\xFF')) << "full block";
        // The horizontal line 0xC4, shared by both code pages: full rows or empty ones.
        const std::string line = glyph(f, 0xC4);
        EXPECT_TRUE(std::all_of(line.begin(), line.end(), [](char r) { return r == 0 || r == '\xFF'; }));
        EXPECT_NE(line, std::string(16, '\0'));
        // Window frames are double lines: they must not look like the single ones.
        EXPECT_NE(glyph(f, 0xCD), line) << "double horizontal line";
        EXPECT_NE(glyph(f, 0xBA), glyph(f, 0xB3)) << "double vertical line";
        std::set<std::string> seen;
        for (int c = 0x21; c < 0x7F; ++c) {
            EXPECT_NE(glyph(f, c), std::string(16, '\0')) << "character " << c << " is blank";
            EXPECT_TRUE(seen.insert(glyph(f, c)).second) << "character " << c << " repeats another";
        }
        for (int c = 1; c < 256; ++c) EXPECT_NE(glyph(f, c), hollowBox) << "no glyph for character " << c;
        // The three shades, used for the desktop and the progress bar, are three shapes.
        EXPECT_EQ(std::set<std::string>({glyph(f, 0xB0), glyph(f, 0xB1), glyph(f, 0xB2)}).size(), 3u);
    }
    EXPECT_GE(count, 2);
}

TEST(TypeList, PairsNamesWithHexCodes) {
    auto fsc = load_table(kDist + "/fsc.ini");
    std::string all;
    for (const char* key : {"FSC0", "FSC1", "FSC2", "FSC3"}) all += " " + fsc[key];
    std::istringstream in(all);
    std::vector<std::string> tokens;
    for (std::string t; in >> t;) tokens.push_back(t);
    ASSERT_GE(tokens.size(), 8u);
    EXPECT_EQ(tokens.size() % 2, 0u) << "a name without a code";
    std::set<long> codes;
    for (size_t i = 0; i + 1 < tokens.size(); i += 2) {
        const std::string& code = tokens[i + 1];
        char* end;
        long v = std::strtol(code.c_str(), &end, 16);
        EXPECT_TRUE(*end == 0 && v > 0 && v <= 0xFF) << tokens[i] << " " << code;
        EXPECT_TRUE(codes.insert(v).second) << code << " offered twice";
    }
}

TEST(DefaultSetup, StartsAFirstRunWithUsableSettings) {
    // The settings as they ship: the program directory's copy is the user's once setup ran.
    auto setup = load_table(VS_SOURCE_DIR "/data/setup.ini");
    const auto files = catalogue_files();
    EXPECT_FALSE(setup.count("TimesOpened")) << "the first run must show the licence";
    if (setup.count("SetupLanguage")) {
        EXPECT_TRUE(files.count(setup["SetupLanguage"]));
    }
    for (const char* key : {"AskForTrack", "ShowLicense"})
        EXPECT_TRUE(setup[key] == "yes" || setup[key] == "no") << key << " = " << setup[key];
    std::set<std::string> languages;
    for (int n = 0; n <= 4; ++n) {
        const std::string key = "Language" + std::to_string(n);
        if (!setup.count(key)) continue;
        languages.insert(setup[key]);
        for (const auto& [code, file] : files)
            EXPECT_FALSE(load_table(file)[setup[key]].empty())
                << "message." << code << " has no name for the Varek language " << setup[key];
    }
    EXPECT_TRUE(languages.count("eng") && languages.count("ger"));
    EXPECT_TRUE(languages.count(setup["VarekLanguage"])) << setup["VarekLanguage"];
    EXPECT_TRUE(setup["Modification"] == "prof" || setup["Modification"] == "lite");
}

}  // namespace
