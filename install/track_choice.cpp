#include "install/track_choice.h"

#include <string.h>
#include <strings.h>

#include "config/catalog.h"
#include "disk/records.h"
#include "install/failure.h"

namespace install {

uint32_t first_used_sector(const InstallState& state, uint32_t limit) {
    uint32_t low = limit;
    if (state.kind == kKindBlockOnly || state.kind == kKindInstalled)
        for (const PartitionItem& item : state.config.partitions)
            if (item.count != 0 && item.start < low) low = item.start;
    if (disk::has_boot_signature(state.mbr))
        for (int e = 0; e < disk::kTableEntries; ++e) {
            const disk::PartitionEntry entry = disk::table_entry(state.mbr, e);
            if (!entry.empty() && entry.start.get() < low) low = entry.start.get();
        }
    return low;
}

int default_track(const InstallState& state) {
    uint8_t t = disk::load_record<disk::LoaderBlockRecord>(state.mbr + disk::kLoaderBlockOffset).track;
    return t <= 1 ? t : 0;
}

bool ask_for_track(const config::Catalogues& catalogues) {
    return strcasecmp(catalogues.setting("AskForTrack").c_str(), "yes") == 0;
}

bool track_clear_of_partitions(const InstallState& state, int track, uint32_t spt) {
    // With 63 sectors per track, track 0 ends at 63 and clears a partition starting there; track 1
    // ends at 126 and does not.
    uint64_t end = uint64_t(track) * spt + 63;
    return end <= first_used_sector(state, kRoomLimit);
}

Result choose_install_track(const InstallState& state, uint32_t spt, const config::Catalogues& catalogues, UserPort* user,
                            int* track) {
    int t = default_track(state);
    if (ask_for_track(catalogues)) {
        const String title = message_text(catalogues, kTrackQuestion), name = message_text(catalogues, "Track");
        const String zero = name + " 0", one = name + " 1", preset = message_text(catalogues, "DefaultTrk");
        const char* const items[3] = {preset.text(), zero.text(), one.text()};
        const Question q = Question::choice(kTrackQuestion, title.text(), items, 3);
        const Answer a = user ? user->ask(q) : Answer{};
        if (a.cancelled) return Result::stopped();
        // -1: the default kept.
        const int choice = a.given ? int(a.number) - 1 : -1;
        int candidate = choice == 0 || choice == 1 ? choice : t;
        if (!track_clear_of_partitions(state, candidate, spt)) return installation_failed("err_trk_prtn");
        t = candidate;
    }
    *track = t;
    return Result::done();
}

bool room_check(const InstallState& state, uint32_t compressed, uint32_t* needed, uint32_t* available) {
    uint64_t need = uint64_t(compressed) + 2048;
    uint32_t first = first_used_sector(state, kRoomLimit);
    // A partition listed at sector 0 leaves no room at all rather than a wrapped number.
    uint32_t room = first ? first * 512 - 512 : 0;
    if (needed) *needed = need > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(need);
    if (available) *available = room;
    return need < room;
}

}  // namespace install
