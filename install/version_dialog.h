#pragma once
// The language and the edition the next installation takes ("VarekLanguage",
// "Modification" in setup.ini), chosen from the languages the configuration lists.
#include <string>
#include <vector>

#include "config/catalog.h"
#include "controls/tv.h"
#include "controls/radio_column.h"

namespace install {

constexpr int kLanguageKeys = 5;  // "Language0" to "Language4"

struct VariantChoice {
    std::vector<int> keys;            // numbers of the existing language keys, ascending
    std::vector<std::string> codes;   // their values
    int language = 0;                 // preset item: the one naming "VarekLanguage"
    int edition = 0;                  // 0 "prof", 1 "lite"
};

// Read from setup.ini.
VariantChoice variant_choice(const config::Catalogues& catalogues);
// OK with language item `item` and edition `edition`: the item's own key gives the
// language, so a gap in the numbering cannot store another key's value; with no
// language listed the language stays as it was.
void apply_variant(config::Catalogues& catalogues, const VariantChoice& choice, int item, int edition);

class TVariantDialog : public tv::TvFrameDialog {
public:
    TVariantDialog(finalcut::FWidget* owner, const config::Catalogues& texts, const VariantChoice& choice);
    tv::RadioColumn& languages() { return languages_; }
    tv::RadioColumn& editions() { return editions_; }

private:
    tv::RadioColumn languages_;
    tv::RadioColumn editions_;
};

// The command "ST.version".
void version_command(config::Catalogues& catalogues);

}  // namespace install
