/*
 * Writes a file of before- and after-images for a partition save, lists the files kept for a disk,
 * and puts the newest one back. A save passes its plan to keep(), which records what the disk
 * holds now beside what will be written, then proves the file by reading it back through the
 * parser that undo uses. Listing goes from file names to parsed contents to a match of the disk's
 * identity, and undo works on the first save that passes. Writing and undoing hold the same
 * directory lock throughout, since both depend on which number is the newest. Listing and the
 * cut-short check take no lock.
 */
#include "partitions/undo.h"

#include <stdio.h>
#include <string.h>
#include <time.h>

#include <algorithm>

#include "disk/ordered_writer.h"
#include "disk/records.h"
#include "disk/undo_records.h"
#include "platform/hostio.h"
#include "platform/sysio.h"

namespace partitions {

// An empty place becomes ".", because the callers append "/" and a name: an empty string would
// turn "ptundo.lck" into a path at the root.
std::string undo_directory(const config::Places& places) {
    const std::string& dir = places.changing();
    return dir.empty() ? std::string(".") : dir;
}

namespace {

constexpr const char* kPrefix = "ptundo-";

// 64-bit FNV-1a, which finds accidental damage. Changing a constant or the order of xor and
// multiply makes the kept files fail their checksum.
uint64_t fnv1a(const uint8_t* p, size_t n, uint64_t h = 0xcbf29ce484222325ull) {
    for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 0x100000001b3ull;
    return h;
}

// The object's memory goes out as it stands, so the layout of R is the file format; a changed
// field makes older files unreadable.
template <class R>
void append(std::vector<uint8_t>& out, const R& r) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&r);
    out.insert(out.end(), p, p + sizeof r);
}

// One lock for every save and undo run from this directory.
class DirectoryLock {
public:
    // A failure shows only in locked(), which callers must test before touching the directory. The
    // object has to live until the work is done, as the destructor closes the file that carries
    // the lock.
    explicit DirectoryLock(const std::string& directory) {
        fd_ = hostio::open_for_lock(directory + "/ptundo.lck", hostio::kLockCreate);
        locked_ = hostio::lock(fd_, 0);
    }
    ~DirectoryLock() { hostio::close_file(fd_); }
    bool locked() const { return locked_; }

private:
    int fd_ = -1;
    bool locked_ = false;
};

bool read_file(const std::string& path, std::vector<uint8_t>* out) {
    return hostio::read_whole_file(path, *out, 1u << 24) == 0;  // no save is larger
}

}  // namespace

