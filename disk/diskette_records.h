#pragma once
// The boot diskette's bytes as the 64-bit side sees them: the boot sector that setup
// replaces, and "\ivt.dat", the vector table its boot program saves.
#include <stddef.h>
#include <stdint.h>

namespace disk {

constexpr size_t kDisketteSector = 512;
// Bytes 3-61 of a diskette's boot sector (OEM name, parameter block and its extension)
// stay the diskette's own when the boot program takes the sector.
constexpr size_t kDisketteParamsFrom = 3;
constexpr size_t kDisketteParamsEnd = 62;
// "DOS     IPL" here marks a prepared diskette (and names the file the program chains to).
constexpr size_t kDisketteMarkerAt = 0x1E8;
constexpr char kDisketteMarker[] = "DOS     IPL";
constexpr size_t kDisketteMarkerSize = 11;

// "\ivt.dat": the 256 real-mode vectors, 4 bytes each. The first 32 are the BIOS's own,
// so any of them set means the boot program has saved the table.
constexpr size_t kVectorTableBytes = 1024;
constexpr size_t kBiosVectorBytes = 128;

}  // namespace disk
