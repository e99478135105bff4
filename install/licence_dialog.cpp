#include "install/licence_dialog.h"

#include "config/catalog.h"
#include "controls/screen_text.h"
#include "docs/manual.h"
#include "install/install_menu.h"
#include "install/track_backup.h"

using namespace finalcut;

namespace install {

namespace {
FString caption(const config::Catalogues& texts, const char* key) {
    return FString{tv::to_caption(message_text(texts, key).text())};
}

// A button that lets its dialog have the arrow and page keys first: the toolkit would
// otherwise spend the arrows on moving the focus through the dialog.
class KeyButton : public FButton {
public:
    KeyButton(const FString& text, TLicenseDialog* dialog) : FButton{FString{text}, dialog}, dialog_(dialog) {}

protected:
    void onKeyPress(FKeyEvent* ev) override {
        if (dialog_->handleKey(ev->key())) {
            ev->accept();
            return;
        }
        FButton::onKeyPress(ev);
    }

private:
    TLicenseDialog* dialog_;
};
}  // namespace

TLicenseDialog::TLicenseDialog(FWidget* owner, docs::Manual& manual)
    : tv::TvFrameDialog{FString{tv::to_screen(message_text(manual.catalogues(), "LicenseAgreement").text())}, owner} {
    // 80 x 23: on the classic screen row 1 down to the footer; neither moved nor closed by
    // its frame. Centred from its first draw: only a change of size centres it later.
    tv::placeWindow(this, tv::TRect{0, 1, 80, 24});
    centre();
    manual.set_current_document("license.man");
    scrollBar_ = new docs::TScrollBar{this};
    tv::placeControl(scrollBar_, tv::TRect{77, 2, 78, 19});
    interior_ = new docs::TInterior{this, tv::TRect{3, 2, 77, 19}, scrollBar_, manual};
    agree_ = new KeyButton{caption(manual.catalogues(), "Agree"), this};
    tv::placeButton(agree_, tv::TRect{15, 20, 35, 22});
    agree_->addCallback("clicked", [this] { endModal(tv::cmYes); });
    setDefaultButton(agree_);
    decline_ = new KeyButton{caption(manual.catalogues(), "Decline"), this};
    tv::placeButton(decline_, tv::TRect{45, 20, 65, 22});
    decline_->addCallback("clicked", [this] { endModal(tv::cmNo); });
    agree_->setFocus();
}

TLicenseDialog::~TLicenseDialog() = default;

bool TLicenseDialog::handleKey(FKey key) {
    // Left and right move between the two buttons and go no further.
    if (key == FKey::Left || key == FKey::Right) {
        FButton* to = key == FKey::Left ? agree_ : decline_;
        if (!to->hasFocus()) {
            to->setFocus();
            redraw();
        }
        return true;
    }
    // The scroll-bar keys scroll the text, whichever button has the focus.
    return scrollBar_->handleKey(key);
}

void TLicenseDialog::onKeyPress(FKeyEvent* ev) {
    if (handleKey(ev->key())) {
        ev->accept();
        return;
    }
    tv::TvFrameDialog::onKeyPress(ev);  // Esc declines
}

int show_licence(Session& session) {
    FWidget* desk = tv::desktop();
    if (!desk) return 1;  // a dialog that cannot be shown counts as a refusal
    session.manual.prepare(session.manual_file().c_str());
    TLicenseDialog dialog{desk, session.manual};
    return exec_view(&dialog) == tv::cmYes ? 0 : 1;
}

}  // namespace install
