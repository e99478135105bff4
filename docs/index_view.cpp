#include "docs/index_view.h"

#include <algorithm>

#include "config/catalog.h"
#include "controls/screen_text.h"

using namespace finalcut;

namespace docs {

// ---- TIndexViewDialog ------------------------------------------------------------------

TIndexViewDialog::TIndexViewDialog(FWidget* owner, Manual& manual)
    : tv::TvFrameDialog{FString{tv::to_screen(message_text(manual.catalogues(), "DocsIndex").text())}, owner}, manual_(manual) {
    tv::placeWindow(this, tv::TRect{10, 4, 70, 18});
    lockFrame(false);
    setTitlebarButtonVisibility(false);
    setResizeable(true);
    setMinimumSize(FSize{20, 5});
    // The toolkit's list carries its own scroll bar, in the column the classic one takes.
    list_ = new FListBox{this};
    adjustSize();
    const int rows = manual_.index_count();
    for (int row = 0; row < rows; ++row) list_->insert(FString{tv::to_screen(manual_.index_title(row).c_str())});
    if (rows > 0) list_->setCurrentItem(size_t(std::min(manual_.last_index_row(), rows - 1)) + 1);
    list_->addCallback("clicked", [this] { choose(); });
    list_->setFocus();
}

// The list fills the window, whatever size the user gave it.
void TIndexViewDialog::adjustSize() {
    tv::TvFrameDialog::adjustSize();
    if (list_) tv::placeControl(list_, tv::TRect{2, 1, int(getWidth()) - 1, int(getHeight()) - 1});
}

void TIndexViewDialog::choose() {
    const int focused = int(list_->currentItem()) - 1;
    const IndexRow* row = manual_.index_row(focused);
    if (!row) {
        endModal(tv::cmCancel);  // an empty index has no row to take
        return;
    }
    manual_.set_last_index_row(focused);
    chapter_ = focused + 1;
    manual_.set_current_document(row->member);
    endModal(tv::cmOK);
}

void TIndexViewDialog::onKeyPress(FKeyEvent* ev) {
    if (isEnterKey(ev->key())) {
        ev->accept();
        choose();
        return;
    }
    tv::TvFrameDialog::onKeyPress(ev);
}

}  // namespace docs
