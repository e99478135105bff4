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
