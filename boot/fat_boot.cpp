/*
 * Hands out the FAT boot sector template and checks its layout while compiling.
 */
#include "boot/fat_boot.h"

#include "boot/fat_boot.hpp"

static_assert(fat_boot_size == 512, "the FAT boot sector template is one sector");
// The jump lands at 2 + 0x7E = 0x80, the first byte after the parameter block.
static_assert(fat_boot[0] == 0xEB && fat_boot[1] == 0x7E && fat_boot[2] == 0x90 &&
                  fat_boot[0x1FE] == 0x55 && fat_boot[0x1FF] == 0xAA,
              "the template jumps to 0x80 and carries the boot signature");
// Bytes 3 to 0x0A are not part of this check.
constexpr bool fat_boot_block_zero() {
    for (unsigned i = 0x0B; i < 0x80; ++i)
        if (fat_boot[i]) return false;
    return true;
}
static_assert(fat_boot_block_zero(), "the parameter block is the formatter's");

const unsigned char* fat_boot_template() { return fat_boot; }