// Checks size, magic, checksum and key before it uses any count from the file. *save is filled
// along the way, so after false it may hold part of a save and must not be used.
bool parse_undo_file(const std::vector<uint8_t>& data, const std::string& key, UndoSave* save) {
    if (data.size() < sizeof(disk::UndoFileHead) + sizeof(disk::UndoFileTail)) return false;
    const auto head = disk::load_record<disk::UndoFileHead>(data.data());
    if (memcmp(head.magic, disk::kUndoMagic, sizeof head.magic) != 0) return false;
    // Cannot wrap below zero, because the size was checked against head and tail together above.
    const size_t body = data.size() - sizeof(disk::UndoFileTail);
    if (fnv1a(data.data(), body) != disk::load_record<disk::UndoFileTail>(data.data() + body).checksum.get())
        return false;
    // A key that fills the field has no terminating zero, hence strnlen.
    if (std::string(head.key, strnlen(head.key, sizeof head.key)) != key) return false;
    save->sequence = head.sequence.get();
    const uint32_t count = head.count.get();
    save->time = int64_t(head.time.get());
    size_t at = sizeof head;
    save->records.clear();
    constexpr size_t kSector = disk::kSectorBytes;
    for (uint32_t i = 0; i < count; ++i) {
        if (at + sizeof(disk::UndoRunHead) > body) return false;
        const auto run = disk::load_record<disk::UndoRunHead>(data.data() + at);
        UndoRecord r;
        r.lba = run.lba.get();
        r.count = run.count.get();
        at += sizeof run;
        // The count is limited before the images are copied, and both must end before the tail.
        // With 512-byte sectors a run of 2 needs 2048 bytes here: 1024 before, 1024 after. The
        // 1024-byte buffers in undo_cut_short and undo_last also rely on this limit, so raising
        // kUndoRunMax means enlarging them.
        if (r.count == 0 || r.count > disk::kUndoRunMax || at + 2 * kSector * size_t(r.count) > body) return false;
        r.before.assign(data.begin() + long(at), data.begin() + long(at + kSector * r.count));
        at += kSector * r.count;
        r.after.assign(data.begin() + long(at), data.begin() + long(at + kSector * r.count));
        at += kSector * r.count;
        save->records.push_back(std::move(r));
    }
    // Behind the runs: the disk it was made on, then the note of a move, each when there.
    save->hasDisk = false;
    save->disk = disk::DiskIdentity{};
    // When no identity record is recognised, the position stays put and the same bytes are tried
    // as a move note. Such a save still parses, with hasDisk false.
    if (at + sizeof(disk::IdentityRecord) <= body &&
        disk::read_identity_record(disk::load_record<disk::IdentityRecord>(data.data() + at), &save->disk)) {
        save->hasDisk = true;
        at += sizeof(disk::IdentityRecord);
    }
    save->move = UndoMove{};
    // Equality, not "at most": the note has to be the last thing before the tail.
    if (at + sizeof(disk::UndoMoveNote) == body) {
        const auto note = disk::load_record<disk::UndoMoveNote>(data.data() + at);
        if (memcmp(note.tag, disk::kUndoMoveTag, sizeof note.tag) != 0) return false;
        save->move = {true, int32_t(note.id.get()), note.oldFirst.get(), note.newFirst.get(), note.sectors.get()};
        at += sizeof note;
    }
    // Bytes that belong to no known part turn the file down.
    return at == body;
}

