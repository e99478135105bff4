#pragma once
// The fields of a partition boot sector (FAT12/16/32, NTFS) that the boot-sector patch
// reads and writes. Header only, free of the toolkit, readable as C++17.
#include <stdint.h>
#include <string.h>

namespace disk {

// Bytes 0-1: the jump to the program; 2: its third byte (a NOP behind a short jump).
constexpr uint32_t kBsJump = 0;
constexpr uint32_t kBsJumpBytes = 2;
// Bytes 3-10: the OEM name ("NTFS    " on NTFS); 11-61: the BPB of a FAT12/16 volume
// with its extended part.
constexpr uint32_t kBsOemName = 3;
constexpr uint32_t kBsParameters = 3;     // OEM name and BPB, as a companion sector takes them
constexpr uint32_t kBsParameterBytes = 59;
// The file-system type text of the FAT12/16 extended BPB ("FAT12   ", "FAT16   ") and of
// the FAT32 one ("FAT32   ").
constexpr uint32_t kBsFatType = 54;
constexpr uint32_t kBsFat32Type = 82;
// The geometry the sector's CHS reads go by: sectors per track and heads, 16 bits each.
constexpr uint32_t kBsSectorsPerTrack = 24;
constexpr uint32_t kBsHeads = 26;
inline uint32_t bs_field16(const uint8_t* sector, uint32_t at) { return uint32_t(sector[at]) | uint32_t(sector[at + 1]) << 8; }
inline void set_bs_field16(uint8_t* sector, uint32_t at, uint32_t v) {
    sector[at] = uint8_t(v);
    sector[at + 1] = uint8_t(v >> 8);
}
// Where the program of a FAT12/16 boot sector starts: behind the extended BPB.
constexpr uint32_t kBsProgram = 62;
constexpr uint32_t kBsProgramBytes = 512 - kBsProgram;

// The mark of a sector this system has patched: 0x33 at 508, 0xCC at 509.
constexpr uint32_t kPatchMarkOffset = 508;
inline bool has_patch_mark(const uint8_t* sector) {
    return sector[kPatchMarkOffset] == 0x33 && sector[kPatchMarkOffset + 1] == 0xCC;
}
inline void set_patch_mark(uint8_t* sector) {
    sector[kPatchMarkOffset] = 0x33;
    sector[kPatchMarkOffset + 1] = 0xCC;
}

// The two system-file names the DOS patch's program looks for, 11 bytes each (8.3
// without the dot).
constexpr uint32_t kDosName1 = 486;
constexpr uint32_t kDosName2 = 497;
constexpr uint32_t kDosNameBytes = 11;
// Where the system-file names of a DOS boot sector are looked for: extensions from here
// to kDosScanLast; the two names end inside the sector.
constexpr uint32_t kDosScanFirst = 464;
constexpr uint32_t kDosScanLast = 495;
// Where an NT loader's boot sector names its file ("NTLDR"), up to the patch mark.
constexpr uint32_t kNtLoaderScanFirst = 96;

inline bool bytes_are(const uint8_t* at, const char* text) { return memcmp(at, text, strlen(text)) == 0; }

}  // namespace disk
