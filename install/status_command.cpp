#include "install/status_command.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "disk/disks.h"
#include "install/install_state.h"
#include "install/track_backup.h"
#include "shell/startup.h"

namespace install {

namespace {

void load_table_at_start() {
    load_track_table();
    atexit(free_track_table);
}

// Linked with the status command, so the start-up loads the saved-track table for every
// run of setup, with or without the user interface.
struct TrackTableStepRegistration {
    TrackTableStepRegistration() { shell::set_track_table_step(load_table_at_start); }
} registration;

}  // namespace

int status_command(int argc, char** argv) {
    bool json = false;
    int only = -1;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--json") == 0) {
            json = true;
        } else if (strcmp(argv[i], "--index") == 0 && i + 1 < argc) {
            char* end = nullptr;
            long v = strtol(argv[++i], &end, 10);
            if (!*argv[i] || *end || v < 0 || v > 7) {
                fprintf(stderr, "setup status: --index wants a disk number from 0 to 7, not '%s'\n", argv[i]);
                return 2;
            }
            only = int(v);
        } else {
            fprintf(stderr, "setup status: unknown option '%s'\nusage: setup status [--json] [--index N]\n",
                    argv[i]);
            return 2;
        }
    }
    if (only >= 0 && !disk::disk_at(only)) {
        fprintf(stderr, "setup status: there is no disk %d\n", only);
        return 1;
    }
    InstallState* state = new InstallState;
    int status = 0;
    bool firstItem = true;
    if (json) printf("[");
    for (int i = 0; i < disk::disk_count(); ++i) {
        if (only >= 0 && i != only) continue;
        const disk::DiskInfo* d = disk::disk_at(i);
        if (!d) continue;
        int result = read_install_state(i, state);
        int slot = -1;
        if (result >= 0 && trackTable) {
            int s = find_track_slot(d, *state);
            if (s >= 0 && s < trackSlots) slot = s;
        }
        uint32_t loader = result >= 0 ? loader_block_offset(state->mbr) : 0;
        LoaderBlock block{};
        if (loader) memcpy(&block, state->mbr + loader, sizeof block);
        if (result < 0) status = 1;
        if (json) {
            printf("%s\n  {\"index\": %d, \"kind\": %d, ", firstItem ? "" : ",", i, result);
            if (result >= 0) printf("\"track\": %d, ", state->track);
            else printf("\"track\": null, ");
            printf("\"install_id\": \"0x%08x\", ", result >= 0 ? state->installId : 0u);
            if (loader)
                printf("\"loader\": {\"flag\": %u, \"sectors\": %u, \"body_size\": %u}, ", block.flag,
                       block.sectors, block.bodySize);
            else printf("\"loader\": null, ");
            if (slot >= 0) printf("\"track_copy\": %d}", slot);
            else printf("\"track_copy\": null}");
        } else if (result < 0) {
            printf("disk %d (%02Xh): sector 0 or the configuration sectors cannot be read\n", i, d->drive);
        } else {
            printf("disk %d (%02Xh): kind %d (%s), track %d, install_id 0x%08x\n", i, d->drive, result,
                   kind_meaning(result), state->track, state->installId);
            if (loader)
                printf("  loader block at %u: flag %u, sectors %u, body size %u\n", loader, block.flag,
                       block.sectors, block.bodySize);
            else printf("  no loader block\n");
            if (slot >= 0) printf("  saved track copy: slot %d\n", slot);
            else printf("  no saved track copy\n");
        }
        firstItem = false;
    }
    if (json) printf("%s]\n", firstItem ? "" : "\n");
    delete state;
    return status;
}

}  // namespace install
