#include "install/install_menu.h"

#include <string.h>

#include "config/catalog.h"
#include "controls/drive_select.h"
#include "controls/menu_action.h"
#include "controls/tv.h"
#include "disk/dos.h"
#include "install/font_selector.h"
#include "install/install.h"
#include "install/uninstall.h"
#include "install/version_dialog.h"

namespace install {

int32_t menu_licence(Session& session) { return show_licence(session) == 0 ? 0 : 1; }

namespace {
void install_on(Session& session, const disk::DiskHandle& disk) {
    InstallChoices choices;
    install_product(session.tracks, disk, choices, session.user());
}
}  // namespace

int32_t run_install_steps(Session& session, const InstallSteps& steps) {
    UserPort& user = session.user();
    if (dos::refuse_foreign_host(user)) return tv::kRefused;
    // The licence comes before the disk is chosen.
    if (session.catalogues.setting("ShowLicense") == "yes" && steps.licence && steps.licence(session) != 0) return tv::kDeclined;
    if (const auto disk = choose_disk(session.catalogues, session.disks, false))
        (steps.install ? steps.install : install_on)(session, *disk);
    return tv::kCloseMenu;
}

int32_t menu_install(Session& session) { return run_install_steps(session, InstallSteps{}); }

int32_t menu_remove(Session& session) {
    UserPort& user = session.user();
    if (dos::refuse_foreign_host(user)) return tv::kRefused;
    if (const auto disk = choose_disk(session.catalogues, session.disks, false)) {
        RemoveChoices choices;
        tell_failure(user, uninstall_product(session.tracks, *disk, choices, user));
    }
    return tv::kCloseMenu;
}

int32_t menu_font(Session& session) {
    font_command(session.catalogues, session.places);
    return tv::kCloseMenu;
}

int32_t menu_version(Session& session) {
    version_command(session.catalogues);
    return tv::kCloseMenu;
}

}  // namespace install
