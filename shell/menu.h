#pragma once
// The button menus: a window with a column of buttons built from a constant table. A
// button opens a further menu, calls an action of another task, or sends a command.
#include <cstdint>
#include <vector>

#include "controls/tv.h"

namespace shell {

using MenuAction = int32_t (*)();
using MenuAvailable = bool (*)();

enum : uint8_t { kPlainCommand = 0, kSubmenu = 1, kAction = 2 };

struct ButtonMenuItem {
    uint16_t command;
    const char* key;  // caption key, and the title key of a submenu; null ends the table
    uint8_t kind;
    const ButtonMenuItem* submenu;  // kind 1
    MenuAction action;              // kind 2
    MenuAvailable available;        // null: always shown
};

// Action results.
constexpr int32_t kCloseMenu = 1;
constexpr int32_t kRefused = 3;
constexpr int32_t kEndInterface = 0xCC33;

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
// height 2 * available + 3.
MenuLayout button_menu_layout(const ButtonMenuItem* items);

class ButtonMenu : public tv::TvFrameDialog {
public:
    ButtonMenu(finalcut::FWidget* owner, const ButtonMenuItem* items, const char* titleKey);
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
    std::vector<finalcut::FButton*> buttons_;
};

// ---- actions ---------------------------------------------------------------------------
// One function per menu entry. Entries whose tasks are not built yet reach the task
// hooks below, which later subsystems fill in; an empty hook does nothing.

struct MenuTasks {
    int (*showAgreement)() = nullptr;        // 0 agreed, anything else declined
    void (*documentation)() = nullptr;
    bool (*installAgreement)() = nullptr;    // asked before the disk choice; none: agreed
    void (*install)(int disk) = nullptr;
    void (*remove)(int disk) = nullptr;
    void (*backups)() = nullptr;
    void (*bootFix)(int disk) = nullptr;
    void (*partitionEditor)(int disk) = nullptr;
    void (*font)() = nullptr;
    void (*version)() = nullptr;
    void (*setupOptions)() = nullptr;
};
extern MenuTasks menuTasks;

int show_agreement();  // 0 after "Agree"
int32_t action_license();
int32_t action_docs();
// Host check, agreement, disk, installation: 3 refused, 2 agreement declined, else 1.
constexpr int32_t kDeclined = 2;
int32_t action_install();
int32_t action_remove();
int32_t action_run_from_diskette();
int32_t action_backups();
int32_t action_bootfix();
int32_t action_partitions();
int32_t action_font();
int32_t action_version();
int32_t action_setup_options();
bool diskette_ready();  // "MM.runs" is offered only then

}  // namespace shell