namespace {

// The files of the disk's saves, by sequence number, oldest first.
std::vector<std::pair<uint32_t, std::string>> files_of(const std::string& directory, const std::string& key) {
    std::vector<std::pair<uint32_t, std::string>> out;
    struct Listing {
        const std::string& directory;
        const std::string lead;
        std::vector<std::pair<uint32_t, std::string>>& out;
    } listing{directory, kPrefix + key + "-", out};
    sys::list_directory(directory.c_str(), [](const char* entry, void* context) {
        Listing& l = *static_cast<Listing*>(context);
        const std::string name = entry;
        // After the lead come six digits and ".dat", ten characters: save 12 of key K is
        // "ptundo-K-000012.dat". Names of any other shape are passed over, so stoul below sees
        // exactly six digits and cannot throw.
        if (name.rfind(l.lead, 0) != 0 || name.size() != l.lead.size() + 10 ||
            name.compare(name.size() - 4, 4, ".dat") != 0)
            return 0;
        const std::string digits = name.substr(l.lead.size(), 6);
        if (digits.find_first_not_of("0123456789") != std::string::npos) return 0;
        l.out.push_back({uint32_t(std::stoul(digits)), l.directory + "/" + name});
        return 0;
    }, &listing);
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace

namespace {

// Saves are kept under the name of the disk's identity.
std::string undo_key(const disk::DiskHandle& disk) { return disk::identity_key(disk.identity()); }

}  // namespace

int32_t UndoJournal::keep(const disk::DiskHandle& disk, const std::vector<SectorImage>& plan) {
    DirectoryLock lock(directory_);
    if (!lock.locked()) return -1;
    const std::string key = undo_key(disk);
    const auto files = files_of(directory_, key);
    // Counts from the file names, whether or not the files parse, so a damaged newest file still
    // uses up its number and is not overwritten.
    const uint32_t sequence = files.empty() ? 1 : files.back().first + 1;
    // 1000000 would print as seven digits, which files_of does not accept.
    if (sequence > 999999) return -1;

    disk::UndoFileHead head{};
    memcpy(head.magic, disk::kUndoMagic, sizeof head.magic);
    head.sequence.set(sequence);
    head.count.set(uint32_t(plan.size()));
    head.time.set(uint64_t(clock_.now()));
    // The head was zeroed, so a shorter key ends in zeros, as the parser expects.
    memcpy(head.key, key.data(), std::min(key.size(), sizeof head.key));
    std::vector<uint8_t> data;
    append(data, head);
    // Room for one run: entries of the plan must not exceed kUndoRunMax sectors.
    uint8_t before[disk::kUndoRunMax * disk::kSectorBytes];
    for (const SectorImage& s : plan) {
        // Must happen before the save writes its first sector, or the new contents would be kept
        // as the old.
        if (disk.read(s.lba, s.count, before) != 0) return -1;
        disk::UndoRunHead run;
        run.lba.set(s.lba);
        run.count.set(s.count);
        append(data, run);
        data.insert(data.end(), before, before + disk::kSectorBytes * s.count);
        data.insert(data.end(), s.bytes, s.bytes + disk::kSectorBytes * s.count);
    }
    // The parser looks for the identity first and the move note behind it, so this order is fixed.
    append(data, disk::identity_record(disk.identity()));
    if (move_.moved) {
        disk::UndoMoveNote note;
        memcpy(note.tag, disk::kUndoMoveTag, sizeof note.tag);
        note.id.set(uint32_t(move_.id));
        note.oldFirst.set(move_.oldFirst);
        note.newFirst.set(move_.newFirst);
        note.sectors.set(move_.sectors);
        append(data, note);
    }
    disk::UndoFileTail tail;
    // Covers everything appended so far, so nothing may be added between this and the tail.
    tail.checksum.set(fnv1a(data.data(), data.size()));
    append(data, tail);

    // One fixed temporary name is enough, as the lock keeps other saves out.
    const std::string temp = directory_ + "/ptundo.tmp";
    char name[64];
    snprintf(name, sizeof name, "%s%s-%06u.dat", kPrefix, key.c_str(), sequence);
    const std::string target = directory_ + "/" + name;
    // Placed even when its directory could not be flushed: the read-back decides.
    if (hostio::write_durably(target, temp, data.data(), data.size()) == 1) return -1;
    // Read back what the way back rests on.
    std::vector<uint8_t> check;
    UndoSave parsed;
    if (!read_file(target, &check) || check != data || !parse_undo_file(check, key, &parsed)) {
        hostio::remove_file(target);
        return -1;
    }
    file_ = target;
    // The oldest go once the new one is safe.
    for (size_t i = 0; i + kUndoKept < files.size() + 1; ++i) hostio::remove_file(files[i].second);
    return 0;
}

namespace {

// list_undo; *foreign's reason in the words of *texts (given with foreign).
std::vector<UndoSave> list_saves(const config::Catalogues* texts, const std::string& directory,
                                 const disk::DiskHandle& disk, int* damaged, UndoForeign* foreign) {
    if (damaged) *damaged = 0;
    if (foreign) *foreign = UndoForeign{};
    const disk::DiskIdentity& here = disk.identity();
    std::vector<UndoSave> out;
    const std::string key = undo_key(disk);
    auto files = files_of(directory, key);
    // Walks backwards for newest first, so the first foreign save met below is also the newest.
    for (auto it = files.rbegin(); it != files.rend(); ++it) {
        std::vector<uint8_t> data;
        UndoSave save;
        // A file whose inner number differs from its name counts as damaged, since the order of
        // undoing rests on the names.
        if (!read_file(it->second, &data) || !parse_undo_file(data, key, &save) || save.sequence != it->first) {
            if (damaged) ++*damaged;
            continue;
        }
        // The name is only a hash: the save must name this very disk.
        if (!save.hasDisk || !disk::same_disk(save.disk, here)) {
            if (foreign) {
                if (foreign->count++ == 0) {
                    foreign->newest = save.sequence;
                    foreign->why = save.hasDisk ? disk::identity_mismatch(*texts, save.disk, here)
                                                 : disk::identity_unnamed(*texts, here);
                }
            }
            continue;
        }
        save.file = it->second;
        out.push_back(std::move(save));
    }
    return out;
}

}  // namespace

std::vector<UndoSave> list_undo(const config::Catalogues& texts, const std::string& directory, const disk::DiskHandle& disk,
                                int* damaged, UndoForeign* foreign) {
    return list_saves(&texts, directory, disk, damaged, foreign);
}

// True when at least one run holds its after-image and another its before-image, such as a new
// chain with an old sector 0. Runs that cannot be read or match neither image say nothing either
// way.
bool undo_cut_short(const std::string& directory, const disk::DiskHandle& disk) {
    const std::vector<UndoSave> saves = list_saves(nullptr, directory, disk, nullptr, nullptr);
    if (saves.empty()) return false;
    bool written = false, unwritten = false;
    uint8_t now[1024];
    for (const UndoRecord& r : saves.front().records) {
        const size_t n = 512 * size_t(r.count);
        // A run the save left unchanged would match both images and report a cut where there was
        // none.
        if (r.before == r.after || disk.read(r.lba, r.count, now) != 0) continue;
        written = written || memcmp(now, r.after.data(), n) == 0;
        unwritten = unwritten || memcmp(now, r.before.data(), n) == 0;
    }
    return written && unwritten;
}

int32_t undo_last(const config::Catalogues& texts, const std::string& directory, const disk::DiskHandle& disk,
                  uint32_t* changed, UndoForeign* foreign) {
    DirectoryLock lock(directory);
    if (!lock.locked()) return kUndoBusy;
    // Gathered locally because the decision below needs it even when the caller passes no
    // `foreign`. With own save 1 and foreign save 2 the undo stops; with own save 2 and foreign
    // save 1 it goes on.
    UndoForeign others;
    std::vector<UndoSave> saves = list_undo(texts, directory, disk, nullptr, &others);
    if (foreign) *foreign = others;
    // The last save is the newest number: one of another disk stands in front of this
    // disk's own, and undoing an older one would skip it.
    if (others.count && (saves.empty() || others.newest > saves.front().sequence)) return kUndoForeign;
    if (saves.empty()) return kUndoNothing;
    const UndoSave& last = saves.front();
    uint8_t now[1024];
    // Every sector must still hold what the save wrote, or already its old contents.
    for (const UndoRecord& r : last.records) {
        // This loop finishes for all runs before anything is written, so a refusal leaves the disk
        // as it was.
        if (disk.read(r.lba, r.count, now) != 0) return kUndoUnreadable;
        const size_t n = 512 * size_t(r.count);
        if (memcmp(now, r.after.data(), n) != 0 && memcmp(now, r.before.data(), n) != 0) {
            // Finds the first sector that matches neither image: in a run at 100 with only its
            // second sector altered, *changed becomes 101.
            for (uint32_t k = 0; k < r.count; ++k)
                if (memcmp(now + 512 * k, r.after.data() + 512 * k, 512) != 0 &&
                    memcmp(now + 512 * k, r.before.data() + 512 * k, 512) != 0) {
                    if (changed) *changed = r.lba + k;
                    break;
                }
            return kUndoChanged;
        }
    }
    // In the save's own order: sector 0 last.
    std::vector<disk::PlannedWrite> writes;
    // The entries point into the records of `saves`, which must stay alive and unmodified until
    // run() returns.
    for (const UndoRecord& r : last.records) writes.push_back({r.lba, r.count, r.before.data()});
    const int32_t result = disk::OrderedWriter(disk.info()).run(writes);
    // The file stays after a failed write, so the undo can be repeated: sectors already put back
    // pass the check above as before-images.
    if (result != 0) return result;
    // With this file gone, the next call takes the save before it.
    hostio::remove_durably(last.file);
    return kUndone;
}

}  // namespace partitions
