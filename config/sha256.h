#pragma once
// SHA-256 (FIPS 180-4): the check data beside saved track copies and backups, and the
// digests tests pin long byte streams with.
#include <stddef.h>
#include <stdint.h>

struct Sha256 {
    uint32_t h[8];
    uint64_t length = 0;  // bytes taken so far
    uint8_t block[64];
    uint32_t used = 0;

    Sha256();
    void update(const void* data, size_t size);
    void finish(uint8_t digest[32]);
};

void sha256(const void* data, size_t size, uint8_t digest[32]);

// Lower-case hex of a digest, 64 characters and a NUL.
void sha256_hex(const uint8_t digest[32], char out[65]);
