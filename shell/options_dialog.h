#pragma once
// "ST.setup": the language of setup, whether the installation asks for the track and
// whether it shows the licence first.
#include <stdint.h>

#include "config/user_port.h"
#include "install/session.h"
#include "controls/radio_column.h"
#include "controls/tv.h"
#include "shell/setup_options.h"

namespace shell {

class TSetupOptionsDialog : public tv::TvFrameDialog {
public:
    TSetupOptionsDialog(finalcut::FWidget* owner, const LanguageOffer& offer, const config::Catalogues& catalogues);
    int language() const { return languages_.selected(); }
    bool askForTrack() const;
    bool showLicense() const;

private:
    tv::RadioColumn languages_;
    finalcut::FCheckBox* track_;
    finalcut::FCheckBox* licence_;
};

// The menu action: runs the dialog, stores the choice, asks for the rebuild when the
// language changed. Returns 1.
int32_t menu_setup_options(install::Session& session);

}  // namespace shell
