#pragma once
// Settings backups: snapshots of an installed Varek (the disk's master boot record,
// configuration block and settings sector, as one InstallState) with the disk's record
// and a comment, kept in one packed file in the program directory. Restoring one
// reinstalls Varek with the saved configuration and partition table.
// Free of the toolkit; readable as C++17 (the backup dialog includes it).
#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "config/result.h"
#include "config/user_port.h"
#include "disk/disks.h"
#include "disk/handle.h"

namespace install {

class TrackTable;

// One backup, 4708 bytes as stored in the file (little-endian, no alignment).
struct BackupEntry {
    static constexpr size_t kTextBytes = 72;
    static constexpr size_t kCommentMax = 44;
    static constexpr size_t kDiskBytes = 536;
    static constexpr size_t kStateBytes = 4096;

    char text[kTextBytes];      // "Www Mmm dd hh:mm:ss yyyy: comment", zero-terminated
    uint8_t created[4];         // seconds since 1970, signed
    uint8_t disk[kDiskBytes];   // the disk record when the backup was made
    uint8_t state[kStateBytes]; // the disk's InstallState in its stored layout

    int32_t createdAt() const;
    void setCreatedAt(int32_t t);
    // From the disk record.
    uint32_t cylinders() const;
    uint32_t heads() const;
    uint32_t sectorsPerTrack() const;
    uint32_t totalSectors() const;  // cylinders x heads x sectors when the record has 0
    bool hasIdentify() const;
    const uint8_t* identify() const { return disk + offsetof(::disk::DiskInfo, identify); }
    // Identification strings (model, serial) in reading order, trailing blanks kept;
    // empty without identification data.
    std::string model() const;
    std::string serial() const;
    // The comment behind the time text ("" when the text has no ": ").
    std::string comment() const;
    // Byte 423 of the stored sector 0: the track it was on (above 1 counts as 0).
    int track() const;
    // Backups are made of installed products only: a record whose stored state says
    // otherwise was damaged and is never restored.
    bool usable() const;
};
static_assert(sizeof(BackupEntry) == 4708, "the backup file's record");
static_assert(offsetof(BackupEntry, created) == 72 && offsetof(BackupEntry, disk) == 76 &&
                  offsetof(BackupEntry, state) == 612,
              "backup record layout");

// "backups.321": "backups.%d%d" with the first two numbers of the version.
std::string backup_file_name();
// The last part of a path: what the messages name.
std::string file_part(const std::string& path);

// The entries, sorted by creation time (ascending, compared as signed values); entries
// made in the same second keep the order in which they were inserted.
class TTrackCollection {
public:
    int count() const { return int(items_.size()); }
    BackupEntry* at(int i) const;  // nullptr outside the list
    int insert(std::unique_ptr<BackupEntry> e);  // the index it got
    void remove(int i);                          // releases the block
    void clear() { items_.clear(); }

    // Appends the records of the file: 0, or packed_file_read's code (nothing added).
    // A file that is there but cannot be read is left alone: save() then refuses with 4,
    // so that the entries in it are never replaced by the ones this run knows of.
    // The file itself cannot tell a damaged record (a packed file cut short reads back
    // with made-up bytes), so its check file (name + ".sum", the SHA-256 of each record,
    // then that of the list) does: a record it does not list is unverified (damaged, or
    // copied from elsewhere beside another list's check file) and is restored only after
    // a question that says so. A check file that fails its own digest lists nothing.
    int load(const char* fileName);
    // Moves a file that load() could not read (and its check file) aside, to the first
    // free name of fileName + ".bad", ".bad2" …, so that a new list can start: 0 with the
    // new name, or 1 when it cannot be moved (then it is still unreadable()).
    int set_aside(const char* fileName, std::string* newName);
    // Replaces the file with all entries in order: 0, or 1 cannot write, 2 the file read
    // back is wrong, 3 no memory, 4 the file was there and could not be read. The check
    // file lists the old and the new records while the file is replaced, so a kill at any
    // moment leaves every record checkable.
    int save(const char* fileName) const;
    bool unverified(int i) const;  // no check file lists the record
    bool unreadable() const { return unreadable_; }  // load() met a file it could not read

private:
    struct Item {
        std::unique_ptr<BackupEntry> e;
        bool unverified = false;
    };
    std::vector<Item> items_;
    bool unreadable_ = false;
};

// A list held open while another run changed its file: saving it would drop that change.
constexpr int kBackupChangedMeanwhile = 5;
// Far above any real list: a larger file is no list of backups.
constexpr size_t kBackupFileLimit = 64u << 20;
// The key that names a save failure's reason (1, 2, 3, 4, 5) for "Backup.saving".
const char* backup_save_reason(int code);

// The details of an entry as the dialog shows them (empty strings for none).
struct BackupDetails {
    std::string chs, megabytes, sectors, model, serial;
};
BackupDetails backup_details(const BackupEntry* e, const char* unavailable);

// Adding: examines the disk; the kind read_install_state gives (3 when a backup can be
// made) and, for 3, a filled block without its time and text. -1 for a disk that cannot be
// examined or no memory.
int examine_for_backup(const disk::DiskHandle& disk, BackupEntry* out);
// Sets the time (`when`: the run's clock) and the list text with the comment (cut to 44).
void stamp_backup(BackupEntry* e, const char* comment, int64_t when);

// Reinstalls Varek on the disk from the entry (steps 3 to 7 of a restore), asking through
// `user` when the entry may belong to another disk; tells the result. On a disk without
// the product the track is first saved as an installation saves it (tracks.rrl), so that
// a removal gives it back; when that copy cannot be made nothing is written.
// An entry that is not usable() is refused with "Backup.bad_entry"; an unverified one (see
// TTrackCollection::unverified) is restored only when "Backup.unverified?" is answered Yes.
// Done; stopped when a question was not answered Yes; "Harderr", not told, when the disk
// cannot be examined; any other failure told.
Result restore_backup(TrackTable& tracks, UserPort& user, const BackupEntry& e, const disk::DiskHandle& disk,
                      bool unverified = false);

}  // namespace install
