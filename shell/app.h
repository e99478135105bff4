#pragma once
// The application object of one run of the user interface: header line, footer line, the
// desktop between them with the menu windows, and the keys and commands that belong to
// no window.
#include "config/user_port.h"
#include "controls/colored_text.h"
#include "controls/tv.h"
#include "install/session.h"
#include "shell/ui.h"

namespace shell {

class ButtonMenu;

class TSetup : public finalcut::FWidget {
public:
    // The session's user is the run's port: the menus, the start-up and F4 talk through it.
    TSetup(finalcut::FWidget* root, install::Session& session);
    ~TSetup() override;

    // Commands posted to the application (quit, start-up).
    void handleCommand(int command);
    // F4: geometry of a disk, a test of the sector copy, the boot drive.
    void diskDiagnostic();
    // After a change of the terminal's size: header and footer along the new edges, every
    // window centred again, all drawn anew; when a window does not fit, the header says so.
    void relayout();

    // Test aid: after the start-up command, one rebuild as after a language change.
    bool restartOnce = false;

protected:
    void draw() override;
    void adjustSize() override;
    void onKeyPress(finalcut::FKeyEvent* ev) override;

private:
    install::Session& session_;
    UserPort& user_;
    TColoredText* header_ = nullptr;
    TColoredText* footer_ = nullptr;
};

// The header and footer texts as shown (code 3 first: centred).
String header_text(const config::Catalogues& texts);
String footer_text(const config::Catalogues& texts);

// The start-up command: the licence at the first run, then the session's run counter
// goes up. False when the user declined (the run then ends with cancel).
bool startup_command(install::Session& session,
                     int (*licence)(install::Session& session) = nullptr);  // none: the licence dialog

}  // namespace shell
