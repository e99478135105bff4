#include "install/uninstall.h"

#include <stdio.h>
#include <string.h>

#include "boot/bootcode.h"
#include "config/catalog.h"
#include "config/user_port.h"
#include "platform/sysio.h"
#include "disk/disks.h"
#include "disk/ordered_writer.h"
#include "install/install.h"
#include "install/disk_probe.h"
#include "install/install_state.h"
#include "install/run_lock.h"
#include "install/track_backup.h"

namespace install {

namespace {

// The track the product occupies, by its loader block; 0 without one.
int installed_track(const uint8_t* mbr) {
    uint32_t at = loader_block_offset(mbr);
    if (!at) return 0;
    const uint8_t t = disk::load_record<LoaderBlock>(mbr + at).track;
    return t > 1 ? 0 : t;
}

// On track 1 the copy does not hold sector 0, where the installation also put the
// loader: left alone, the disk would still start the loader, which finds no product any
// more. The standard boot program takes its place and the loader block goes.
bool retire_track1_loader(const disk::DiskInfo* d) {
    uint8_t sector[512];
    if (disk::disk_read(d, 0, 1, sector) != 0) return false;
    if (loader_block_offset(sector) != kLoaderOffset) return true;
    memcpy(sector, standard_mbr_program(), standard_mbr_program_size());
    // The block and the bytes up to the older block's place.
    memset(sector + kLoaderOffset, 0, kOldLoaderOffset - kLoaderOffset);
    return disk::OrderedWriter(d).commit(0, 1, sector) == 0;
}

// One catalogue text with its argument, for a message made of several.
template <class A>
String formatted(const UserPort& user, const char* key, const A& arg) {
    const FormatArg list[2] = {format_arg(arg), FormatArg{FormatArg::kInteger}};
    char text[kMessageMax + 1];
    format_checked(text, sizeof text, message_text(user, key).text(), list, 1);
    return String(text);
}

}  // namespace

Result write_standard_mbr(const disk::DiskHandle& disk, UserPort& user) {
    const disk::DiskInfo* d = disk.info();
    uint8_t sector[512];
    if (!d || disk::disk_read(d, 0, 1, sector) != 0) return Result::failed("CLI.sector0rw");
    const uint32_t configAt = uint32_t(installed_track(sector)) * d->sectorsPerTrack + 1;
    // The program and both places of the loader block (the track it names goes with it).
    // The disk signature (440 on) and the partition table stay.
    memcpy(sector, standard_mbr_program(), standard_mbr_program_size());
    memset(sector + kLoaderOffset, 0, disk::kDiskIdOffset - kLoaderOffset);
    disk::OrderedWriter writer(d);
    if (writer.write(0, 1, sector) != 0) return Result::failed("CLI.sector0rw");
    // Nothing starts the product's body now: the configuration block stops naming its
    // install record, so the disk counts as one with Varek's configuration alone (which a
    // new installation carries on). Killed before this write, the disk still counts as
    // installed and the removal can be run again.
    ConfigBlock config;
    if (disk::disk_read(d, configAt, 2, &config) == 0 && has_signature(config) && config.recordOffset != 0) {
        config.recordOffset = 0;
        if (writer.write(configAt, 1, &config) != 0) return Result::failed("CLI.sector0rw");
    }
    tell(user, mfInformation | mfOKButton, message_text(user, "uninst_mbr_ok").text());
    warn_chs_start(user, d, sector);
    return Result::done();
}

Result restore_track_image(const disk::DiskHandle& disk, const char* fileName, UserPort& user) {
    static const MessageRect box{0, 0, 50, 7};
    int c = restore_track_from_file(disk.info(), fileName, 0);
    if (c != 0) {
        tell_in(user, box, mfInformation | mfOKButton, message_text(user, "uninst_tr0_err").text(), c);
        return Result::failed("uninst_tr0_err").number(c).told();
    }
    tell_in(user, box, mfInformation | mfOKButton, message_text(user, "uninst_tr0_ok").text());
    return Result::done();
}

Result uninstall_product(TrackTable& tracks, const disk::DiskHandle& disk, const RemoveChoices& choices, UserPort& user) {
    InstallState* state = static_cast<InstallState*>(sys::alloc(sizeof(InstallState)));
    struct Release {
        InstallState* s;
        ~Release() { sys::release(s); }
    } release{state};
    RunLock lock;
    if (Result locked = lock.take(tracks, disk, user); !locked.ok()) return locked;
    if (Result writable = refuse_unwritable_disk(disk, user); !writable.ok()) return writable;
    const disk::DiskInfo* d = disk.info();
    if (!state || !d || read_install_state(disk, state) < 0) {
        return tell_failure(user, Result::failed("Harderr"));
    }
    const CopyMatch match = match_track_copy(tracks, disk, *state);
    if (state->kind != kKindInstalled && match.trust != kCopyInterrupted) {
        return tell_failure(user, Result::failed("no_varek_here"));
    }
    // The standard program when the caller named it: a saved copy stays where it is.
    // Without a copy the question below comes first, as for any manual method.
    if (choices.methodChosen && choices.method == kMethodStandardMbr && match.slot >= 0)
        return write_standard_mbr(disk, user);
    // The copy's check data knows the track it was taken from, also after a run cut
    // short before the loader block was written.
    int track = installed_track(state->mbr);
    TrackCheck check;
    if (match.slot >= 0 && load_track_check(tracks, match.slot, &check) == 0 && check.track <= 1) track = int(check.track);
    RestoreReport report;
    const Result restored = restore_track_copy(user.catalogues(), tracks, disk, *state, track, &report);
    if (restored.ok()) {
        if (track == 1 && !report.bootWritten && !retire_track1_loader(d)) {
            return tell_failure(user, Result::failed("unst.write_fail"));
        }
        String text = message_text(user, "unst.void");
        if (report.tableDiffers) text = text + message_text(user, "unst.table_kept");
        if (report.keptSectors) text = text + formatted(user, "unst.kept_sectors", int(report.keptSectors));
        if (report.keptAs[0]) text = text + formatted(user, "unst.kept", static_cast<const char*>(report.keptAs));
        tell(user, mfInformation | mfOKButton, "%s", text.text());
        if (report.tableSaveFailed)
            notify(user, Notice::kWarning, nullptr, message_text(user, "Track.tablestays").text());
        return Result::done();
    }
    // A copy that could not be written back stays with its slot, so the removal can be
    // tried again.
    if (restored.is("unst.write_fail") || restored.is("unst.no_check")) return tell_failure(user, restored);
    // A copy that cannot be trusted is named; then the way without it is offered.
    if (restored.is("unst.damaged") || restored.is("unst.foreign")) tell_failure(user, restored);
    static const MessageRect askBox{0, 0, 48, 10};
    if (tell_in(user, askBox, mfError | mfYesNo, message_text(user, "no_uninst_info").text()) != cmYes)
        return Result::stopped();

    int method = choices.method;
    if (method < 0) {
        const String title = message_text(user, kMethodQuestion), image = message_text(user, "hd_track"),
                     mbr = message_text(user, "fdisk_mbr");
        const char* const items[2] = {image.text(), mbr.text()};
        Question q = Question::choice(kMethodQuestion, title.text(), items, 2);
        q.byHand = true;
        const Answer a = user.ask(q);
        if (!a.given && !a.cancelled) return Result::failed("CLI.howrestore");
        method = a.given ? int(a.number) : -1;
    }
    if (method == kMethodStandardMbr) return write_standard_mbr(disk, user);
    if (method != kMethodTrackFile) return Result::stopped();

    std::string name = choices.trackFile ? choices.trackFile : "";
    if (!choices.trackFile) {
        const String title = message_text(user, kTrackFileQuestion);
        Question q;
        q.kind = Question::kText;
        q.key = kTrackFileQuestion;
        q.text = title.text();
        q.size = 260;
        const Answer a = user.ask(q);
        if (!a.given || a.text.empty() || a.text.size() >= 260) return Result::stopped();
        name = a.text;
    }
    return restore_track_image(disk, name.c_str(), user);
}

}  // namespace install
