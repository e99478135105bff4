/*
 * Weighs what a disk already holds before a task writes to it, and turns each answer into consent,
 * a told refusal or a wipe. The tests that change nothing come first, so signatures are erased as
 * the last step, once the flags or the user allow it.
 */
#include "install/disk_probe.h"

#include "config/catalog.h"

namespace install {

Result refuse_unwritable_disk(const disk::DiskHandle& disk, UserPort& user, unsigned flags) {
    const disk::DiskInfo* d = disk.info();
    if (!d) return tell_failure(user, Result::failed("Harderr"));
    if (!disk.writable()) return tell_failure(user, Result::failed("err_read_only"));
    char what[96];
    bool dosTable = false;
    switch (disk::probe_disk(user.catalogues(), d, what, sizeof what, &dosTable)) {
    case disk::kProbeUsable: return Result::done();
    case disk::kProbeGpt: return tell_failure(user, Result::failed("err_gpt"));
    case disk::kProbeUnreadable: return tell_failure(user, Result::failed("Harderr"));
    default: break;
    }
    // Beside a DOS table the rest is not wiped: the table may be the user's.
    if (!(flags & (kGuardFirstTable | kGuardWipe)) || dosTable)
        return tell_failure(user, Result::failed("err_foreign").text(what));
    // With kGuardFirstTable alone the user is asked, and any answer but yes leaves the disk as it
    // was.
    if (!(flags & kGuardWipe) &&
        tell(user, mfWarning | mfYesNo | mfByHand, message_text(user, "err_wipe?").text(), what) != cmYes)
        return Result::stopped();
    if (disk::wipe_signatures(d) != 0) return tell_failure(user, Result::failed("err_wipe_failed").text(what));
    return Result::done();
}

}  // namespace install
