/*
 * Passes the dialogs to the installation and removal as plain function pointers, and the disk
 * number as an int, so callers need none of the installation's own types.
 */
#include "install/ui_bridge.h"

#include "install/install.h"
#include "install/uninstall.h"

namespace install {

void connect_dialogs(int (*selectTrack)(), bool (*agreement)(), int (*method)(),
                     bool (*file)(char* out, int size)) {
    set_track_dialog(selectTrack);
    set_agreement(agreement);
    set_uninstall_dialogs(method, file);
}

bool install_agreement() { return agreement_given(); }
void install_on(int disk) { install_product(disk); }
void remove_from(int disk) { uninstall_product(disk); }

}  // namespace install
