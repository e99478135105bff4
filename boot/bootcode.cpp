#include "boot/bootcode.h"

#include "boot/standard_mbr.hpp"
#include "boot/diskette_boot.hpp"

static_assert(standard_mbr_size == 416, "the master boot program must fill bytes 0-415 exactly");

const unsigned char* standard_mbr_program() { return standard_mbr; }
std::size_t standard_mbr_program_size() { return standard_mbr_size; }

// The template's layout, as the diskette preparation and the boot program rely on it.
static_assert(diskette_boot_size == kDisketteBootSize, "the diskette boot program is one sector");
static_assert(diskette_boot[0] == 0xEB && diskette_boot[1] == 0x3C && diskette_boot[2] == 0x90,
              "a short jump to offset 0x3E");
static_assert(diskette_boot[0x17F] == 13 && diskette_boot[0x180] == 10 && diskette_boot[0x181] == 'U' &&
                  diskette_boot[0x1AC] == 13 && diskette_boot[0x1AD] == 10,
              "the message at 0x17F, 47 bytes");
static_assert(diskette_boot[0x1E8] == 'D' && diskette_boot[0x1F2] == 'L' && diskette_boot[0x1F3] == 'I' &&
                  diskette_boot[0x1FD] == 'T',
              "the two file names at 0x1E8 and 0x1F3");
static_assert(diskette_boot[0x1FE] == 0x55 && diskette_boot[0x1FF] == 0xAA, "the boot signature");
constexpr bool diskette_fields_zero() {
    for (std::size_t i = 3; i < 0x3E; ++i)
        if (diskette_boot[i]) return false;
    for (std::size_t i = 0x1AE; i < 0x1E8; ++i)
        if (diskette_boot[i]) return false;
    return true;
}
static_assert(diskette_fields_zero(), "the parameter block and the work fields are zero in the template");

const unsigned char* diskette_boot_template() { return diskette_boot; }
