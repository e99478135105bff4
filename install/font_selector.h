#pragma once
// The choice of Varek's font: a small dialog shows the chosen file and offers the list of
// the font files in the program's directory; the choice goes to "Font.Varek".
#include <string>
#include <vector>

#include "config/catalog.h"
#include "config/places.h"
#include "controls/tv.h"

namespace install {

constexpr int kFontNameMax = 16;
constexpr int cmChangeFont = 1029;

// What the dialog starts with: "Font.Varek", or the default entry's text when that is
// empty; at most 16 characters.
std::string font_initial_text(const config::Catalogues& catalogues);
// OK with `text`: the default entry's text stores an empty name (the built-in font).
void font_store(config::Catalogues& catalogues, const std::string& text);
// The list: the default entry's text and the names in the directory matching "*.fnt"
// (letter case ignored, as DOS does), sorted by bytes. Names longer than a setting can
// hold are left out: chosen, they could never be found again.
std::vector<std::string> font_list(const std::string& defaultText, const char* directory);

class TFontListDialog : public tv::TvFrameDialog {
public:
    TFontListDialog(finalcut::FWidget* owner, const config::Catalogues& texts, const std::vector<std::string>& items);
    // The current item's text.
    std::string selected() const;
    finalcut::FListBox* list() { return list_; }

private:
    finalcut::FListBox* list_ = nullptr;
    std::vector<std::string> items_;
};

class TFontSelector : public tv::TvFrameDialog {
public:
    // "Change" lists the fonts of `directory` (where they ship: the program directory).
    TFontSelector(finalcut::FWidget* owner, const config::Catalogues& texts, const std::string& text,
                  std::string directory);
    std::string text() const;
    void setName(const std::string& text);
    finalcut::FLineEdit* input() { return input_; }
    // "Change": the list dialog; its choice replaces the name.
    void change();

private:
    finalcut::FLineEdit* input_ = nullptr;
    // The line shows Unicode; the setting keeps the catalogue's and the directory's bytes.
    std::string bytes_;
    const config::Catalogues& texts_;
    std::string directory_;
};

// The command "ST.font": the fonts of the program directory.
void font_command(config::Catalogues& catalogues, const config::Places& places);

}  // namespace install
