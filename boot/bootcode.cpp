/*
 * Hands out the assembled boot programs and checks their layout while compiling, so a program
 * whose size or checked fields have moved stops the build. The accessors return the constant
 * arrays themselves, which callers must neither change nor free.
 */
#include "boot/bootcode.h"

#include "boot/patch_dos.hpp"
#include "boot/patch_ldr.hpp"
#include "boot/patch_nt.hpp"
#include "boot/standard_mbr.hpp"
#include "boot/diskette_boot.hpp"

static_assert(standard_mbr_size == 416, "the master boot program must fill bytes 0-415 exactly");

const unsigned char* standard_mbr_program() { return standard_mbr; }
std::size_t standard_mbr_program_size() { return standard_mbr_size; }

// The template's layout, as the diskette preparation and the boot program rely on it.
static_assert(diskette_boot_size == kDisketteBootSize, "the diskette boot program is one sector");
// The jump counts from the byte after its two-byte instruction: 2 + 0x3C = 0x3E, just past the
// parameter block.
static_assert(diskette_boot[0] == 0xEB && diskette_boot[1] == 0x3C && diskette_boot[2] == 0x90,
              "a short jump to offset 0x3E");
static_assert(diskette_boot[0x17F] == 13 && diskette_boot[0x180] == 10 && diskette_boot[0x181] == 'U' &&
                  diskette_boot[0x1AC] == 13 && diskette_boot[0x1AD] == 10,
              "the message at 0x17F, 47 bytes");
// Each name takes 11 bytes: 0x1E8 + 11 = 0x1F3, and 0x1F3 + 11 = 0x1FE, where the signature
// starts.
static_assert(diskette_boot[0x1E8] == 'D' && diskette_boot[0x1F2] == 'L' && diskette_boot[0x1F3] == 'I' &&
                  diskette_boot[0x1FD] == 'T',
              "the two file names at 0x1E8 and 0x1F3");
static_assert(diskette_boot[0x1FE] == 0x55 && diskette_boot[0x1FF] == 0xAA, "the boot signature");
// Checks bytes 3 to 0x3D, and 0x1AE to 0x1E7 between the message and the first name; constexpr
// lets the assertion below run it.
constexpr bool diskette_fields_zero() {
    for (std::size_t i = 3; i < 0x3E; ++i)
        if (diskette_boot[i]) return false;
    for (std::size_t i = 0x1AE; i < 0x1E8; ++i)
        if (diskette_boot[i]) return false;
    return true;
}
static_assert(diskette_fields_zero(), "the parameter block and the work fields are zero in the template");

const unsigned char* diskette_boot_template() { return diskette_boot; }

static_assert(patch_dos_size == kDosPatchProgramSize, "the DOS patch program fills bytes 62-511");
static_assert(patch_nt_size == 512 && patch_ldr_size == 512, "the loader sectors are whole sectors");
// Both loader sectors jump over the BPB to byte 62 and leave bytes 508-509 for the mark.
static_assert(patch_nt[0] == 0xEB && patch_nt[1] == 0x3C && patch_ldr[0] == 0xEB && patch_ldr[1] == 0x3C);
static_assert(patch_nt[508] == 0 && patch_nt[509] == 0 && patch_nt[510] == 0x55 && patch_nt[511] == 0xAA);
// This program starts at sector byte 62, so index 446 is sector byte 508 and index 448 is byte
// 510, the signature.
static_assert(patch_dos[446] == 0 && patch_dos[447] == 0 && patch_dos[448] == 0x55 && patch_dos[449] == 0xAA);

const unsigned char* dos_patch_program() { return patch_dos; }
const unsigned char* ntldr_boot_sector() { return patch_nt; }
const unsigned char* ldr_boot_sector() { return patch_ldr; }
