/*
 * Lets the user pick a font file and keeps the pick as a setting. The command opens the selector
 * with the stored name; its "Change" button opens a second dialog with the directory's fonts, and
 * a choice there replaces the name in the first. Nothing is stored until the selector itself ends
 * with OK. Names travel as raw bytes throughout and are converted to screen text just for display,
 * so what is stored still matches the file's name.
 */
#include "install/font_selector.h"

#include <string.h>
#include <fnmatch.h>

#include <algorithm>
#include <utility>

#include "config/catalog.h"
#include "platform/sysio.h"
#include "controls/screen_text.h"

using namespace finalcut;

namespace install {

namespace {

std::string default_text(const config::Catalogues& texts) {
    const String t = message_text(texts, "DefaultFont");
    return std::string(t.text(), size_t(t.length()));
}

FString screen(const std::string& bytes) { return FString{tv::to_screen(bytes.c_str())}; }


}  // namespace

std::string font_initial_text(const config::Catalogues& catalogues) {
    std::string text = catalogues.setting("Font.Varek");
    if (text.empty()) text = default_text(catalogues);
    if (text.size() > size_t(kFontNameMax)) text.resize(size_t(kFontNameMax));
    return text;
}

void font_store(config::Catalogues& catalogues, const std::string& text) {
    // An empty setting reads back as the default entry's text in font_initial_text, so storing ""
    // for that text brings the same line up the next time.
    catalogues.settings.set(String("Font.Varek"), String(text == default_text(catalogues) ? "" : text.c_str()));
}

std::vector<std::string> font_list(const std::string& defaultText, const char* directory) {
    std::vector<std::string> items{defaultText};
    // The vector reaches the callback through the context pointer, as the lambda captures nothing.
    sys::list_directory(directory, [](const char* name, void* context) {
        auto* list = static_cast<std::vector<std::string>*>(context);
        if (strlen(name) <= size_t(kFontNameMax) && fnmatch("*.fnt", name, FNM_CASEFOLD) == 0)
            list->push_back(name);
        return 0;
    }, &items);
    // The default entry is sorted along with the file names, so it need not end up first.
    std::sort(items.begin(), items.end());  // std::string compares bytes as unsigned
    return items;
}

// ---- the list --------------------------------------------------------------------------

TFontListDialog::TFontListDialog(FWidget* owner, const config::Catalogues& texts, const std::vector<std::string>& items)
    : tv::TvFrameDialog{FString{tv::to_screen(message_text(texts, "FontDlg.Name").text())}, owner},
      items_(items) {
    tv::placeWindow(this, tv::TRect{20, 2, 59, 15});
    // The toolkit's list box carries its scroll bar inside: it takes the bar's column too.
    list_ = new FListBox{this};
    tv::placeControl(list_, tv::TRect{3, 3, 20, 11});
    // Rows are inserted in the order of items_; selected() depends on this to turn a row number
    // back into the original bytes.
    for (const std::string& item : items_) list_->insert(screen(item));
    list_->addCallback("clicked", [this] { endModal(tv::cmOK); });
    auto* label = new FLabel{FString{tv::to_caption(message_text(texts, "Fonts").text())}, this};
    tv::placeControl(label, tv::TRect{3, 2, 9, 3});
    label->setAccelWidget(list_);
    addButton(tv::TRect{22, 3, 36, 5}, FString{tv::to_caption(message_text(texts, "OK").text())}, tv::cmOK, true);
    addButton(tv::TRect{22, 5, 36, 7}, FString{tv::to_caption(message_text(texts, "Cancel").text())},
              tv::cmCancel);
    list_->setFocus();
}

std::string TFontListDialog::selected() const {
    // With three items, row 1 gives items_[0] and row 3 items_[2]; row 0 or 4 gives an empty
    // string.
    const std::size_t i = list_->currentItem();  // 1-based
    return i >= 1 && i <= items_.size() ? items_[i - 1] : std::string();
}

// ---- the selector ----------------------------------------------------------------------

TFontSelector::TFontSelector(FWidget* owner, const config::Catalogues& texts, const std::string& text,
                             std::string directory)
    : tv::TvFrameDialog{FString{tv::to_screen(message_text(texts, "Font.Setup").text())}, owner}, texts_(texts),
      directory_(std::move(directory)) {
    tv::placeWindow(this, tv::TRect{20, 5, 60, 13});
    input_ = new FLineEdit{this};
    tv::placeControl(input_, tv::TRect{3, 3, 20, 4});
    input_->setMaxLength(std::size_t(kFontNameMax));
    // The name changes only through "Change".
    input_->setFocusable(false);
    // Needs input_ to exist already, because it writes the shown line as well as the bytes.
    setName(text);
    auto* label = new FLabel{FString{tv::to_caption(message_text(texts, "Font").text())}, this};
    tv::placeControl(label, tv::TRect{3, 2, 9, 3});
    addButton(tv::TRect{23, 3, 37, 5}, FString{tv::to_caption(message_text(texts, "OK").text())}, tv::cmOK, true);
    addButton(tv::TRect{23, 5, 37, 7}, FString{tv::to_caption(message_text(texts, "Cancel").text())},
              tv::cmCancel);
    // "Change" does its work inside the dialog instead of ending it.
    auto* change = new FButton{FString{tv::to_caption(message_text(texts, "Change").text())}, this};
    tv::placeButton(change, tv::TRect{2, 5, 21, 7});
    // The button gets its own callback rather than a command, so pressing it leaves the selector
    // open.
    change->addCallback("clicked", [this] { this->change(); });
    change->setFocus();
}

std::string TFontSelector::text() const { return bytes_; }

void TFontSelector::setName(const std::string& text) {
    // The limit counts bytes of the stored form: a name of 20 bytes loses its last four. The line
    // shows a converted form of what is left, while text() returns these bytes.
    bytes_ = text.size() > size_t(kFontNameMax) ? text.substr(0, size_t(kFontNameMax)) : text;
    input_->setText(screen(bytes_));
    input_->redraw();
}

void TFontSelector::change() {
    // The directory is listed anew at each press, and an empty directory name means the current
    // one.
    TFontListDialog list{tv::desktop() ? tv::desktop() : getParentWidget(), texts_,
                         font_list(default_text(texts_), directory_.empty() ? "." : directory_.c_str())};
    // Cancelling the list keeps the name as it was.
    if (exec_view(&list) == tv::cmOK) setName(list.selected());
}

void font_command(config::Catalogues& catalogues, const config::Places& places) {
    if (!tv::desktop()) return;
    // The fonts ship in the program directory.
    TFontSelector dialog{tv::desktop(), catalogues, font_initial_text(catalogues), places.program};
    if (exec_view(&dialog) == tv::cmOK) font_store(catalogues, dialog.text());
}

}  // namespace install
