#include "shell/menu.h"

#include "config/catalog.h"
#include "controls/drive_select.h"
#include "controls/radio_column.h"
#include "controls/screen_text.h"
#include "disk/dos.h"
#include "docs/docs_menu.h"
#include "install/install_menu.h"
#include "partitions/editor_menu.h"
#include "shell/app.h"
#include "shell/options_dialog.h"
#include "shell/startup.h"

using namespace finalcut;

namespace shell {

// A new entry: one row here (command, caption key, kind, submenu, action, availability)
// naming the action of the task's UI code.
const ButtonMenuItem operationsMenuItems[] = {
    {1018, "OP.install", kAction, nullptr, install::menu_install, nullptr},
    {1019, "OP.remove", kAction, nullptr, install::menu_remove, nullptr},
    {1024, "MM.runs", kAction, nullptr, action_run_from_diskette, diskette_ready},
    {1020, "OP.backups", kAction, nullptr, install::menu_backups, nullptr},
    {1017, "OP.bootfix", kAction, nullptr, install::menu_bootfix, nullptr},
    {1016, "OP.prtwork", kAction, nullptr, partitions::menu_partitions, nullptr},
    {0, nullptr, 0, nullptr, nullptr, nullptr},
};

const ButtonMenuItem settingsMenuItems[] = {
    {1029, "ST.font", kAction, nullptr, install::menu_font, nullptr},
    {1030, "ST.version", kAction, nullptr, install::menu_version, nullptr},
    {1031, "ST.setup", kAction, nullptr, menu_setup_options, nullptr},
    {0, nullptr, 0, nullptr, nullptr, nullptr},
};

// The quit row has neither submenu nor action: its number is posted as a command. The row with a
// null key ends the table, here and in the submenus.
const ButtonMenuItem mainMenuItems[] = {
    {1001, "MM.lics", kAction, nullptr, install::menu_licence, nullptr},
    {1002, "MM.docs", kAction, nullptr, docs::menu_docs, nullptr},
    {1003, "MM.oper", kSubmenu, operationsMenuItems, nullptr, nullptr},
    {1004, "MM.extn", kSubmenu, settingsMenuItems, nullptr, nullptr},
    {1, "MM.quit", kPlainCommand, nullptr, nullptr, nullptr},
    {0, nullptr, 0, nullptr, nullptr, nullptr},
};

MenuLayout button_menu_layout(const ButtonMenuItem* items, const install::Session& session) {
    MenuLayout l{};
    int longest = 0;
    for (const ButtonMenuItem* it = items; it && it->key; ++it) {
        longest = std::max(longest, int(message_text(session.catalogues, it->key).length()));
        if (!it->available || it->available(session)) l.shown.push_back(it);
    }
    l.width = (longest + 18) & ~1;
    l.height = 2 * int(l.shown.size()) + 3;
    for (int d = 0; d < int(l.shown.size()); ++d)
        l.buttons.push_back(tv::TRect{2, 2 * d + 2, l.width - 2, 2 * d + 4});
    return l;
}

namespace {

// Up and Down move between the menu's buttons instead of the toolkit's focus order. Tab
// belongs to the application (next window), but the toolkit would spend it on the focus
// inside the menu before the application saw it.
class MenuButton : public FButton {
public:
    MenuButton(const FString& text, ButtonMenu* menu) : FButton{FString{text}, menu}, menu_(menu) {}

protected:
    void onKeyPress(FKeyEvent* ev) override {
        if (const int dir = tv::column_step(ev)) {
            menu_->moveFocus(dir);
            return;
        }
        if (ev->key() == FKey::Tab) {
            // Accepted here, so the toolkit does not also move the focus inside the menu.
            ev->accept();
            tv::selectNextWindow(1);
            return;
        }
        FButton::onKeyPress(ev);
    }

private:
    ButtonMenu* menu_;
};

}  // namespace

ButtonMenu::ButtonMenu(FWidget* owner, const ButtonMenuItem* items, const char* titleKey,
                       install::Session& session)
    : tv::TvFrameDialog{FString{tv::to_screen(message_text(session.catalogues, titleKey).text())}, owner}, items_(items),
      session_(session) {
    tv::placeWindow(this, tv::TRect{0, 0, 41, 13});
    const MenuLayout l = button_menu_layout(items, session);
    setSize(FSize{std::size_t(l.width), std::size_t(l.height)});
    for (size_t d = 0; d < l.shown.size(); ++d) {
        const ButtonMenuItem* it = l.shown[d];
        auto* b = new MenuButton{FString{tv::to_caption(message_text(session.catalogues, it->key).text())}, this};
        tv::placeButton(b, l.buttons[d]);
        const int command = it->command;
        b->addCallback("clicked", [this, command] { handleCommand(command); });
        buttons_.push_back(b);
    }
    centre();
    if (!buttons_.empty()) buttons_.front()->setFocus();
}

ButtonMenu::~ButtonMenu() = default;

void ButtonMenu::moveFocus(int dir) {
    if (buttons_.empty()) return;
    const int n = int(buttons_.size());
    int cur = 0;
    for (int i = 0; i < n; ++i)
        if (buttons_[size_t(i)]->hasFocus()) cur = i;
    // Wraps at both ends. Adding n keeps the remainder from being negative: from the first of
    // five, a step of -1 gives (-1 + 5) % 5 = 4, the last. If no button has the focus, counting
    // starts from the first.
    buttons_[size_t(((cur + dir) % n + n) % n)]->setFocus();
    redraw();
}

void ButtonMenu::handleCommand(int command) {
    for (const ButtonMenuItem* it = items_; it && it->key; ++it) {
        if (it->command != command) continue;
        if (it->kind == kSubmenu) {
            auto* sub = new ButtonMenu{getParentWidget(), it->submenu, it->key, session_};
            tv::openWindow(sub);
        } else if (it->kind == kAction && it->action) {
            const int32_t result = it->action(session_);
            if (result == kCloseMenu) close();
            if (result == kEndInterface) post_command(tv::cmQuit);
        } else {
            post_command(command);
        }
        return;
    }
}

void ButtonMenu::onKeyPress(FKeyEvent* ev) {
    if (isEscapeKey(ev->key())) {
        ev->accept();
        close();
        return;
    }
    tv::TvFrameDialog::onKeyPress(ev);
}

void ButtonMenu::onClose(FCloseEvent* ev) {
    tv::TvFrameDialog::onClose(ev);
    if (ev->isAccepted() && items_ == mainMenuItems) {
        post_command(tv::cmQuit);  // closing the main menu ends the user interface
    }
}

// ---- actions ---------------------------------------------------------------------------

bool diskette_ready(const install::Session& session) { return session.bootDisketteState == 2; }

int32_t action_run_from_diskette(install::Session& session) {
    if (!choose_disk(session.catalogues, session.disks, false)) return kStayOpen;
    session.exitStatus = 128;
    return kEndInterface;
}

}  // namespace shell
