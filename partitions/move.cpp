#include "partitions/move.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "config/catalog.h"
#include "disk/bulk.h"
#include "disk/fat_records.h"
#include "partitions/ptypes.h"
#include "partitions/undo.h"
#include "platform/hostio.h"

namespace partitions {

const char* const kMoveJournal = "move.jnl";

namespace {

template <class F>
void each_extent(const EXTENT_CONFIG& layout, F f) {
    if (EXTENT* u = layout.units) {
        do {
            f(u);
            if (EXTENT* c = u->children) {
                do {
                    f(c);
                    c = c->next;
                } while (c != u->children);
            }
            u = u->next;
        } while (u != layout.units);
    }
}

uint32_t spt_of(const EXTENT_CONFIG& layout) {
    return layout.disk && layout.disk->sectorsPerTrack ? layout.disk->sectorsPerTrack : 63;
}

uint64_t fnv(const std::string& s) {
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
    return h;
}

std::string disk_serial(const disk::DiskInfo* d) {
    char serial[24] = {};
    int n = disk::disk_ident_text(d, disk::kIdentSerial, serial, sizeof serial - 1);
    std::string s = n > 0 ? std::string(serial, size_t(n)) : std::string("-");
    while (!s.empty() && s.back() == ' ') s.pop_back();
    for (char& c : s)
        if (c < 0x21 || c > 0x7E) c = '_';
    return s.empty() ? "-" : s;
}

std::string journal_text(const MoveJournal& j) {
    char body[512];
    snprintf(body, sizeof body,
             "VAREKMOVE 1\ndisk=%d\nsectors=%llu\nserial=%s\nid=%d\nold=%u %u\nnew=%u %u\n"
             "direction=%s\nchunk=%u\ndone=%u\nstate=%s\n",
             int(j.diskIndex), (unsigned long long)j.diskSectors, j.diskSerial.c_str(), int(j.id),
             j.oldFirst, j.oldLast, j.newFirst, j.newLast, j.forward ? "forward" : "backward",
             j.chunk, j.done, j.copied ? "copied" : "copying");
    std::string text = body;
    char check[40];
    snprintf(check, sizeof check, "check=%016llx\n", (unsigned long long)fnv(text));
    return text + check;
}

// Written beside the journal, synced, then put in its place: by link when `exclusive`
// (a journal already there, another move's, is never replaced), else by rename.
bool write_journal(const std::string& path, const MoveJournal& j, bool exclusive) {
    const std::string tmp = path + "." + std::to_string(hostio::process_id());
    const std::string text = journal_text(j);
    return hostio::write_durably(path, tmp, text.data(), text.size(), exclusive ? hostio::kDurableNoReplace : 0) == 0;
}

}  // namespace

int read_move_journal(const char* path, MoveJournal* out) {
    FILE* f = fopen(path, "rb");
    if (!f) return 1;
    char text[1024];
    size_t n = fread(text, 1, sizeof text - 1, f);
    fclose(f);
    text[n] = 0;
    std::string all(text, n);
    const size_t at = all.find("check=");
    if (at == std::string::npos || strlen(text) != n) return 2;
    unsigned long long check = 0;
    if (sscanf(all.c_str() + at, "check=%16llx", &check) != 1 || check != fnv(all.substr(0, at)))
        return 2;
    MoveJournal j;
    int disk = 0, id = 0, version = 0;
    unsigned long long sectors = 0;
    char serial[64] = {}, direction[16] = {}, state[16] = {};
    int got = sscanf(all.c_str(),
                     "VAREKMOVE %d\ndisk=%d\nsectors=%llu\nserial=%63s\nid=%d\nold=%u %u\nnew=%u %u\n"
                     "direction=%15s\nchunk=%u\ndone=%u\nstate=%15s\n",
                     &version, &disk, &sectors, serial, &id, &j.oldFirst, &j.oldLast, &j.newFirst,
                     &j.newLast, direction, &j.chunk, &j.done, state);
    if (got != 13 || version != 1) return 2;
    j.diskIndex = disk;
    j.diskSectors = sectors;
    j.diskSerial = serial;
    j.id = id;
    j.forward = strcmp(direction, "forward") == 0;
    j.copied = strcmp(state, "copied") == 0;
    const uint32_t total = j.oldLast - j.oldFirst + 1;
    if (j.oldLast < j.oldFirst || j.newLast - j.newFirst != j.oldLast - j.oldFirst || j.done > total ||
        j.chunk == 0 || j.chunk > disk::kBulkSectors || (j.forward != (j.oldFirst > j.newFirst)))
        return 2;
    *out = j;
    return 0;
}

// ---- placement ----

void move_range(const EXTENT_CONFIG& layout, const EXTENT& e, int place, const EXTENT* target,
                uint32_t* first, uint32_t* last) {
    const uint32_t d = e.last - e.first;
    const uint32_t s = spt_of(layout);
    const bool logical = e.isLogical() && e.parent;
    // A logical partition keeps the track in front of it for its EBR, and leaves the track
    // in front of its right-hand neighbour to that one's EBR.
    const uint32_t gap = logical ? s : 0;
    const uint32_t total = layout.disk ? uint32_t(layout.disk->totalSectors()) : 0;
    switch (place) {
        case kMoveBefore:
            *last = (target ? target->first : 0) - 1 - gap;
            *first = *last - d;
            break;
        case kMoveAfter:
            *first = (target ? target->last : 0) + 1 + gap;
            *last = *first + d;
            break;
        case kMoveStart:
            *first = logical ? e.parent->first + s : 2 * s;
            *last = *first + d;
            break;
        default:
            *last = logical ? e.parent->last : total - 1;
            *first = *last - d;
            break;
    }
}

const char* move_refusal(const EXTENT_CONFIG& layout, const EXTENT& e, uint32_t first, uint32_t last) {
    const uint32_t total = layout.disk ? uint32_t(layout.disk->totalSectors()) : 0;
    if (e.isLogical() && e.parent) {
        const EXTENT& x = *e.parent;
        if (!(first <= last && last <= x.last && first >= x.first)) return "Move.missc";
        if (last - first != e.last - e.first) return "Move.missc";
        // The chain as it would be: the first logical partition behind the EBR at the
        // extended partition's first sector, every later one behind a free track for its
        // own EBR, so that no EBR lands inside a partition.
        const uint32_t s = spt_of(layout);
        const EXTENT* prev = nullptr;
        const EXTENT* next = nullptr;
        for (EXTENT* c = x.children; c;) {
            if (c != &e) {
                if (c->first < first && (!prev || c->first > prev->first)) prev = c;
                if (c->first >= first && (!next || c->first < next->first)) next = c;
            }
            c = c->next;
            if (c == x.children) break;
        }
        if (!prev && first <= x.first) return "Move.ebr";
        if (prev && (first < x.first + s || first - s <= prev->last)) return "Move.ebr";
        if (next && (next->first < s || next->first - s <= last)) return "Move.ebr";
        return nullptr;
    }
    if (!(first <= last && last <= total - 1) || last - first != e.last - e.first) return "Move.missd";
    // The first track holds the master boot record and Varek's own sectors.
    if (first < spt_of(layout)) return "Move.missd";
    return nullptr;
}

int move_overlaps(const EXTENT_CONFIG& layout, const EXTENT& e, uint32_t first, uint32_t last,
                  const EXTENT* out[8]) {
    int n = 0;
    each_extent(layout, [&](EXTENT* x) {
        if (x == &e || (e.isLogical() && x == e.parent)) return;
        if (x->first <= last && x->last >= first) {
            if (n < 8) out[n] = x;
            ++n;
        }
    });
    return n;
}

std::string move_overlap_question(const EXTENT* const* overlaps, int count) {
    std::string text = message_text("Move.cross").text();
    text += '\x03';
    for (int i = 0; i < count && i < 8; ++i) {
        char label[8];
        partition_label(overlaps[i]->id, overlaps[i]->isLogical(), label);
        if (i) text += ", ";
        text += label;
    }
    if (count > 8) text += ", ...";
    text += message_text("Move.ask").text();
    return text;
}

// ---- the operation ----

MOVE_OPERATOR::MOVE_OPERATOR(EXTENT* p, EXTENT_CONFIG* l, uint32_t first, uint32_t last)
    : partition(p), layout(l), newFirst(first), newLast(last) {}

MOVE_OPERATOR::~MOVE_OPERATOR() { free(buffer_); }

void MOVE_OPERATOR::resumeFrom(const MoveJournal& j) {
    resumed_ = true;
    newFirst = j.newFirst;
    newLast = j.newLast;
    oldFirst_ = j.oldFirst;
    oldLast_ = j.oldLast;
    forward_ = j.forward;
    chunk = j.chunk;
    done = j.done;
    committed_ = j.done;
    resumedAt_ = j.done;
    journalOpen_ = true;
    if (j.copied) done = j.oldLast - j.oldFirst + 1;
}

bool MOVE_OPERATOR::commit(bool copied) {
    if (disk::disk_flush(layout->disk) != 0) return false;
    MoveJournal j;
    j.diskIndex = diskIndex;
    j.diskSectors = layout->disk->totalSectors();
    j.diskSerial = disk_serial(layout->disk);
    j.id = partition->id;
    j.oldFirst = oldFirst_;
    j.oldLast = oldLast_;
    j.newFirst = newFirst;
    j.newLast = newLast;
    j.forward = forward_;
    j.chunk = chunk;
    j.done = done;
    j.copied = copied;
    if (!write_journal(journalPath, j, !journalOpen_)) return false;
    journalOpen_ = true;
    committed_ = done;
    return true;
}

int32_t MOVE_OPERATOR::step(int what) {
    if (what != 0) {
        stopAsked_ = true;
        const bool stop = channel && channel->ask(kAskYesNo, message_text("Move.interrupt?").text()) == kAskYes;
        stopAsked_ = false;
        if (stop && journalOpen_) {
            // Where nothing of the old range was overwritten the move is simply abandoned;
            // otherwise the journal stays, so the move can be finished later.
            const bool overlap = newFirst <= oldLast_ && newLast >= oldFirst_;
            if (!overlap || done == 0) {
                hostio::remove_file(journalPath);
                journalOpen_ = false;
            } else {
                commit(false);
            }
        }
        return stop;
    }
    if (!partition || !layout || !layout->disk) return progress = -1;
    switch (stage) {
        case 0: return start();
        case 1: return copyStep();
        default: return finish();
    }
}

int32_t MOVE_OPERATOR::start() {
    if (!resumed_) {
        oldFirst_ = partition->first;
        oldLast_ = partition->last;
        forward_ = oldFirst_ > newFirst;
        done = 0;
    }
    total = oldLast_ - oldFirst_ + 1;
    distance_ = forward_ ? oldFirst_ - newFirst : newFirst - oldFirst_;
    if (!resumed_) chunk = distance_ < disk::kBulkSectors ? (distance_ ? distance_ : 1) : disk::kBulkSectors;
    // Page-aligned: the host copies whole pages between its cache and the buffer.
    buffer_ = static_cast<uint8_t*>(aligned_alloc(4096, (size_t(chunk) * 512 + 4095) / 4096 * 4096));
    if (!buffer_ || newLast - newFirst != oldLast_ - oldFirst_) return progress = -1;
    if (!journalOpen_ && !commit(false)) {
        refusal = hostio::path_kind(journalPath) != hostio::kNoEntry ? "Move.pending" : "Move.journal";
        channel->ask(kAskOK, message_text(refusal).text());
        return progress = -1;
    }
    channel->status(0, message_text("Move.warning").text());
    layout->flags |= EXTENT_CONFIG::kRedraw;
    stage = 1;
    return progress;
}

void MOVE_OPERATOR::copyChunk(uint32_t source, uint32_t destination, uint32_t n) {
    if (disk::disk_copy_bulk(layout->disk, source, destination, n, buffer_) == 0) return;
    // Sector by sector, to save what can be saved; a sector that cannot be read becomes
    // zeros at its new place rather than stale bytes.
    for (uint32_t i = 0; i < n; ++i) {
        uint8_t* p = buffer_;
        int32_t r = disk::disk_read_bulk(layout->disk, source + i, 1, p);
        if (r != 0) memset(p, 0, 512);
        int32_t w = disk::disk_write_bulk(layout->disk, destination + i, 1, p);
        if (r == 0 && w == 0) continue;
        if (failures++ == 0 && channel &&
            channel->ask(kAskYesNo, message_text("Move.fail?").text(), source + i, int(r ? r : w)) != kAskYes) {
            progress = -1;
            return;
        }
    }
}

int32_t MOVE_OPERATOR::copyStep() {
    if (done >= total) {
        if (!commit(true)) {
            channel->ask(kAskOK, message_text("Move.journal").text());
            return progress = -1;
        }
        stage = 2;
        return progress;
    }
    const uint32_t n = total - done < chunk ? total - done : chunk;
    // Before a source sector that a restart from the journal would still read is
    // overwritten, the journal moves on.
    const bool needed = uint64_t(done) + n - committed_ > distance_;
    if (needed && !commit(false)) {
        channel->ask(kAskOK, message_text("Move.journal").text());
        return progress = -1;
    }
    if (forward_) {
        copyChunk(oldFirst_ + done, newFirst + done, n);
        done += n;
    } else {
        done += n;
        copyChunk(oldLast_ + 1 - done, newLast + 1 - done, n);
    }
    if (progress < 0) return progress;
    uint32_t t = total, x = done;
    while (t > 1000000) {
        t /= 10;
        x /= 10;
    }
    progress = int32_t(uint64_t(x) * 100 / (t ? t : 1));
    if (progress > 100) progress = 100;
    return progress;
}

int32_t MOVE_OPERATOR::finish() {
    const uint32_t shift = newFirst - oldFirst_;  // modulo 2^32: the same for both directions
    // A FAT boot sector names its own first sector; the same fix for the logical
    // partitions that move with their extended partition.
    auto fix_hidden = [&](uint32_t oldAt) {
        disk::FatBootSector b;
        const uint32_t at = oldAt + shift;
        if (disk::disk_read(layout->disk, at, 1, &b) != 0) return;
        if (b.bpb.hiddenSectors.get() != oldAt) return;
        b.bpb.hiddenSectors.set(at);
        // Left naming its old place, the file system there no longer starts: a loss.
        if (disk::disk_write(layout->disk, at, 1, &b) != 0) ++failures;
    };
    // The layout: the extent at the old range (a resumed move finds it by its range).
    EXTENT* e = partition;
    if (e && e->first == oldFirst_ && e->last == oldLast_) {
        fix_hidden(oldFirst_);
        if (e->isExtended()) {
            if (EXTENT* c = e->children) {
                do {
                    fix_hidden(c->first);
                    c->first += shift;
                    c->last += shift;
                    c = c->next;
                } while (c != e->children);
            }
        }
        e->first = newFirst;
        e->last = newLast;
        if (e->isLogical() && e->parent) layout->renumberChildren(e->parent);
    }
    const bool flushed = disk::disk_flush(layout->disk) == 0;
    layout->flags |= EXTENT_CONFIG::kRedraw | EXTENT_CONFIG::kChanged | EXTENT_CONFIG::kMoved;
    // The journal stays while the copy may not be on the disk or the table does not point
    // to it yet: setup move --resume finishes it.
    // Saved with a way back like every table save, so that a save cut short is seen.
    UndoJournal undo;
    if (!flushed || (saveLayout && layout->save(diskIndex, &undo) != 0)) {
        channel->ask(kAskOK, message_text("Move.unsaved").text());
        return progress = -1;
    }
    hostio::remove_durably(journalPath);
    journalOpen_ = false;
    if (failures) channel->ask(kAskOK, message_text("Move.lost").text(), failures);
    else channel->ask(kAskOK, message_text("Move.done").text());
    return progress = 1000;
}

int finish_pending_move(UserPort& port, const char* path, OperationRun run) {
    MoveJournal j;
    int r = read_move_journal(path, &j);
    if (r == 1) return 0;
    if (r == 2) {
        tell(port, mfError | mfOKButton, message_text("Move.journal").text());
        return 2;
    }
    int index = -1;
    for (int i = 0; i < disk::disk_count() && index < 0; ++i) {
        const disk::DiskInfo* d = disk::disk_at(i);
        if (d && d->totalSectors() == j.diskSectors && disk_serial(d) == j.diskSerial) index = i;
    }
    if (index < 0) {
        tell(port, mfError | mfOKButton, message_text("Move.nodisk").text());
        return 1;
    }
    if (!ask_yes(port, mfWarning, message_text("Move.resume?").text(), j.oldFirst, j.oldLast, j.newFirst))
        return 1;
    // A table save of the move cut short (the copy was done): its sectors go back first,
    // so that the table shows the old range again and is saved whole below.
    if (undo_cut_short(".", disk::disk_at(index)) && undo_last(".", disk::disk_at(index)) != kUndone) {
        tell(port, mfError | mfOKButton, message_text("Prtn.cutshort").text());
        return 1;
    }
    EXTENT_CONFIG layout;
    if (layout.load(index) < 0) return 1;
    // The partition by the range it had; when the table already shows the new range, or no
    // longer shows the partition, only the sectors are finished.
    EXTENT* found = nullptr;
    each_extent(layout, [&](EXTENT* x) {
        if (!found && x->first == j.oldFirst && x->last == j.oldLast) found = x;
    });
    EXTENT placeholder;
    placeholder.id = j.id;
    placeholder.first = j.newFirst;
    placeholder.last = j.newLast;
    MOVE_OPERATOR op(found ? found : &placeholder, &layout, j.newFirst, j.newLast);
    op.journalPath = path;
    op.diskIndex = index;
    op.saveLayout = found != nullptr;
    op.resumeFrom(j);
    const uint16_t done = run ? run(op, "moving", port) : run_on_port(op, port);
    return done == cmOK ? 0 : 1;
}

}  // namespace partitions
