#pragma once
// A run's tables: configuration, message catalogue, fonts and file-system codes.
#include <string>
#include <vector>

#include "config/environment.h"

struct FormatArg;

namespace config {

// The session holds them; main reads the language's catalogue into its own before the
// session exists, for what it says first; a test makes its own.
struct Catalogues {
    Environment settings;  // "setup.ini" merged with "setup.upd"; written back at the end
    Environment messages;  // catalogue of the current language
    Environment fonts;     // "fonts.ini"
    Environment fsc;       // "fsc.ini"

    Catalogues() = default;
    Catalogues(const Catalogues&) = delete;
    Catalogues& operator=(const Catalogues&) = delete;

    // Exchanges every table with `other`'s.
    void swap(Catalogues& other);
    // The value of a setting, empty when it is missing.
    std::string setting(const char* key) const;
};

}  // namespace config

// The texts below come from the catalogues they are given: the session's, the port's
// (UserPort::catalogues), main's own before a session exists, or a test's.

// The text of a message key in the catalogues' language; empty when the key is missing.
String message_text(const config::Catalogues& texts, const char* key);

// The code page of the catalogue's language as iconv names it ("CP850"); CP437 when
// fonts.ini names none or something else.
std::string catalog_code_page(const config::Catalogues& texts);
// A text in the catalogue's code page as UTF-8, a byte without a character as '?'.
std::string catalog_to_utf8(const config::Catalogues& texts, const std::string& bytes);
// The catalogue's text of `key` in UTF-8, or `english` where the catalogue has none (a
// language not translated yet, a test without catalogue, a null key).
std::string catalog_text(const config::Catalogues& texts, const char* key, const char* english);
// UTF-8 typed by the user in the catalogue's code page; false when it holds a character
// the code page lacks, or is not UTF-8.
bool utf8_to_catalog(const config::Catalogues& texts, const std::string& utf8, std::string* bytes);
// The catalogue's text of `key` as a format with these arguments, in UTF-8; `english`
// where the catalogue has none or its text does not take them (a catalogue is a file
// anyone may edit). Null key: the English.
std::string catalog_format(const config::Catalogues& texts, const char* key, const char* english,
                           const FormatArg* args, int count, bool inCodePage = false);
// The same with texts for arguments (the conversions of `english` all %s). `inCodePage`:
// the catalogue's own bytes, for a text that becomes an argument of a catalogue text shown
// through a UserPort (which converts the whole).
std::string catalog_format(const config::Catalogues& texts, const char* key, const char* english,
                           const std::vector<std::string>& args, bool inCodePage = false);
