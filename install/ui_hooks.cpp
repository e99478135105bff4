#include "install/ui_hooks.h"

#include "install/font_selector.h"
#include "install/install.h"
#include "install/track_dialog.h"
#include "install/uninstall.h"
#include "install/uninstall_dialogs.h"
#include "install/version_dialog.h"
#include "shell/menu.h"

namespace install {

namespace {
// The agreement in front of an installation is the menu's licence dialog.
bool agreed() { return shell::show_agreement() == 0; }
}  // namespace

void register_ui() {
    set_track_dialog(select_track);
    set_agreement(agreed);
    set_uninstall_dialogs(uninstall_method_dialog, track_file_dialog);
    shell::menuTasks.installAgreement = agreement_given;
    shell::menuTasks.install = [](int disk) { install_product(disk); };
    shell::menuTasks.remove = [](int disk) { uninstall_product(disk); };
    shell::menuTasks.font = font_command;
    shell::menuTasks.version = version_command;
}

}  // namespace install
