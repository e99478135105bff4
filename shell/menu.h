#pragma once
// The button menus: a window with a column of buttons built from a constant table. A
// button opens a further menu, calls an action of another task, or sends a command.
#include <cstdint>
#include <vector>

#include "controls/menu_action.h"
#include "controls/tv.h"
#include "install/session.h"

namespace shell {

using tv::MenuAction;
using tv::MenuAvailable;

enum : uint8_t { kPlainCommand = 0, kSubmenu = 1, kAction = 2 };

struct ButtonMenuItem {
    uint16_t command;
    const char* key;  // caption key, and the title key of a submenu; null ends the table
    uint8_t kind;
    const ButtonMenuItem* submenu;  // kind 1
    MenuAction action;              // kind 2
    MenuAvailable available;        // null: always shown
};

using tv::kCloseMenu;
using tv::kDeclined;
using tv::kEndInterface;
using tv::kRefused;
using tv::kStayOpen;

extern const ButtonMenuItem mainMenuItems[];
extern const ButtonMenuItem operationsMenuItems[];
extern const ButtonMenuItem settingsMenuItems[];

// The menu's size and the buttons of its available items, by the layout rules.
struct MenuLayout {
    int width, height;
    std::vector<const ButtonMenuItem*> shown;
    std::vector<tv::TRect> buttons;  // in the window's coordinates
};
// Width from the longest caption L of all items: (L + 18) rounded down to even;
// height 2 * available + 3 (what is available depends on the session).
MenuLayout button_menu_layout(const ButtonMenuItem* items, const install::Session& session);

class ButtonMenu : public tv::TvFrameDialog {
public:
    // Every action of this menu and its submenus gets the session (its user is the run's
    // port). Closing the menu of `mainMenuItems` ends the user interface.
    ButtonMenu(finalcut::FWidget* owner, const ButtonMenuItem* items, const char* titleKey,
               install::Session& session);
    ~ButtonMenu() override;

    // A button's command: open the submenu, call the action, or pass it on.
    void handleCommand(int command);
    // Focus the previous (-1) or next (+1) button, wrapping around.
    void moveFocus(int dir);
    const ButtonMenuItem* items() const { return items_; }

protected:
    void onKeyPress(finalcut::FKeyEvent* ev) override;
    void onClose(finalcut::FCloseEvent* ev) override;

private:
    const ButtonMenuItem* items_;
    install::Session& session_;
    std::vector<finalcut::FButton*> buttons_;
};

// ---- actions ---------------------------------------------------------------------------
// The menu tables name each entry's action, a function of the task's own UI code (see
// controls/menu_action.h). The entries whose tasks are not built yet run the placeholders
// below, which do what the menu does around the task (host check, disk choice) and then
// nothing; a task that lands replaces its placeholder in the table.

int32_t action_run_from_diskette(install::Session& session);
bool diskette_ready(const install::Session& session);  // "MM.runs" is offered only then

}  // namespace shell
