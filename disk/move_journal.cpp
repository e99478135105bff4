#include "disk/move_journal.h"

#include <stdio.h>
#include <string.h>

#include <initializer_list>

#include "disk/bulk.h"
#include "platform/hostio.h"

namespace disk {

const char* const kMoveJournal = "move.jnl";

namespace {

uint64_t fnv(const std::string& s) {
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
    return h;
}

// The checks of a slot, over pieces that follow each other. Version 3's is one chain, a
// word at a time; from version 4 eight chains take turns, so that a mebibyte is checked
// in a fraction of the time its flush takes.
struct Piece {
    const uint8_t* p;
    size_t n;
};

uint64_t chain_check(std::initializer_list<Piece> pieces) {
    size_t n = 0;
    for (const Piece& piece : pieces) n += piece.n;
    uint64_t h = 0x9E3779B97F4A7C15ull ^ n;
    for (const Piece& piece : pieces) {
        size_t i = 0;
        for (; i + 8 <= piece.n; i += 8) {
            uint64_t w;
            memcpy(&w, piece.p + i, 8);
            h = (h ^ w) * 0xFF51AFD7ED558CCDull;
            h ^= h >> 32;
        }
        for (; i < piece.n; ++i) h = (h ^ piece.p[i]) * 0xC4CEB9FE1A85EC53ull;
    }
    h ^= h >> 29;
    return h * 0xBF58476D1CE4E5B9ull;
}

uint64_t lane_check(std::initializer_list<Piece> pieces) {
    size_t n = 0;
    for (const Piece& piece : pieces) n += piece.n;
    uint64_t lane[8];
    for (int k = 0; k < 8; ++k) lane[k] = (0x9E3779B97F4A7C15ull ^ n) + uint64_t(k) * 0xD6E8FEB86659FD93ull;
    auto mix = [](uint64_t h, uint64_t w) {
        h = (h ^ w) * 0xFF51AFD7ED558CCDull;
        return h ^ (h >> 32);
    };
    size_t word = 0;  // words taken so far: the next one goes to lane word % 8
    for (const Piece& piece : pieces) {
        size_t i = 0;
        while (i + 8 <= piece.n) {
            if (word % 8 == 0 && i + 64 <= piece.n) {
                for (; i + 64 <= piece.n; i += 64) {
                    uint64_t w[8];
                    memcpy(w, piece.p + i, 64);
                    for (int k = 0; k < 8; ++k) lane[k] = mix(lane[k], w[k]);
                }
                continue;
            }
            uint64_t w;
            memcpy(&w, piece.p + i, 8);
            lane[word % 8] = mix(lane[word % 8], w);
            ++word;
            i += 8;
        }
        for (; i < piece.n; ++i) lane[word % 8] = (lane[word % 8] ^ piece.p[i]) * 0xC4CEB9FE1A85EC53ull;
    }
    uint64_t h = 0;
    for (int k = 0; k < 8; ++k) h = mix(h, lane[k]);
    h ^= h >> 29;
    return h * 0xBF58476D1CE4E5B9ull;
}

// A slot's check: of its head in front of the check, and of its held sectors.
uint64_t slot_check(int version, const uint8_t* head, std::initializer_list<Piece> held) {
    const Piece front{head, offsetof(MoveSlotHead, check)};
    return version >= 4 ? lane_check({front}) ^ lane_check(held) : chain_check({front}) ^ chain_check(held);
}

uint64_t head_check(int version, const uint8_t* head) {
    const Piece front{head, offsetof(MoveSlotHead, check)};
    return version >= 4 ? lane_check({front}) : chain_check({front});
}

size_t slot_bytes(uint32_t capacity) { return kSectorBytes * (1 + size_t(capacity)); }
uint64_t slot_offset(uint32_t capacity, uint32_t k) { return kMoveHeadBytes + k * uint64_t(slot_bytes(capacity)); }

// The disk's identity record in hex, on a line of its own behind the fields that earlier
// versions read (they pass over it).
std::string identity_line(const MoveJournal& j) {
    if (!j.hasIdentity) return {};
    const IdentityRecord r = identity_record(j.identity);
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&r);
    std::string line = "identity=";
    char hex[3];
    for (size_t i = 0; i < sizeof r; ++i) {
        snprintf(hex, sizeof hex, "%02x", p[i]);
        line += hex;
    }
    return line + "\n";
}

bool read_identity_line(const std::string& all, DiskIdentity* id) {
    const size_t at = all.find("\nidentity=");
    if (at == std::string::npos) return false;
    IdentityRecord r;
    uint8_t* p = reinterpret_cast<uint8_t*>(&r);
    const char* hex = all.c_str() + at + 10;
    for (size_t i = 0; i < sizeof r; ++i) {
        unsigned v;
        if (sscanf(hex + 2 * i, "%2x", &v) != 1) return false;
        p[i] = uint8_t(v);
    }
    return read_identity_record(r, id);
}

// The serial as the journal's text holds it: one word, "-" without one; leading blanks
// of the field as '_', as journals of earlier versions have it.
std::string serial_word(const DiskInfo* d) {
    char serial[24] = {};
    int n = disk_ident_text(d, kIdentSerial, serial, sizeof serial - 1);
    std::string s = n > 0 ? std::string(serial, size_t(n)) : std::string();
    while (!s.empty() && s.back() == ' ') s.pop_back();
    for (char& c : s)
        if (c < 0x21 || c > 0x7E) c = '_';
    return s.empty() ? "-" : s;
}

std::string head_text(const MoveJournal& j) {
    char body[512];
    snprintf(body, sizeof body,
             "VAREKMOVE %d\ndisk=%d\nsectors=%llu\nserial=%s\nid=%d\nold=%u %u\nnew=%u %u\n"
             "direction=%s\nchunk=%u\nheld=%u\ndone=%u\nstate=%s\n",
             j.version, int(j.diskIndex), (unsigned long long)j.diskSectors, j.diskSerial.c_str(), int(j.id), j.oldFirst,
             j.oldLast, j.newFirst, j.newLast, j.forward ? "forward" : "backward", j.chunk, j.capacity, j.done,
             j.copied ? "copied" : "copying");
    std::string text = body + identity_line(j);
    char check[40];
    snprintf(check, sizeof check, "check=%016llx\n", (unsigned long long)fnv(text));
    return text + check;
}

bool overlap(const MoveJournal& j) { return j.newFirst <= j.oldLast && j.newLast >= j.oldFirst; }

// The slot k of the journal's file when it is whole.
bool read_slot(int fd, const MoveJournal& j, uint32_t k, MoveSlotHead* head, std::vector<uint8_t>* held) {
    // The file ends where the last slot written ends.
    std::vector<uint8_t> slot(slot_bytes(j.capacity));
    const long n = hostio::read_at(fd, slot_offset(j.capacity, k), slot.data(), slot.size());
    if (n < long(kSectorBytes)) return false;
    *head = load_record<MoveSlotHead>(slot.data());
    if (memcmp(head->magic, kMoveSlotMagic, sizeof head->magic) != 0) return false;
    const uint32_t count = head->heldCount.get();
    if (count > j.capacity || size_t(n) < kSectorBytes * (1 + size_t(count))) return false;
    const uint64_t check = slot_check(j.version, slot.data(), {{slot.data() + kSectorBytes, kSectorBytes * size_t(count)}});
    if (check != head->check.get()) return false;
    held->assign(slot.begin() + kSectorBytes, slot.begin() + long(kSectorBytes * (1 + size_t(count))));
    return true;
}

}  // namespace

