#include "install/disk_probe.h"

#include "config/catalog.h"

namespace install {

bool refuse_unwritable_disk(const disk::DiskHandle& disk, UserPort& user, unsigned flags) {
    const disk::DiskInfo* d = disk.info();
    if (!d) {
        tell(user, mfError | mfOKButton, message_text("Harderr").text());
        return true;
    }
    if (!disk.writable()) {
        tell(user, mfError | mfOKButton, message_text("err_read_only").text());
        return true;
    }
    char what[96];
    bool dosTable = false;
    switch (disk::probe_disk(d, what, sizeof what, &dosTable)) {
    case disk::kProbeUsable: return false;
    case disk::kProbeGpt: tell(user, mfError | mfOKButton, message_text("err_gpt").text()); return true;
    case disk::kProbeUnreadable: tell(user, mfError | mfOKButton, message_text("Harderr").text()); return true;
    default: break;
    }
    // Beside a DOS table the rest is not wiped: the table may be the user's.
    if (!(flags & (kGuardFirstTable | kGuardWipe)) || dosTable) {
        tell(user, mfError | mfOKButton, message_text("err_foreign").text(), what);
        return true;
    }
    if (!(flags & kGuardWipe) &&
        tell(user, mfWarning | mfYesNo | mfByHand, message_text("err_wipe?").text(), what) != cmYes)
        return true;
    if (disk::wipe_signatures(d) != 0) {
        tell(user, mfError | mfOKButton, message_text("err_wipe_failed").text(), what);
        return true;
    }
    return false;
}

}  // namespace install
