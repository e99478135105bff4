#pragma once
// Which track Varek goes on and whether it fits in front of the first partition.
#include <stdint.h>

#include "config/result.h"
#include "config/user_port.h"
#include "install/install_state.h"

namespace install {

// No partition start beyond this sector is looked at.
constexpr uint32_t kRoomLimit = 300;

// The smallest start sector of the partitions the state knows (configuration list and
// signed MBR), or the limit when none starts lower.
uint32_t first_used_sector(const InstallState& state, uint32_t limit);

// Byte 423 of sector 0 when it is 0 or 1, else 0 (marker or not).
int default_track(const InstallState& state);

// "AskForTrack" in setup.ini is "yes", letter case ignored.
bool ask_for_track(const config::Catalogues& catalogues);

// The track plus 63 sectors must not reach into the first partition.
bool track_clear_of_partitions(const InstallState& state, int track, uint32_t spt);

// The track question, asked when "AskForTrack" is "yes": a choice titled by this key's
// text among the default track, track 0 and track 1 (the default preset). A front end
// may give it a dialog of its own.
constexpr const char* kTrackQuestion = "SelTrack";

// The track choice of an installation, asked through `user`: done with *track set (the
// default when the question was left unanswered, or there is no one to ask); stopped
// when the user cancelled it (no message); "err_trk_prtn" when the chosen track
// reaches into the first partition.
Result choose_install_track(const InstallState& state, uint32_t spt, const config::Catalogues& catalogues, UserPort* user,
                            int* track);

// The write-time room check for a body compressed to `compressed` bytes: true when it
// fits; needed and available (bytes counted from sector 0) are given back for the
// message either way.
bool room_check(const InstallState& state, uint32_t compressed, uint32_t* needed, uint32_t* available);

}  // namespace install