void set_move_disk(MoveJournal* j, const DiskHandle& disk) {
    j->identity = disk.identity();
    j->hasIdentity = true;
    j->diskSectors = j->identity.sectors;
    j->diskSerial = serial_word(disk.info());
}

bool move_journal_names(const MoveJournal& j, const DiskHandle& disk) {
    if (!disk) return false;
    const DiskIdentity& id = disk.identity();
    return j.hasIdentity ? same_disk(j.identity, id) : id.sectors == j.diskSectors && serial_word(disk.info()) == j.diskSerial;
}

DiskHandle move_journal_disk(DiskTable& table, const MoveJournal& j) {
    for (int i = 0; i < table.count(); ++i)
        if (DiskHandle disk(table, i); move_journal_names(j, disk)) return disk;
    return DiskHandle();
}

std::string move_journal_mismatch(const config::Catalogues& texts, const DiskTable& table, const MoveJournal& j) {
    const DiskInfo* d = table.at(j.diskIndex);
    if (!j.hasIdentity || !d || same_disk(j.identity, disk_identity(table, d))) return {};
    return identity_mismatch(texts, j.identity, disk_identity(table, d), true);
}

bool move_journal_blocks(const DiskHandle& disk, const std::string& path) {
    if (hostio::path_kind(path, false) == hostio::kNoEntry) return false;
    MoveJournal j;
    return !disk || read_move_journal(path, &j) != 0 || move_journal_names(j, disk);
}

