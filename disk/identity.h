#pragma once
// Which disk this is. Everything kept for one disk (track copies, undo saves, the move
// journal, settings backups) records the disk's identity and is refused for any other;
// the lock of a disk is taken on the file that holds its bytes, so every way to reach
// the same bytes (the image's path, a link, a loop device) takes the same lock.
//
// A drive is known by its model, serial number and size. An image file, or the file
// behind a loop device, by its file system device and inode and its size: its model
// and serial are made from its name and say nothing about which bytes it holds, so a
// copy of an image (cp a.img b.img) is another disk even where its name is the same.
#include <stddef.h>
#include <stdint.h>

#include <string>

#include "config/catalog.h"
#include "disk/disks.h"
#include "disk/records.h"

namespace disk {

struct DiskIdentity {
    std::string model, serial;  // from the identification, blanks trimmed; empty without
    uint64_t sectors = 0;
    bool inFile = false;  // the bytes are a file's: device and inode say which
    uint64_t device = 0, inode = 0;
    std::string file;  // that file's name where known; for messages and locks, not compared
};

// The identity of a disk of `table` (with the file behind it), or of a DiskInfo kept
// elsewhere (a settings backup's: model, serial and size only).
DiskIdentity disk_identity(const DiskTable& table, const DiskInfo* disk);
// What a DiskInfo kept elsewhere says of its disk: model, serial and size only.
DiskIdentity recorded_identity(const DiskInfo* disk);

// Whether what was recorded for a disk belongs to this one. Both files: the same device,
// inode and size. Both drives: the same model, serial and size. A file and a drive never.
bool same_disk(const DiskIdentity& recorded, const DiskIdentity& now);

// For messages, in the user's language: model "M", serial "S", N sectors[, file F (device
// D, inode I)]. UTF-8 for the terminal; `inCodePage` in the catalogue's code page, as an
// argument of a catalogue text shown through a UserPort. The words are those of `texts`.
std::string identity_text(const config::Catalogues& texts, const DiskIdentity& id, bool inCodePage = false);
// Both named, for a refusal: "it belongs to <recorded>; this disk is <now>".
std::string identity_mismatch(const config::Catalogues& texts, const DiskIdentity& recorded, const DiskIdentity& now,
                              bool inCodePage = false);
// The same for a record that names no disk: "it names no disk; this disk is <now>".
std::string identity_unnamed(const config::Catalogues& texts, const DiskIdentity& now, bool inCodePage = false);

// 16 hex digits that stay with the disk (a file's device and inode; a drive's model,
// serial and size), for names of files kept per disk.
std::string identity_key(const DiskIdentity& id);

// An identification field of a disk (kIdentModel, ...) without its blank padding; empty
// when the disk reports none.
std::string ident_text(const DiskInfo* d, int kind);
// The text with every byte outside printable ASCII made a '?', as the disk table shows it.
std::string printable_text(const std::string& s);

// The stored form, appended to the files that belong to one disk.
constexpr char kIdentityMagic[8] = {'V', 'R', 'K', 'D', 'I', 'S', 'K', '1'};
constexpr uint32_t kIdentityInFile = 0x01;
struct IdentityRecord {
    char magic[8];  // kIdentityMagic
    Le64 sectors;
    Le64 device;  // with kIdentityInFile
    Le64 inode;
    Le32 flags;
    char model[40];   // zero-filled
    char serial[20];  // zero-filled
    uint8_t reserved[32];
};
static_assert(sizeof(IdentityRecord) == 128 && alignof(IdentityRecord) == 1 && offsetof(IdentityRecord, sectors) == 8 &&
                  offsetof(IdentityRecord, flags) == 32 && offsetof(IdentityRecord, model) == 36 &&
                  offsetof(IdentityRecord, serial) == 76,
              "identity record");

IdentityRecord identity_record(const DiskIdentity& id);
// False when the bytes are no identity record.
bool read_identity_record(const IdentityRecord& record, DiskIdentity* id);

}  // namespace disk
