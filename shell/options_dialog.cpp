/*
 * Shows the dialog for setup's language and two installation questions, and stores the answers.
 * The menu action collects the offered languages, runs the dialog on the desktop and passes the
 * controls' state to apply_setup_options when the user chose OK. If that asks for a restart, the
 * request goes to the session after the dialog is gone. The constructor reads the settings but
 * writes none, so Cancel leaves them as they are.
 */
#include "shell/options_dialog.h"

#include <string.h>

#include "config/catalog.h"
#include "controls/menu_action.h"
#include "controls/screen_text.h"
#include "shell/ui.h"

using namespace finalcut;

namespace shell {

namespace {
FString caption(const config::Catalogues& texts, const char* key) {
    return FString{tv::to_caption(message_text(texts, key).text())};
}
}  // namespace

TSetupOptionsDialog::TSetupOptionsDialog(FWidget* owner, const LanguageOffer& offer,
                                         const config::Catalogues& catalogues)
    : tv::TvFrameDialog{FString{tv::to_screen(message_text(catalogues, "SetupParms").text())}, owner} {
    tv::placeWindow(this, tv::TRect{0, 0, 60, 9});
    centre();
    const int n = offer.codes.count();
    std::vector<std::wstring> names;
    // The buttons run in the reverse order of the offer: with three languages, the first button
    // shows label 2 and the last label 0. A button's number is therefore not an index into the
    // offer, and radio_of_position converts the current one.
    for (int i = n - 1; i >= 0; --i) names.push_back(tv::to_screen(offer.labels[size_t(i)].c_str()));
    languages_.build(this, tv::TRect{3, 3, 24, n + 3}, names);
    if (n) languages_.select(radio_of_position(n, offer.current));
    track_ = new FCheckBox{caption(catalogues, "Setup.Trck1"), this};
    tv::placeControl(track_, tv::TRect{26, 3, 57, 4});
    // The box is checked for exactly "yes"; another value shows as unchecked.
    track_->setChecked(catalogues.setting("AskForTrack") == "yes");
    licence_ = new FCheckBox{caption(catalogues, "Setup.Lcns"), this};
    tv::placeControl(licence_, tv::TRect{26, 4, 57, 5});
    licence_->setChecked(catalogues.setting("ShowLicense") == "yes");
    // Labels after their controls: a label outliving its control would crash the toolkit.
    auto* lng = new FLabel{caption(catalogues, "SetupLng"), this};
    tv::placeControl(lng, tv::TRect{3, 2, 24, 3});
    if (!languages_.buttons().empty()) lng->setAccelWidget(languages_.buttons().front());
    auto* opt = new FLabel{caption(catalogues, "SetupOptns"), this};
    tv::placeControl(opt, tv::TRect{26, 2, 34, 3});
    opt->setAccelWidget(track_);
    addButton(tv::TRect{25, 6, 41, 8}, caption(catalogues, "OK"), tv::cmOK, true);
    addButton(tv::TRect{42, 6, 58, 8}, caption(catalogues, "Cancel"), tv::cmCancel);
    // The cluster gets the focus on its checked button, as a classic cluster does.
    const int checked = languages_.selected();
    // Without a selected language the index is negative and must not reach the vector, so the
    // focus goes to the first check box.
    if (checked >= 0)
        languages_.buttons()[size_t(checked)]->setFocus();
    else
        track_->setFocus();
}

bool TSetupOptionsDialog::askForTrack() const { return track_->isChecked(); }
bool TSetupOptionsDialog::showLicense() const { return licence_->isChecked(); }

// Returns kCloseMenu on each path, so the caller cannot tell OK from Cancel by the result.
int32_t menu_setup_options(install::Session& session) {
    FWidget* desk = tv::desktop();
    if (!desk) return tv::kCloseMenu;
    const LanguageOffer offer = offered_languages(session.catalogues, session.places.program.c_str());
    bool restart = false;
    {
        TSetupOptionsDialog dialog{desk, offer, session.catalogues};
        if (exec_view(&dialog) != tv::cmOK) return tv::kCloseMenu;
        // The answers are read while the dialog still exists. The language is passed as a button
        // number, along with the offer it belongs to.
        restart = apply_setup_options(session.catalogues, offer, dialog.language(), dialog.askForTrack(), dialog.showLicense());
    }
    if (restart) request_restart(session);
    return tv::kCloseMenu;
}

}  // namespace shell