int read_move_journal(const std::string& path, MoveJournal* out) {
    if (hostio::path_kind(path, false) == hostio::kNoEntry) return 1;
    char text[kMoveHeadBytes + 1] = {};
    const long n = hostio::read_head(path, text, kMoveHeadBytes, false);
    if (n < 0) return 2;
    const std::string all(text, strnlen(text, size_t(n)));
    const size_t at = all.find("check=");
    if (at == std::string::npos) return 2;
    unsigned long long check = 0;
    if (sscanf(all.c_str() + at, "check=%16llx", &check) != 1 || check != fnv(all.substr(0, at))) return 2;
    MoveJournal j;
    int disk = 0, id = 0, version = 0;
    unsigned long long sectors = 0;
    char serial[64] = {}, direction[16] = {}, state[16] = {};
    if (sscanf(all.c_str(), "VAREKMOVE %d\n", &version) != 1) return 2;
    if (version == 1) {
        // Written by an earlier version: one file of text, rewritten at every step.
        if (size_t(n) != all.size()) return 2;
        if (sscanf(all.c_str(),
                   "VAREKMOVE 1\ndisk=%d\nsectors=%llu\nserial=%63s\nid=%d\nold=%u %u\nnew=%u %u\n"
                   "direction=%15s\nchunk=%u\ndone=%u\nstate=%15s\n",
                   &disk, &sectors, serial, &id, &j.oldFirst, &j.oldLast, &j.newFirst, &j.newLast, direction,
                   &j.chunk, &j.done, state) != 12)
            return 2;
    } else if (version >= 2 && version <= kMoveJournalVersion) {
        if (sscanf(all.c_str(),
                   "VAREKMOVE %*d\ndisk=%d\nsectors=%llu\nserial=%63s\nid=%d\nold=%u %u\nnew=%u %u\n"
                   "direction=%15s\nchunk=%u\nheld=%u\ndone=%u\nstate=%15s\n",
                   &disk, &sectors, serial, &id, &j.oldFirst, &j.oldLast, &j.newFirst, &j.newLast, direction,
                   &j.chunk, &j.capacity, &j.done, state) != 13)
            return 2;
    } else {
        return 2;
    }
    j.version = version;
    j.diskIndex = disk;
    j.diskSectors = sectors;
    j.diskSerial = serial;
    j.hasIdentity = read_identity_line(all.substr(0, at), &j.identity);
    j.id = id;
    j.forward = strcmp(direction, "forward") == 0;
    j.copied = strcmp(state, "copied") == 0;
    const uint32_t total = j.oldLast - j.oldFirst + 1;
    // Where the ranges overlap, the copy runs away from the part of the source it overwrites.
    if (j.oldLast < j.oldFirst || j.newLast - j.newFirst != j.oldLast - j.oldFirst || j.done > total ||
        j.chunk == 0 || j.chunk > kBulkSectors || j.capacity > j.chunk ||
        (overlap(j) && j.forward != (j.oldFirst > j.newFirst)))
        return 2;
    if (version >= 2) {
        // The newer of the two slots that are whole; with neither, the head's own state.
        const int fd = hostio::open_existing(path, false);
        if (fd < 0) return 2;
        struct Slot {
            bool whole = false;
            uint32_t sequence = 0, done = 0, durable = 0, lba = 0;
            bool copied = false;
            std::vector<uint8_t> held;
        } slots[2];
        for (uint32_t k = 0; k < 2; ++k) {
            MoveSlotHead head;
            Slot& s = slots[k];
            if (!read_slot(fd, j, k, &head, &s.held)) continue;
            const uint32_t count = head.heldCount.get();
            s.done = head.done.get();
            s.lba = head.heldLba.get();
            s.durable = version >= 3 ? head.durable.get() : s.done;
            s.sequence = head.sequence.get();
            s.copied = head.state.get() == 1;
            if (s.done > total || head.state.get() > 1 || s.durable > s.done || s.sequence == 0) continue;
            if (count && (s.lba < j.oldFirst || s.lba > j.oldLast || j.oldLast - s.lba + 1 < count)) continue;
            s.whole = true;
        }
        hostio::close_file(fd);
        const int newest = slots[1].whole && (!slots[0].whole || slots[1].sequence > slots[0].sequence) ? 1
                           : slots[0].whole                                                            ? 0
                                                                                                        : -1;
        if (newest >= 0) {
            Slot& n = slots[newest];
            Slot& o = slots[1 - newest];
            j.sequence = n.sequence;
            j.done = n.done;
            j.copied = n.copied;
            j.heldLba = n.lba;
            j.held = std::move(n.held);
            // The chunk before the newest slot may not have reached the disk: it is copied
            // again from the slot before, with what the newest one holds of its source. When
            // that slot is gone, the one after the newest was begun, which happens only once
            // that chunk is on the disk.
            if (n.durable < n.done && o.whole && o.sequence + 1 == n.sequence) {
                if (o.done != n.durable) return 2;
                const uint32_t count = uint32_t(j.held.size() / kSectorBytes), other = uint32_t(o.held.size() / kSectorBytes);
                if (other && count) {
                    if (o.lba + other == j.heldLba) {
                        o.held.insert(o.held.end(), j.held.begin(), j.held.end());
                        j.held = std::move(o.held);
                        j.heldLba = o.lba;
                    } else if (j.heldLba + count == o.lba) {
                        j.held.insert(j.held.end(), o.held.begin(), o.held.end());
                    } else {
                        return 2;
                    }
                } else if (other) {
                    j.held = std::move(o.held);
                    j.heldLba = o.lba;
                }
                j.done = n.durable;
            }
        }
    }
    *out = std::move(j);
    return 0;
}

