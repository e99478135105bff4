#pragma once
// Boot programs that setup writes to disks, assembled from boot/*.asm.
#include <cstddef>

// The standard master boot program: exactly 416 bytes, for bytes 0-415 of
// sector 0; the rest of the sector stays the disk's own.
const unsigned char* standard_mbr_program();
std::size_t standard_mbr_program_size();

// The boot program of a prepared diskette: the whole 512-byte template, with zeros where
// the diskette's own parameter block (bytes 3-61) goes.
const unsigned char* diskette_boot_template();
constexpr std::size_t kDisketteBootSize = 512;

// The boot-sector patch. The DOS program: exactly 450 bytes, for bytes 62-511 of a
// FAT12/16 boot sector. The loader sectors: 512 bytes each, whole FAT12/16 boot sectors
// whose BPB area (bytes 3-61) is zero; one loads "NTLDR", the other "$LDR$".
constexpr std::size_t kDosPatchProgramSize = 450;
const unsigned char* dos_patch_program();
const unsigned char* ntldr_boot_sector();
const unsigned char* ldr_boot_sector();
