#include "shell/app.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "config/cli.h"
#include "config/catalog.h"
#include "config/message_box.h"
#include "config/screen_font.h"
#include "controls/dialog_port.h"
#include "controls/screen_text.h"
#include "disk/disks.h"
#include "controls/drive_select.h"
#include "disk/dos.h"
#include "install/install_menu.h"
#include "install/track_dialog.h"
#include "install/uninstall_dialogs.h"
#include "platform/hostio.h"
#include "platform/vpc.h"
#include "shell/menu.h"
#include "partitions/format_dialog.h"
#include "partitions/ops_ui.h"
#include "shell/startup.h"

using namespace finalcut;

namespace shell {

namespace {

// The port of the text interface: the system's own questions in their dialogs, the rest
// in the port's boxes and forms.
class ScreenPort : public tv::DialogPort {
public:
    ScreenPort(UserPort* terminal, const config::Places& places) : tv::DialogPort(terminal), places_(places) {}
    Answer ask(const Question& q) override {
        Answer a;
        if (install::answer_track_question(catalogues(), q, &a) ||
            install::answer_removal_question(catalogues(), q, &a, places_) ||
            partitions::answer_format_question(catalogues(), q, &a))
            return a;
        return tv::DialogPort::ask(q);
    }

private:
    const config::Places& places_;
};

}  // namespace

String header_text(const config::Catalogues& texts) { return String("\x03") + message_text(texts, "HEADER") + "3.21.00"; }
String footer_text(const config::Catalogues& texts) { return String("\x03") + message_text(texts, "FOOTER"); }

void post_command(int command) {
    if (tv::TvApp* app = tv::application()) app->postCommand(command);
}

void request_restart(install::Session& session) {
    session.restartRequested = true;
    tv::endLoop(tv::cmOK);
}

bool startup_command(install::Session& session, int (*licence)(install::Session& session)) {
    if (!licence) licence = install::show_licence;
    if (session.timesOpened == 0 && licence(session) != 0) return false;
    if (session.timesOpened < INT32_MAX) ++session.timesOpened;  // a stored maximum stays, not wraps
    return true;
}

// ---- TSetup ----------------------------------------------------------------------------

TSetup::TSetup(FWidget* root, install::Session& session)
    : FWidget{root}, session_(session), user_(session.user()) {
    const int w = int(getDesktopWidth()), h = int(getDesktopHeight());
    setGeometry(FPoint{1, 1}, FSize{std::size_t(w), std::size_t(h)});
    header_ = new TColoredText{this, tv::TRect{0, 0, w, 1}, header_text(session.catalogues), 0x71};
    footer_ = new TColoredText{this, tv::TRect{0, h - 1, w, h}, footer_text(session.catalogues), 0x70};
}

TSetup::~TSetup() = default;

void TSetup::draw() {
    // The desktop between the header and the footer.
    const int w = int(getWidth()), h = int(getHeight());
    // A negative width would turn into a huge unsigned length, hence the clamp.
    const FString bg(std::size_t(std::max(0, w)), tv::cp437(0xB0));
    print() << tv::attr(0x71);
    for (int y = 2; y < h; ++y) print() << FPoint{1, y} << bg;
}

void TSetup::adjustSize() {
    FWidget::adjustSize();
    const int w = int(getDesktopWidth()), h = int(getDesktopHeight());
    // The false keeps setGeometry from calling adjustSize again. The null checks below matter
    // because a call can arrive while the constructor has not yet created the two lines.
    setGeometry(FPoint{1, 1}, FSize{std::size_t(w), std::size_t(h)}, false);
    if (header_) tv::placeControl(header_, tv::TRect{0, 0, w, 1});
    if (footer_) tv::placeControl(footer_, tv::TRect{0, h - 1, w, h});
}

void TSetup::relayout() {
    adjustSize();
    const tv::TRect desk = tv::desktop_rect();
    int needW = 0, needH = 0;
    if (auto* list = getWindowList()) {
        for (auto* v : *list) {
            auto* w = dynamic_cast<FWidget*>(v);
            auto* d = dynamic_cast<tv::TvDialog*>(w);
            if (!d || !d->isShown()) continue;
            d->centre();
            needW = std::max(needW, int(d->getWidth()));
            needH = std::max(needH, int(d->getHeight()));
        }
    }
    if (header_) {
        if (needW > desk.width() || needH > desk.height()) {
            const String format = message_text(session_.catalogues, "TooSmall");
            const FormatArg args[] = {format_arg(needW), format_arg(needH + 2)};
            char text[256];
            format_checked(text, sizeof text, format.text(), args, 2);
            header_->setText(String("\x03") + text);
        } else {
            header_->setText(header_text(session_.catalogues));
        }
    }
    redraw();
    if (auto* list = getWindowList())
        for (auto* v : *list)
            if (auto* w = dynamic_cast<FWidget*>(v); w && w->isShown()) w->redraw();
}

void TSetup::onKeyPress(FKeyEvent* ev) {
    switch (ev->key()) {
    case FKey::Tab:
    case FKey::F6:
        ev->accept();
        tv::selectNextWindow(1);
        break;
    case FKey::F4:
        ev->accept();
        diskDiagnostic();
        break;
    default:
        FWidget::onKeyPress(ev);
    }
}

void TSetup::diskDiagnostic() {
    const MessageRect box{30, 5, 46, 15};
    const auto chosen = choose_disk(session_.catalogues, session_.disks, false);
    const int index = chosen ? chosen->index() : -1;
    if (const disk::DiskInfo* d = chosen ? chosen->info() : nullptr) {
        tell_in(user_, box, mfInformation | mfOKButton,
                "Drive.....: %d\nCylinders.: %ld\nHeads.....: %ld\nSectors...: %ld\n",
                index, d->cylinders, d->heads, d->sectorsPerTrack);
        // The copy test copies the disk's last sector onto itself: it writes only what
        // was there.
        const uint32_t block = d->totalSectorsLow ? d->totalSectorsLow - 1 : 0;
        const int32_t result = disk::disk_copy(d, block, block, 1);
        tell_in(user_, box, mfInformation | mfOKButton, "result: %d\nBlock: %ld\n", result, block);
    }
    const vpc::RealModeRegs regs = dos::call(0x21, 0x3305);  // boot drive, 1 = A:
    // Facts, not warnings; a letter alone would say nothing.
    tell(user_, mfInformation | mfOKButton, "Boot drive: %c\n", int(regs.dl()) + 64);
}

void TSetup::handleCommand(int command) {
    switch (command) {
    case tv::cmQuit:
        tv::endLoop(tv::cmQuit);
        break;
    case 1022:
        if (!startup_command(session_)) {
            // Declined: the program ends, and says why once the screen is the shell's again.
            session_.exitStatus = cli::kExitFailed;
            tv::endLoop(tv::cmCancel);
            break;
        }
        partitions::finish_interrupted_move(session_, user_);
        if (restartOnce) {
            restartOnce = false;
            request_restart(session_);
        }
        break;
    default:
        break;
    }
}

// ---- the run ---------------------------------------------------------------------------

UserInterface::UserInterface() = default;

UserInterface::~UserInterface() {
    if (!app_) return;
    vpc::restore_console_font();
    tv::set_application(nullptr);
    app_.reset();
}

void UserInterface::run(install::Session& session) {
    if (!hostio::is_terminal(0) || !hostio::is_terminal(1)) {
        cli::report(session.places.name, "%s %s", cli::keyed(session.catalogues, "CLI.needterminal", "the user interface needs a terminal").c_str(),
                    cli::keyed(session.catalogues, "CLI.seehelp", "(see --help for the commands)").c_str());
        return;
    }
    // Font and code page of the language (the catalogue is already loaded).
    config::Catalogues& tables = session.catalogues;
    const String code = tables.settings.lookup(String("SetupLanguage"));
    tv::set_code_page(tables.fonts.lookup(String("CodePage.") + code).text());
    // The console takes the font from the first build on, with a map for its code page.
    vpc::install_console_font_sink(tv::code_page());
    const String font = tables.fonts.lookup(String("Font.") + code);
    if (font.length() > 0) load_screen_font(session.places.read(font.text()).c_str());

    if (!app_) {
        hostio::note_known_colours();
        app_ = std::make_unique<tv::TvApp>(argc_, argv_);
        app_->initTerminal();  // sizes are known from here on
        tv::set_application(app_.get());
        vpc::install_console_font_sink(tv::code_page());  // after the toolkit's own signal handlers
        // The toolkit's handlers end the process on the spot (std::terminate); the loop
        // ends at its next turn instead, and the run goes home as after Quit.
        hostio::watch_stop_signals();
        const char* restart = std::getenv("VAREK_TEST_RESTART");
        restartTestPending_ = restart && *restart == '1';
    }
    tv::TvApp& app = *app_;
    app.dropCommands();
    tv::setLoopCode(0);

    ScreenPort user{&session.user(), session.places};
    install::Session::PortInUse dialogs(session, user);
    auto* root = new TSetup{&app, session};
    root->restartOnce = restartTestPending_;
    restartTestPending_ = false;
    tv::set_desktop(root);
    FWidget::setMainWidget(root);
    app.onCommand = [root](int cmd) { root->handleCommand(cmd); };
    app.resized = [root] { root->relayout(); };

    auto* mainMenu = new ButtonMenu{root, mainMenuItems, "MM", session};
    root->show();
    app.redraw();
    root->redraw();
    tv::openWindow(mainMenu);
    app.postCommand(1022);
    app.exec();
    if (app.stopSignal() != 0) {  // SIGTERM, SIGINT or a hang-up: no next run
        session.exitStatus = 128 + app.stopSignal();
        session.restartRequested = false;
    }

    app.onCommand = nullptr;
    app.resized = nullptr;
    app.dropCommands();
    FWidget::setMainWidget(nullptr);  // else destroying it would quit the next run at once
    tv::set_desktop(nullptr);
    delete root;  // every window of the run with it
}

}  // namespace shell
