#include "install/status_command.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "disk/disks.h"
#include "install/disk_command.h"
#include "install/install_state.h"
#include "install/track_backup.h"
#include "config/json.h"
#include "disk/move_journal.h"
#include "platform/hostio.h"

namespace install {

namespace {

int run(DiskTask& task) {
    cli::Invocation& call = task.call;
    const bool json = task.json;
    const int only = task.disk.index();
    const TrackTable& tracks = task.tracks();
    // The journal of a partition move that a crash interrupted (disk/move_journal.h).
    if (hostio::path_kind(call.places.file(disk::kMoveJournal), false) != hostio::kNoEntry)
        call.note_keys("CLI.movewaiting",
                       "an interrupted partition move is waiting: setup move --resume finishes it, setup move "
                       "--discard gives it up",
                       "CLI.untilthen", "until then nothing else writes its disk");
    InstallState* state = new InstallState;
    int status = 0;
    cli::JsonWriter out;
    if (json) out.begin_array();
    for (int i = 0; i < call.disks().count(); ++i) {
        if (only >= 0 && i != only) continue;
        // The chosen disk's handle, or each disk's in turn.
        const disk::DiskHandle disk = only >= 0 ? task.disk : disk::DiskHandle(call.disks(), i);
        const disk::DiskInfo* d = disk.info();
        if (!d) continue;
        int result = read_install_state(disk, state);
        int slot = -1;
        if (result >= 0 && tracks.loaded()) {
            // A copy that matches only by identification data a disk without the product
            // belongs to an earlier state of it, not to this one.
            CopyMatch m = match_track_copy(tracks, disk, *state);
            if (m.trust == kCopyOwn || m.trust == kCopyInterrupted) slot = m.slot;
        }
        // Every copy made of this disk, also those a removal has used.
        const std::vector<DiskCopy> copies = result >= 0 ? copies_of_disk(tracks, disk, *state) : std::vector<DiskCopy>();
        uint32_t loader = result >= 0 ? loader_block_offset(state->mbr) : 0;
        LoaderBlock block{};
        if (loader) block = disk::load_record<LoaderBlock>(state->mbr + loader);
        if (result < 0) status = 1;
        if (json) {
            char id[16];
            snprintf(id, sizeof id, "0x%08x", result >= 0 ? state->installId : 0u);
            out.begin_object().field("index", i).field("kind", result);
            if (result >= 0) out.field("track", state->track);
            else out.null_field("track");
            out.field("install_id", id);
            if (loader) {
                out.key("loader").begin_object().field("flag", unsigned(block.flag));
                out.field("sectors", unsigned(block.sectors)).field("body_size", unsigned(block.bodySize.get()));
                out.end_object();
            } else {
                out.null_field("loader");
            }
            if (slot >= 0) out.field("track_copy", slot);
            else out.null_field("track_copy");
            // The old copies made of this disk, which a removal can still write back.
            out.key("kept_copies").begin_array();
            for (const DiskCopy& c : copies)
                if (c.slot < 0) out.begin_object().field("file", c.file).field("track", c.track).field("time", c.time).end_object();
            out.end_array();
            out.end_object();
        } else if (result < 0) {
            call.about_disk(i);
            call.note_key("CLI.noconfig", "sector 0 or the configuration sectors cannot be read");
            printf("%s\n", cli::keyed(call.user.catalogues(), "CLI.st.unreadable", "disk %d (%02Xh): unreadable", i, d->drive).c_str());
        } else {
            // Words for the user; the numbers stay in --json.
            std::string line = cli::keyed(call.user.catalogues(), "CLI.st.disk", "disk %d (%02Xh): %s", i, d->drive,
                                          cli::keyed(call.user.catalogues(), kind_key(result), kind_meaning(result)));
            if (result != kKindNothing) line += cli::keyed(call.user.catalogues(), "CLI.st.track", ", track %d", state->track);
            if (state->installId) line += cli::keyed(call.user.catalogues(), "CLI.st.install", ", installation 0x%08x", state->installId);
            printf("%s\n", line.c_str());
            if (loader)
                line = cli::keyed(call.user.catalogues(), "CLI.st.loader", "loader block at %u: flag %u, sectors %u, body size %u", loader,
                                  unsigned(block.flag), unsigned(block.sectors), unsigned(block.bodySize.get()));
            else line = cli::keyed(call.user.catalogues(), "CLI.st.noloader", "no loader block");
            printf("  %s\n", line.c_str());
            if (slot >= 0) line = cli::keyed(call.user.catalogues(), "CLI.st.copy", "saved track copy: slot %d", slot);
            else line = cli::keyed(call.user.catalogues(), "CLI.st.nocopy", "no saved track copy");
            printf("  %s\n", line.c_str());
            for (const DiskCopy& c : copies)
                if (c.slot < 0)
                    printf("  %s\n", cli::keyed(call.user.catalogues(), "CLI.st.kept", "kept copy of this disk: %s (track %u)", c.file,
                                                unsigned(c.track)).c_str());
        }
    }
    if (json) out.end_array();
    delete state;
    fflush(stdout);
    return status;
}

constexpr cli::Option own[] = {
    {"--json", cli::OptionKind::kFlag, nullptr, "the findings as JSON"},
};
constexpr auto options = disk_options<0>(own);
// Without --index, every disk.
constexpr DiskCommand every{.work = run, .indexOptional = true};

}  // namespace

const cli::Command status_command = {
    .name = "status",
    .run = on_disk<every>,
    .summary = "what each disk carries of Varek",
    .options = options.data(),
    .details =
    "Without --index every disk is shown, with the copies of its track kept in the program\n"
    "directory that were made of it (a copy a removal has used stays as hdoldNN.bin and can\n"
    "be written back with remove --method file). A disk whose first sectors cannot be read\n"
    "makes the exit status 1.\n"};

}  // namespace install
