#include "install/ui_hooks.h"

#include "install/font_selector.h"
#include "install/track_dialog.h"
#include "install/ui_bridge.h"
#include "install/uninstall_dialogs.h"
#include "install/version_dialog.h"
#include "shell/menu.h"

namespace install {

namespace {
// The agreement in front of an installation is the menu's licence dialog.
bool agreed() { return shell::show_agreement() == 0; }
}  // namespace

void register_ui() {
    connect_dialogs(select_track, agreed, uninstall_method_dialog, track_file_dialog);
    shell::menuTasks.installAgreement = install_agreement;
    shell::menuTasks.install = install_on;
    shell::menuTasks.remove = remove_from;
    shell::menuTasks.font = font_command;
    shell::menuTasks.version = version_command;
}

}  // namespace install
