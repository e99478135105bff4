#pragma once
// Which track Varek goes on and whether it fits in front of the first partition.
#include <stdint.h>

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
bool ask_for_track();

// The -7 test: the track plus 63 sectors must not reach into the first partition.
bool track_clear_of_partitions(const InstallState& state, int track, uint32_t spt);

// The track dialog: -2 cancelled, -1 default kept, 0 or 1 chosen.
using SelectTrack = int (*)();

// The track choice of an installation. 0 with *track set; 1 when the user abandoned the
// installation (no message); -7 when the chosen track reaches into the first partition.
constexpr int kTrackAbandoned = 1;
constexpr int kErrTrackPartition = -7;
int choose_install_track(const InstallState& state, uint32_t spt, SelectTrack select, int* track);

// The write-time room check for a body compressed to `compressed` bytes: 0 when it fits,
// else -4; needed and available (bytes counted from sector 0) are given back for the
// message either way.
constexpr int kErrNoTrack = -4;
int room_check(const InstallState& state, uint32_t compressed, uint32_t* needed,
               uint32_t* available);

}  // namespace install
