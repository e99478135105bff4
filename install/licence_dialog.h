#pragma once
// The licence agreement: "license.man" of the manual in a text pane, "Agree" and
// "Decline".
#include "controls/tv.h"
#include "docs/interior.h"

namespace install {

class TLicenseDialog : public tv::TvFrameDialog {
public:
    // Shows "license.man" of `manual` (prepared already).
    TLicenseDialog(finalcut::FWidget* owner, docs::Manual& manual);
    ~TLicenseDialog() override;

    finalcut::FButton* agreeButton() const { return agree_; }
    finalcut::FButton* declineButton() const { return decline_; }

    // The keys the dialog takes before its buttons see them: left and right between the
    // buttons, the scroll-bar keys for the text. True when taken.
    bool handleKey(finalcut::FKey key);

protected:
    void onKeyPress(finalcut::FKeyEvent* ev) override;

private:
    finalcut::FButton* agree_;
    finalcut::FButton* decline_;
    docs::TInterior* interior_;
    docs::TScrollBar* scrollBar_;
};

}  // namespace install
