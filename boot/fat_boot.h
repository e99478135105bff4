#pragma once
// The boot sector template of formatted FAT partitions, assembled from boot/fat_boot.asm:
// 512 bytes, the parameter block (bytes 0x0B-0x7F) zero.
const unsigned char* fat_boot_template();