MoveJournalFile::~MoveJournalFile() { close(); }

void MoveJournalFile::close() {
    hostio::close_file(fd_);
    fd_ = -1;
}

bool MoveJournalFile::create(const std::string& path, const MoveJournal& j, bool exclusive) {
    close();
    const std::string text = head_text(j);
    if (text.size() >= kMoveHeadBytes) return false;
    // The head alone: a slot that is not there yet reads as one cut short, and writing two
    // slots' worth of zeros durably would cost as much as a chunk of the copy.
    std::vector<uint8_t> file(kMoveHeadBytes, 0);
    memcpy(file.data(), text.data(), text.size());
    const std::string tmp = path;  // the stem of its temporary file's name
    if (hostio::write_durably(path, tmp, file.data(), file.size(),
                              hostio::kDurableNoFollow | (exclusive ? hostio::kDurableNoReplace : 0)) != 0)
        return false;
    return reopen(path, j);
}

bool MoveJournalFile::reopen(const std::string& path, const MoveJournal& j) {
    close();
    fd_ = hostio::open_existing(path, true);
    version_ = j.version;
    sequence_ = j.sequence;
    capacity_ = j.capacity;
    slot_.assign(kSectorBytes, 0);
    return fd_ >= 0;
}

bool MoveJournalFile::commit(uint32_t done, bool copied, uint32_t heldLba, const uint8_t* held, uint32_t heldCount,
                             uint32_t durable, const uint8_t* more, uint32_t moreCount) {
    return write(done, copied, heldLba, held, heldCount, durable, more, moreCount) && sync();
}

bool MoveJournalFile::sync() {
    if (fd_ < 0 || !written_ || !hostio::sync_data(fd_)) return false;
    written_ = false;
    ++sequence_;
    return true;
}

uint64_t MoveJournalFile::held_check(const hostio::Piece* pieces, int count) const {
    const auto at = [&](int k) {
        return k < count ? Piece{static_cast<const uint8_t*>(pieces[k].data), pieces[k].size} : Piece{nullptr, 0};
    };
    if (count > 3) return 0;
    return version_ >= 4 ? lane_check({at(0), at(1), at(2)}) : chain_check({at(0), at(1), at(2)});
}

bool MoveJournalFile::write(uint32_t done, bool copied, uint32_t heldLba, const uint8_t* held, uint32_t heldCount,
                            uint32_t durable, const uint8_t* more, uint32_t moreCount, const uint64_t* heldCheck) {
    written_ = false;
    if (durable > done) durable = done;
    if (version_ < 3 && durable != done) return false;  // an earlier version would read it as done
    if (!more) moreCount = 0;
    if (fd_ < 0 || uint64_t(heldCount) + moreCount > capacity_) return false;
    MoveSlotHead head{};
    memcpy(head.magic, kMoveSlotMagic, sizeof head.magic);
    head.sequence.set(sequence_ + 1);
    head.done.set(done);
    head.state.set(copied ? 1 : 0);
    head.heldLba.set(heldCount + moreCount ? heldLba : 0);
    head.heldCount.set(heldCount + moreCount);
    head.durable.set(version_ >= 3 ? durable : 0);
    const size_t first = kSectorBytes * size_t(heldCount), second = kSectorBytes * size_t(moreCount);
    memset(slot_.data(), 0, kSectorBytes);
    store_record(slot_.data(), head);
    head.check.set(heldCheck ? head_check(version_, slot_.data()) ^ *heldCheck
                             : slot_check(version_, slot_.data(), {{held, first}, {more, second}}));
    store_record(slot_.data(), head);
    // The slot the newest one is not in: a slot cut short leaves the newest whole. The
    // held sectors go from the caller's memory, in the order they follow each other.
    const hostio::Piece pieces[] = {{slot_.data(), kSectorBytes}, {held, first}, {more, second}};
    if (!hostio::write_pieces(fd_, slot_offset(capacity_, (sequence_ + 1) % 2), pieces, 3)) return false;
    written_ = true;
    return true;
}

}  // namespace disk
