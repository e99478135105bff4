#include "install/backup.h"

#include <stdio.h>
#include <string.h>
#include <time.h>

#include <algorithm>
#include <array>

#include "archive/archive.h"
#include "config/catalog.h"
#include "platform/sysio.h"
#include "config/version.h"
#include "disk/disks.h"
#include "disk/records.h"
#include "install/failure.h"
#include "install/install.h"
#include "install/disk_probe.h"
#include "install/install_state.h"
#include "install/run_lock.h"
#include "install/safe_file.h"
#include "config/sha256.h"
#include "install/track_backup.h"

namespace install {

// Entries hold these two structures copied byte for byte. A change in either size would break the
// layout of records already stored, so it stops the build here.
static_assert(sizeof(disk::DiskInfo) == BackupEntry::kDiskBytes);
static_assert(sizeof(InstallState) == BackupEntry::kStateBytes);

namespace {

// The entry's byte array has no alignment for a DiskInfo, so the bytes are copied into a real one
// instead of being cast.
disk::DiskInfo disk_record(const BackupEntry& e) {
    disk::DiskInfo d;
    memcpy(&d, e.disk, sizeof d);
    return d;
}

// The returned length sets the end of the string, so trailing blanks stay in it. A length of 0 or
// less gives an empty string.
std::string ident(const BackupEntry& e, int kind) {
    const disk::DiskInfo d = disk_record(e);
    char buf[80];
    const int n = disk::disk_ident_text(&d, kind, buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, size_t(n)) : std::string();
}

// Owns one InstallState on the heap, released on every way out of a function. The pointer is null
// when the allocation fails, so users test s before they read through it.
struct StateBuffer {
    InstallState* s = static_cast<InstallState*>(sys::alloc(sizeof(InstallState)));
    ~StateBuffer() { sys::release(s); }
};

}  // namespace

int32_t BackupEntry::createdAt() const { return int32_t(disk::load32(created)); }
void BackupEntry::setCreatedAt(int32_t t) { disk::store32(created, uint32_t(t)); }
// The disk record is a DiskInfo in its stored layout, read field by field.
uint32_t BackupEntry::cylinders() const { return disk::load32(disk + offsetof(::disk::DiskInfo, cylinders)); }
uint32_t BackupEntry::heads() const { return disk::load32(disk + offsetof(::disk::DiskInfo, heads)); }
uint32_t BackupEntry::sectorsPerTrack() const { return disk::load32(disk + offsetof(::disk::DiskInfo, sectorsPerTrack)); }
// The product stands in only for a stored total of 0: 1024 cylinders, 255 heads and 63 sectors
// then give 16450560.
uint32_t BackupEntry::totalSectors() const {
    const uint32_t total = disk::load32(disk + offsetof(::disk::DiskInfo, totalSectorsLow));
    return total ? total : cylinders() * heads() * sectorsPerTrack();
}
bool BackupEntry::hasIdentify() const { return disk[offsetof(::disk::DiskInfo, flags)] & disk::kHasIdentify; }
std::string BackupEntry::model() const { return ident(*this, disk::kIdentModel); }
std::string BackupEntry::serial() const { return ident(*this, disk::kIdentSerial); }

// The colons inside the time are followed by digits, so the first ": " is the one behind the year:
// "Mon Jan  1 12:34:56 2024: before update" gives "before update". A further ": " in the comment
// itself stays part of it. The search for the zero is bounded, so an unterminated text is read
// only to the end of its field.
std::string BackupEntry::comment() const {
    const char* end = static_cast<const char*>(memchr(text, 0, sizeof text));
    const std::string all(text, end ? size_t(end - text) : sizeof text);
    const size_t colon = all.find(": ");
    return colon == std::string::npos ? std::string() : all.substr(colon + 2);
}

int BackupEntry::track() const {
    const int t = state[offsetof(InstallState, mbr) + disk::kLoaderBlockOffset + offsetof(disk::LoaderBlockRecord, track)];
    return t > 1 ? 0 : t;
}

bool BackupEntry::usable() const { return int32_t(disk::load32(state)) == kKindInstalled; }

// The two numbers are joined without a separator: version text "3.21" gives 3 and 21, hence
// "backups.321". Versions that differ only after the second number share one file.
std::string backup_file_name() {
    int major = 0, minor = 0;
    sscanf(VAREK_SETUP_VERSION, "%d.%d", &major, &minor);
    char name[32];
    snprintf(name, sizeof name, "backups.%d%d", major, minor);
    return name;
}

std::string file_part(const std::string& path) {
    const std::string::size_type slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The collection keeps ownership. The pointer survives later inserts, which move only the
// unique_ptr, but not the removal of its entry.
BackupEntry* TTrackCollection::at(int i) const {
    return i >= 0 && i < count() ? items_[size_t(i)].e.get() : nullptr;
}

bool TTrackCollection::unverified(int i) const { return i >= 0 && i < count() && items_[size_t(i)].unverified; }

// upper_bound() finds the first entry with a later time, so an equal time goes behind its equals:
// inserting 20 into 10, 20, 20, 30 gives index 3. The new item starts as undamaged; load() sets
// the mark afterwards.
int TTrackCollection::insert(std::unique_ptr<BackupEntry> e) {
    const int32_t t = e->createdAt();
    auto pos = std::upper_bound(items_.begin(), items_.end(), t,
                                [](int32_t v, const Item& x) { return v < x.e->createdAt(); });
    pos = items_.insert(pos, Item{std::move(e), false});
    return int(pos - items_.begin());
}

// An index outside the list is ignored. The entries behind the removed one move down by one, so
// indexes held by a caller must be taken anew.
void TTrackCollection::remove(int i) {
    if (i >= 0 && i < count()) items_.erase(items_.begin() + i);
}

namespace {

using Digest = std::array<uint8_t, 32>;

// Covers the whole record, time and text included, so a change to any byte gives a digest that the
// check file does not list.
Digest digest_of(const void* record) {
    Digest d;
    sha256(record, sizeof(BackupEntry), d.data());
    return d;
}

std::string sum_name(const char* fileName) { return std::string(fileName) + ".sum"; }

// The digests of the check file; false when there is none. The list ends with the digest
// of the digests before it: a damaged check file would otherwise call every record
// damaged, for good. One that fails it counts as none.
bool read_sums(const char* fileName, std::vector<Digest>* sums) {
    uint8_t* data = nullptr;
    int32_t length = 0;
    if (packed_file_read(sum_name(fileName).c_str(), &data, &length) != 0) return false;
    Digest whole;
    // The last 32 bytes are the digest of all before them. A length of 96 gives listed = 64: two
    // record digests, checked against the bytes from 64 on. A length of 32 is a valid empty list;
    // one below 32 or not a multiple of 32 is rejected before anything is hashed.
    const int32_t listed = length - 32;
    if (listed >= 0 && listed % 32 == 0) sha256(data, size_t(listed), whole.data());
    const bool ok = listed >= 0 && listed % 32 == 0 && memcmp(whole.data(), data + listed, 32) == 0;
    for (int32_t at = 0; ok && at < listed; at += 32) {
        Digest d;
        memcpy(d.data(), data + at, 32);
        sums->push_back(d);
    }
    sys::release(data);
    return ok;
}

int write_sums(const char* fileName, const std::vector<Digest>& sums) {
    std::vector<uint8_t> bytes(sums.size() * 32 + 32);
    for (size_t i = 0; i < sums.size(); ++i) memcpy(bytes.data() + i * 32, sums[i].data(), 32);
    sha256(bytes.data(), sums.size() * 32, bytes.data() + sums.size() * 32);
    return replace_packed_file(sum_name(fileName).c_str(), bytes.data(), int32_t(bytes.size()));
}

}  // namespace

int TTrackCollection::load(const char* fileName) {
    uint8_t* data = nullptr;
    int32_t length = 0;
    const int r = packed_file_read(fileName, &data, &length);
    if (r == 0) {
        std::vector<Digest> sums;
        read_sums(fileName, &sums);
        const int32_t n = length / int32_t(sizeof(BackupEntry));
        for (int32_t i = 0; i < n; ++i) {
            const uint8_t* record = data + size_t(i) * sizeof(BackupEntry);
            auto e = std::make_unique<BackupEntry>();
            memcpy(e.get(), record, sizeof(BackupEntry));
            const bool listed = std::find(sums.begin(), sums.end(), digest_of(record)) != sums.end();
            e->text[sizeof e->text - 1] = 0;  // a damaged text ends inside its field
            const int at = insert(std::move(e));
            items_[size_t(at)].unverified = !listed;
        }
    }
    if (r != 0 && sys::file_kind(fileName) != 0) unreadable_ = true;
    sys::release(data);
    return r;
}

int TTrackCollection::save(const char* fileName) const {
    if (unreadable_) return 4;
    const size_t bytes = items_.size() * sizeof(BackupEntry);
    if (bytes > 0x7FFFFFFF) return 3;
    uint8_t* buf = static_cast<uint8_t*>(sys::alloc(bytes ? bytes : 1));
    if (!buf) return 3;
    std::vector<Digest> fresh, both;
    for (size_t i = 0; i < items_.size(); ++i) {
        memcpy(buf + i * sizeof(BackupEntry), items_[i].e.get(), sizeof(BackupEntry));
        // An unverified record is carried as it is, and stays unlisted.
        if (!items_[i].unverified) fresh.push_back(digest_of(items_[i].e.get()));
    }
    read_sums(fileName, &both);
    both.insert(both.end(), fresh.begin(), fresh.end());
    int r = write_sums(fileName, both);
    if (r == 0) r = replace_packed_file(fileName, buf, int32_t(bytes));
    if (r == 0) write_sums(fileName, fresh);  // a failure here leaves a longer list, still right
    sys::release(buf);
    return r;
}

int TTrackCollection::set_aside(const char* fileName, std::string* newName) {
    if (!unreadable_) return 0;
    for (int k = 1; k < 100; ++k) {
        const std::string aside = std::string(fileName) + ".bad" + (k == 1 ? std::string() : std::to_string(k));
        if (sys::file_kind(aside.c_str()) != 0 || sys::file_kind(sum_name(aside.c_str()).c_str()) != 0) continue;
        if (sys::rename_over(fileName, aside.c_str()) != 0) return 1;
        // The check file belongs to the records moved aside, not to the next list.
        if (sys::file_kind(sum_name(fileName).c_str()) != 0)
            sys::rename_over(sum_name(fileName).c_str(), sum_name(aside.c_str()).c_str());
        unreadable_ = false;
        *newName = aside;
        return 0;
    }
    return 1;
}

const char* backup_save_reason(int code) {
    switch (code) {
    case 1: return "Backup.openfile!";
    case 2: return "Backup.corrupted!";
    case 4: return "Backup.unreadable!";
    case kBackupChangedMeanwhile: return "Backup.changed!";
    default: return "Backup.no_memory!";
    }
}

BackupDetails backup_details(const BackupEntry* e, const char* unavailable) {
    BackupDetails d;
    if (!e) return d;
    char buf[64];
    snprintf(buf, sizeof buf, "%u/%u/%u", e->cylinders(), e->heads(), e->sectorsPerTrack());
    d.chs = buf;
    const uint32_t total = e->totalSectors();
    // 2048 sectors of 512 bytes make one megabyte, and the division rounds down: 16450560 sectors
    // show as 8032, right-aligned in seven columns.
    snprintf(buf, sizeof buf, "%7lu", (unsigned long)(total / 2048));
    d.megabytes = buf;
    snprintf(buf, sizeof buf, "%10lu", (unsigned long)total);
    d.sectors = buf;
    if (!e->hasIdentify()) {
        d.model = d.serial = unavailable ? unavailable : "";
    } else {
        d.model = e->model();
        d.serial = e->serial();
        // Drops at most 20 leading blanks, so that the serial number starts at the left edge of
        // its field.
        size_t skip = 0;
        while (skip < d.serial.size() && skip < 20 && d.serial[skip] == ' ') ++skip;
        d.serial.erase(0, skip);
    }
    return d;
}

int examine_for_backup(const disk::DiskHandle& disk, BackupEntry* out) {
    const disk::DiskInfo* d = disk.info();
    StateBuffer b;
    if (!d || !b.s) return -1;
    memset(out, 0, sizeof *out);
    const int kind = read_install_state(disk, b.s);
    if (kind != kKindInstalled) return kind < 0 ? -1 : kind;
    memcpy(out->disk, d, sizeof *d);
    memcpy(out->state, b.s, sizeof *b.s);
    return kind;
}

void stamp_backup(BackupEntry* e, const char* comment, int64_t when) {
    const time_t t = time_t(when);
    e->setCreatedAt(int32_t(t));
    struct tm lt;
    localtime_r(&t, &lt);
    char stamp[32];
    strftime(stamp, sizeof stamp, "%a %b %e %H:%M:%S %Y", &lt);
    size_t n = 0;
    while (stamp[n] >= 32) ++n;
    std::string text(stamp, n);
    text += ": ";
    text += std::string(comment ? comment : "").substr(0, BackupEntry::kCommentMax);
    memset(e->text, 0, sizeof e->text);
    memcpy(e->text, text.data(), std::min(text.size(), sizeof e->text - 1));
}

namespace {

// What a restore must leave: the product on the stored track, with the stored partition
// table and installation number.
bool written_as_stored(const disk::DiskHandle& disk, const InstallState& stored, int track) {
    StateBuffer now;
    if (!now.s || read_install_state(disk, now.s) != kKindInstalled) return false;
    if (now.s->track != track) return false;
    if (memcmp(now.s->mbr + disk::kDiskPartOffset, stored.mbr + disk::kDiskPartOffset, disk::kDiskPartBytes) != 0) return false;
    return stored.installId == 0 || now.s->installId == stored.installId;
}

}  // namespace

Result restore_backup(TrackTable& tracks, UserPort& user, const BackupEntry& e, const disk::DiskHandle& disk, bool unverified) {
    const disk::DiskInfo* d = disk.info();
    if (!e.usable()) {
        return tell_failure(user, Result::failed("Backup.bad_entry"));
    }
    if (unverified && !ask_yes(user, mfConfirmation, message_text(user, "Backup.unverified?").text()))
        return Result::stopped();
    // One run at a time writes to a disk.
    RunLock lock;
    if (Result locked = lock.take(tracks, disk, user); !locked.ok()) return locked;
    if (Result writable = refuse_unwritable_disk(disk, user); !writable.ok()) return writable;
    StateBuffer b;
    if (!d || !b.s || read_install_state(disk, b.s) < 0) return Result::failed("Harderr");
    const bool confirmed = (d->flags & disk::kHasIdentify) && e.hasIdentify() &&
                           memcmp(e.identify(), d->identify, sizeof d->identify) == 0;
    if (!confirmed && !ask_yes(user, mfConfirmation, message_text(user, "Backup.no_match!").text()))
        return Result::stopped();
    const int track = e.track();
    StateBuffer stored;
    if (!stored.s) return tell_failure(user, installation_failed("err_no_space"));
    memcpy(stored.s, e.state, sizeof *stored.s);
    // On a disk without the product the track is still the user's: it is saved first, as
    // an installation saves it, so that a removal can give it back. A product on the disk
    // has its copy already.
    const bool copyFirst = b.s->kind != kKindInstalled;
    CopyMatch match;
    int newSlot = -1;
    Result r = copyFirst ? track_copy_refusal(disk, track) : Result::done();
    if (r.ok() && copyFirst) r = find_copy_slot(tracks, disk, *b.s, track, &match);
    // The restored product carries the number this disk's copy is tied to: a product on
    // the disk keeps its own; a backup of another disk brings that disk's number, so the
    // copy made here gets a new one, or a removal here would take the other disk's copy.
    if (!copyFirst && b.s->installId != 0) stored.s->installId = b.s->installId;
    else if (copyFirst && !confirmed && stored.s->installId != 0) stored.s->installId = new_install_id();
    BuiltProduct product;
    if (r.ok()) r = build_product(user.catalogues(), tracks.places(), disk, *stored.s, track, &product);
    if (r.ok() && copyFirst) {
        // The copy belongs to the installation number the restored product carries.
        b.s->installId = stored.s->installId;
        r = settle_track_copy(tracks, user, disk, b.s, track, match, product, &newSlot);
    }
    bool touched = false;
    if (r.ok()) r = write_built_product(disk, product, track, &touched);
    if (!r.ok() && !touched) drop_new_copy(tracks, newSlot);
    if (r.ok() && !written_as_stored(disk, *stored.s, track)) r = installation_failed("err_wrt_fail").number(0);
    if (r.ok() && copyFirst) {
        const int slot = newSlot >= 0 ? newSlot : match.slot;
        if (mark_track_copy(tracks, slot, kCheckInstalled, 0) < 0)
            notify(user, Notice::kWarning, nullptr, message_text(user, "Track.checkdata").text(), slot);
    }
    if (!r.ok()) {
        // The installation's own report, so that a failed restore never passes unnoticed.
        return tell_failure(user, r);
    }
    tell(user, mfInformation | mfOKButton, message_text(user, "Backup.success").text(), disk.index());
    warn_font(user, product.font);
    return Result::done();
}

}  // namespace install
