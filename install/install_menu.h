#pragma once
// The menu entries of installation, removal, licence, font and variant: what the text
// interface runs for them. Toolkit-free declarations (the definitions open dialogs).
#include <stdint.h>

#include "config/user_port.h"
#include "disk/handle.h"
#include "install/session.h"

namespace install {

int32_t menu_licence(Session& session);  // "MM.lics": 0 after "Agree", else 1
int32_t menu_install(Session& session);  // "OP.install"
int32_t menu_remove(Session& session);   // "OP.remove"
int32_t menu_font(Session& session);     // "ST.font"
int32_t menu_version(Session& session);  // "ST.version"
int32_t menu_backups(Session& session);  // "OP.backups": host check, the backups dialog
int32_t menu_bootfix(Session& session);  // "OP.bootfix": a disk, the patch dialog

// The licence dialog ("license.man" of the manual): 0 after "Agree", 1 for any other end.
int show_licence(Session& session);

// "OP.install" around the installation itself: the host check, the licence when
// "ShowLicense" is exactly "yes", the disk, then `install` on it. 3 refused, 2 licence
// declined, else 1 (close the menu).
struct InstallSteps {
    int (*licence)(Session& session) = show_licence;
    void (*install)(Session& session, const disk::DiskHandle& disk) = nullptr;  // none: the installation
};
int32_t run_install_steps(Session& session, const InstallSteps& steps);

}  // namespace install
