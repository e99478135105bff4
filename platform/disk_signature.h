#pragma once
// What libblkid makes of the start and the end of a disk: nothing, a DOS partition table,
// or something that must not be written over (a file system, a RAID, crypto or volume
// signature on the whole disk, a disk label of another kind, a GUID partition table).
// The bytes come from the caller, so that every disk the virtual PC reaches is probed the
// same way, through its sector reads.
#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

namespace hostio {

enum : int {
    kSignatureNone = 0,     // no signature, no table: an empty disk
    kSignatureDos = 1,      // a DOS partition table and nothing else
    kSignatureForeign = 2,  // a file system, a volume header or a table of another kind
    kSignatureGpt = 3,      // a GUID partition table, also one whose protective MBR was lost
    kSignatureUnknown = 4,  // libblkid could not be asked (no memory, no file)
};

// The disk's bytes as far as they were read: `head` from byte 0, `tail` the last bytes
// of a disk of `diskSize` bytes (empty when the head reaches the end or it was not read).
struct DiskBytes {
    const uint8_t* head = nullptr;
    size_t headSize = 0;
    const uint8_t* tail = nullptr;
    size_t tailSize = 0;
    uint64_t diskSize = 0;
};

struct Signature {
    int kind = kSignatureNone;
    // libblkid's name of it: a TYPE ("vfat", "linux_raid_member"), "gpt", or
    // "a PTTYPE partition table"; several are joined with " and ".
    char what[96] = {};
    // The same names one by one, for words in the user's language: a TYPE or "gpt" (not a
    // table), or a PTTYPE (a table). `several`: libblkid found several and named none.
    struct Found {
        std::string name;
        bool table;
    };
    std::vector<Found> found;
    bool several = false;
};

// A signature's magic bytes, as libblkid names them (for wiping).
struct Magic {
    uint64_t offset = 0;  // bytes from the start of the disk
    uint32_t size = 0;
    bool table = false;   // a partition table's (else a superblock's)
    char type[32] = {};
};

// The one verdict on the whole disk.
Signature probe_signature(const DiskBytes& bytes);
// Every signature libblkid finds, each with its magic; false when it could not be asked.
bool list_magics(const DiskBytes& bytes, std::vector<Magic>* out);

}  // namespace hostio
