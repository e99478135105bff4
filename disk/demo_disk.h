#pragma once
// The demo disk: a sparse 2 GiB image with a sample partition table, so that a newcomer
// can try everything without risking a real disk.
#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "config/catalog.h"

namespace disk {

constexpr uint64_t kDemoSectors = 4194304;  // 2 GiB

using Sector = std::array<uint8_t, 512>;

// The sectors of the sample table: the master boot record and the two extended boot
// records, by LBA. A FAT16 primary partition, an extended partition with two logical
// ones and a FAT32 primary partition, on cylinder boundaries of the disk's LBA-assisted
// geometry and clear of the first two tracks.
std::vector<std::pair<uint32_t, Sector>> demo_table_sectors();

// Creates the image at `path` when it is missing or empty; false and a message when it
// cannot (a half-made image is removed again), in the words of `texts`.
bool ensure_demo_image(const config::Catalogues& texts, const std::string& path, std::string* error);

}  // namespace disk
