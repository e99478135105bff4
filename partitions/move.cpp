#include "partitions/move.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "config/catalog.h"
#include "disk/bulk.h"
#include "disk/fat_records.h"
#include "partitions/ptypes.h"
#include "partitions/undo.h"
#include "platform/hostio.h"

namespace partitions {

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

}  // namespace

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
    if (const_cast<EXTENT_CONFIG&>(layout).unlistedUnder(first, last, &e)) return "Move.unlisted";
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
    // The first two tracks hold the master boot record and Varek's own sectors.
    if (first < 2 * spt_of(layout)) return "Move.varek";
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

std::string move_overlap_question(const config::Catalogues& texts, const EXTENT* const* overlaps, int count) {
    std::string text = message_text(texts, "Move.cross").text();
    text += '\x03';
    for (int i = 0; i < count && i < 8; ++i) {
        char label[8];
        partition_label(overlaps[i]->id, overlaps[i]->isLogical(), label);
        if (i) text += ", ";
        text += label;
    }
    if (count > 8) text += ", ...";
    text += message_text(texts, "Move.ask").text();
    return text;
}

// ---- the operation ----

// A thread that does one job when asked (a flush), while the caller goes on with its own.
class MOVE_OPERATOR::Worker {
public:
    explicit Worker(std::function<int32_t()> job) : job_(std::move(job)), thread_([this] { run(); }) {}
    ~Worker() {
        end();
        thread_.join();
    }
    // No more jobs: the thread ends once the one it does is done (and is waited for by the
    // destructor), while the caller goes on.
    void end() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            quit_ = true;
        }
        wake_.notify_all();
    }
    void begin() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (quit_) {
                // Ended: done here, so that wait() still answers.
                result_ = job_();
                return;
            }
            asked_ = true;
        }
        wake_.notify_all();
    }
    // The result of the job begun last.
    int32_t wait() {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait(lock, [this] { return !asked_; });
        return result_;
    }

private:
    void run() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return asked_ || quit_; });
            if (!asked_) return;
            lock.unlock();
            const int32_t r = job_();
            lock.lock();
            result_ = r;
            asked_ = false;
            wake_.notify_all();
        }
    }
    std::function<int32_t()> job_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool asked_ = false, quit_ = false;
    int32_t result_ = 0;
    std::thread thread_;  // last: it starts once the rest is set
};

MOVE_OPERATOR::MOVE_OPERATOR(const config::Places& places, const config::Clock& clock, EXTENT* p, EXTENT_CONFIG* l,
                             uint32_t first, uint32_t last)
    : partition(p), layout(l), newFirst(first), newLast(last), journalPath(move_journal_path(places)),
      undoDirectory(undo_directory(places)), clock(clock), disk(l ? l->handle : disk::DiskHandle()) {}

MOVE_OPERATOR::~MOVE_OPERATOR() {
    flusher_.reset();
    syncer_.reset();
    free(buffer_);
    free(spare_);
}

void MOVE_OPERATOR::resumeFrom(const MoveJournal& j) {
    resumed_ = true;
    resumed_journal_ = j;
    newFirst = j.newFirst;
    newLast = j.newLast;
    oldFirst_ = j.oldFirst;
    oldLast_ = j.oldLast;
    forward_ = j.forward;
    chunk = j.chunk;
    done = j.done;
    committed_ = j.done;
    restart_ = j.done;
    resumedAt_ = j.done;
    if (j.copied) done = j.oldLast - j.oldFirst + 1;
}

// Whether commits may overlap the disk's flush with the journal's: a journal of this
// version, and a copy whose every chunk holds sectors anyway (a shorter distance than a
// chunk), so that holding the chunk before it as well costs little.
bool MOVE_OPERATOR::overlappedCommits() const {
    const int version = resumed_ && resumed_journal_.version >= 2 ? resumed_journal_.version : disk::kMoveJournalVersion;
    return version >= 3 && overlapping() && distance_ < chunk;
}

// Everything written so far is on stable storage before the journal says so; or, where the
// commit overlaps the two flushes (`overlapped`), everything but the chunk written last,
// whose sectors the slot then holds with the journal's slot before it.
bool MOVE_OPERATOR::commit(bool copied, uint32_t heldLba, const uint8_t* held, uint32_t heldCount,
                           const uint8_t* more, uint32_t moreCount, bool overlapped, const uint64_t* heldCheck) {
    if (overlapped && journalOpen_ && !copied) {
        if (!flusher_ || !syncer_) {
            try {
                if (!flusher_) flusher_ = std::make_unique<Worker>([this] { return disk::disk_flush(layout->disk); });
                if (!syncer_) syncer_ = std::make_unique<Worker>([this] { return journal_.sync() ? 0 : -1; });
            } catch (const std::system_error&) {
                // Without threads one after the other: the disk's flush first, then the slot
                // (which stays true).
            }
        }
        if (flusher_) flusher_->begin();
        else if (disk::disk_flush(layout->disk) != 0) return false;
        bool written = journal_.write(done, copied, heldLba, held, heldCount, committed_, more, moreCount, heldCheck);
        if (written && syncer_) syncer_->begin();
        // Meanwhile the next chunk's source, which neither write covers, and its slot's check.
        prefetch();
        predictNextSlot();
        if (written) written = syncer_ ? syncer_->wait() == 0 : journal_.sync();
        // Waited for even when the slot failed: no flush goes on behind the copy's back.
        const int32_t flushed = flusher_ ? flusher_->wait() : 0;
        if (!written || flushed != 0) return false;
        unflushed_ = false;
        restart_ = committed_;
        committed_ = done;
        chunksSinceCommit_ = 0;
        return true;
    }
    // Nothing to flush where no chunk was written since the last flush.
    if (unflushed_) {
        if (disk::disk_flush(layout->disk) != 0) return false;
        unflushed_ = false;
    }
    if (!journalOpen_) {
        MoveJournal j;
        j.diskIndex = disk.index();
        disk::set_move_disk(&j, disk);
        j.id = partition->id;
        j.oldFirst = oldFirst_;
        j.oldLast = oldLast_;
        j.newFirst = newFirst;
        j.newLast = newLast;
        j.forward = forward_;
        j.chunk = chunk;
        // Overlapped commits hold all of a chunk's destination in the old range.
        j.capacity = distance_ >= chunk ? 0 : overlappedCommits() ? chunk : chunk - distance_;
        j.done = done;
        j.copied = copied;
        // An earlier version's journal is replaced by one of this kind; a new move never
        // replaces a journal that is there.
        if (!journal_.create(journalPath, j, !resumed_)) return false;
        journalOpen_ = true;
        if (!heldCount && !copied) {
            committed_ = restart_ = done;
            return true;
        }
    }
    if (!journal_.commit(done, copied, heldLba, held, heldCount, done, more, moreCount)) return false;
    committed_ = restart_ = done;
    chunksSinceCommit_ = 0;
    committedInRun_ = true;
    return true;
}

int32_t MOVE_OPERATOR::step(int what) {
    if (what != 0) {
        stopAsked_ = true;
        const bool stop = askUser(message_text("Move.interrupt?").text());
        stopAsked_ = false;
        if (stop && journalOpen_) {
            // Where nothing of the old range was overwritten the move is simply abandoned;
            // otherwise the journal stays, so the move can be finished later.
            if (!overlapping() || done == 0) {
                journal_.close();
                hostio::remove_durably(journalPath);
                journalOpen_ = false;
            } else {
                commit(false);
            }
        }
        return stop;
    }
    if (!partition || !layout || !layout->disk) return fail(Result::failed(""));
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
        done = 0;
    }
    total = oldLast_ - oldFirst_ + 1;
    const bool overlap = newFirst <= oldLast_ && newLast >= oldFirst_;
    // Ascending where the ranges are apart, so that the host reads ahead.
    if (!resumed_) forward_ = !overlap || oldFirst_ > newFirst;
    distance_ = oldFirst_ > newFirst ? oldFirst_ - newFirst : newFirst - oldFirst_;
    if (!resumed_) chunk = disk::kBulkSectors;
    // Page-aligned: the host copies whole pages between its cache and the buffer.
    buffer_ = static_cast<uint8_t*>(aligned_alloc(4096, (size_t(chunk) * 512 + 4095) / 4096 * 4096));
    if (!buffer_ || newLast - newFirst != oldLast_ - oldFirst_) return fail(Result::failed(""));
    if (resumed_ && resumed_journal_.version >= 2) {
        journalOpen_ = journal_.reopen(journalPath, resumed_journal_);
        if (!journalOpen_) return fail_shown(Result::failed("Move.journal"));
    } else if (!commit(false)) {
        const char* why = !resumed_ && hostio::path_kind(journalPath) != hostio::kNoEntry ? "Move.pending" : "Move.journal";
        return fail_shown(Result::failed(why));
    }
    reportUser(message_text("Move.warning").text());
    layout->flags |= EXTENT_CONFIG::kRedraw;
    stage = 1;
    return progress;
}

// The chunk's source into the buffer. A sector that cannot be read stops a move that
// overlaps its source (going on would overwrite sectors only the old place still holds);
// elsewhere the user may let it go on, the sector becoming zeros at its new place.
bool MOVE_OPERATOR::readChunk(uint32_t source, uint32_t n) {
    const uint32_t heldFirst = resumed_journal_.heldLba;
    const uint32_t heldCount = uint32_t(resumed_journal_.held.size() / 512);
    auto held = [&](uint32_t lba) { return heldCount && lba >= heldFirst && lba - heldFirst < heldCount; };
    if (disk::disk_read_bulk(layout->disk, source, n, buffer_) != 0) {
        for (uint32_t i = 0; i < n; ++i) {
            uint8_t* p = buffer_ + size_t(i) * 512;
            if (held(source + i)) continue;
            const int32_t r = disk::disk_read_bulk(layout->disk, source + i, 1, p);
            if (r == 0) continue;
            memset(p, 0, 512);
            if (overlapping()) {
                fail_shown(Result::failed("Move.rstop").number(source + i).status(r));
                return false;
            }
            if (failures++ == 0 &&
                !askUser(message_text("Move.fail?").text(), source + i, int(r))) {
                // Nothing of the old place was overwritten: the move is given up.
                journal_.close();
                hostio::remove_durably(journalPath);
                journalOpen_ = false;
                give_up();
                return false;
            }
        }
    }
    overlayHeld(source, n);
    return true;
}

// Sectors a chunk cut short by a crash overwrote come from the journal.
void MOVE_OPERATOR::overlayHeld(uint32_t source, uint32_t n) {
    const uint32_t heldFirst = resumed_journal_.heldLba;
    const uint32_t heldCount = uint32_t(resumed_journal_.held.size() / 512);
    for (uint32_t i = 0; i < n; ++i)
        if (heldCount && source + i >= heldFirst && source + i - heldFirst < heldCount)
            memcpy(buffer_ + size_t(i) * 512, &resumed_journal_.held[size_t(source + i - heldFirst) * 512], 512);
}

// The check of the held sectors of the next chunk's overlapped slot: every sector of the old
// range that its write covers, each from the buffer that holds it (this chunk's source or
// the next one's). Not where a resumed journal's sectors were laid over a buffer.
void MOVE_OPERATOR::predictNextSlot() {
    predicted_ = false;
    if (!prefetched_ || !resumed_journal_.held.empty()) return;
    const uint64_t source = chunkSource_, n = chunkCount_, next = nextSource_, count = nextCount_;
    const uint64_t to = forward_ ? next - distance_ : next + distance_;
    const uint64_t first = to > oldFirst_ ? to : oldFirst_;
    const uint64_t end = to + count < uint64_t(oldLast_) + 1 ? to + count : uint64_t(oldLast_) + 1;
    if (first >= end) return;
    hostio::Piece pieces[3];
    int k = 0;
    for (uint64_t x = first; x < end;) {
        const uint8_t* base;
        uint64_t from, stop;
        if (x >= source && x < source + n) {
            base = buffer_, from = source, stop = source + n;
        } else if (x >= next && x < next + count) {
            base = spare_, from = next, stop = next + count;
        } else {
            return;
        }
        if (stop > end) stop = end;
        if (k == 3) return;
        pieces[k++] = {base + size_t(x - from) * 512, size_t(stop - x) * 512};
        x = stop;
    }
    predictedCheck_ = journal_.held_check(pieces, k);
    predictedFirst_ = uint32_t(first);
    predictedCount_ = uint32_t(end - first);
    predicted_ = true;
}

// The source of the chunk after this one into the spare buffer, while the journal is
// flushed: the chunk's own write covers only its own source and the chunk before's. A
// read that fails is left to the chunk's own turn, which reads again and decides.
void MOVE_OPERATOR::prefetch() {
    prefetched_ = false;
    if (nextCount_ == 0) return;
    if (!spare_) spare_ = static_cast<uint8_t*>(aligned_alloc(4096, (size_t(chunk) * 512 + 4095) / 4096 * 4096));
    if (!spare_) return;
    prefetched_ = disk::disk_read_bulk(layout->disk, nextSource_, nextCount_, spare_) == 0;
}

// Whether the journal a copy was resumed from holds every source sector that a restart
// still reads and the write of `n` sectors at `destination` covers.
bool MOVE_OPERATOR::heldByResumed(uint32_t destination, uint32_t n) const {
    // The sources a restart reads: from the restart point on, in the copy's direction.
    uint64_t first = destination, end = uint64_t(destination) + n;
    if (forward_) {
        if (first < uint64_t(oldFirst_) + restart_) first = uint64_t(oldFirst_) + restart_;
        if (end > uint64_t(oldLast_) + 1) end = uint64_t(oldLast_) + 1;
    } else {
        if (end > uint64_t(oldLast_) + 1 - restart_) end = uint64_t(oldLast_) + 1 - restart_;
        if (first < oldFirst_) first = oldFirst_;
    }
    if (first >= end) return true;
    const uint64_t heldFirst = resumed_journal_.heldLba, heldEnd = heldFirst + resumed_journal_.held.size() / 512;
    return !resumed_journal_.held.empty() && first >= heldFirst && end <= heldEnd;
}

// A write that fails stops the move: the journal stays, the table is not saved.
bool MOVE_OPERATOR::writeChunk(uint32_t destination, uint32_t n) {
    unflushed_ = true;
    if (disk::disk_write_bulk(layout->disk, destination, n, buffer_) == 0) return true;
    uint32_t at = destination;
    int32_t w = -1;
    for (uint32_t i = 0; i < n; ++i) {
        w = disk::disk_write_bulk(layout->disk, destination + i, 1, buffer_ + size_t(i) * 512);
        if (w != 0) {
            at = destination + i;
            break;
        }
    }
    if (w == 0) return true;  // a passing fault: every sector went
    fail_shown(Result::failed("Move.wstop").number(at).status(w));
    return false;
}

int32_t MOVE_OPERATOR::copyStep() {
    if (done >= total) {
        // The threads of the flushes end while the copy is finished.
        if (flusher_) flusher_->end();
        if (syncer_) syncer_->end();
        if (!commit(true)) return fail_shown(Result::failed("Move.journal"));
        stage = 2;
        return progress;
    }
    const uint32_t n = total - done < chunk ? total - done : chunk;
    const uint32_t source = forward_ ? oldFirst_ + done : oldLast_ + 1 - done - n;
    const uint32_t destination = forward_ ? newFirst + done : newLast + 1 - done - n;
    // A check worked out while the last flushes ran holds for what the buffers hold now.
    const bool predicted = predicted_;
    const uint64_t predictedCheck = predictedCheck_;
    predicted_ = false;
    const bool samePlaces = prefetched_ && nextSource_ == source && nextCount_ == n;
    if (samePlaces) {
        std::swap(buffer_, spare_);
        overlayHeld(source, n);
    } else if (!readChunk(source, n)) {
        return progress;
    }
    prefetched_ = false;
    chunkSource_ = source;
    chunkCount_ = n;
    {
        const uint32_t after = done + n;
        nextCount_ = total - after < chunk ? total - after : chunk;
        nextSource_ = forward_ ? oldFirst_ + after : oldLast_ + 1 - after - nextCount_;
    }
    // Before a source sector that a restart from the journal would still read is
    // overwritten, the journal moves on, holding what of this chunk's own source its
    // write covers; an overlapped commit holds what it covers of the chunk before, too.
    // A resumed copy first copies again what the journal it was resumed from holds.
    if (uint64_t(done) + n - restart_ > distance_ && !(!committedInRun_ && heldByResumed(destination, n))) {
        uint32_t heldLba = 0, heldCount = 0, moreCount = 0;
        const uint8_t *held = nullptr, *more = nullptr;
        const uint32_t d = distance_;
        // Only right behind a chunk this run wrote after its own commit: the slot then
        // lets a restart copy that one chunk again.
        const bool overlapped =
            chunksSinceCommit_ == 1 && committedInRun_ && overlappedCommits() && edge_.size() == size_t(d) * 512;
        if (n > d) {
            heldCount = n - d;
            heldLba = forward_ ? source : source + d;
            held = buffer_ + size_t(heldLba - source) * 512;
        }
        if (overlapped) {
            // The part of the chunk before that this write covers: in front of this
            // chunk's own part going down, behind it going up.
            const uint32_t count = n < d ? n : d;
            if (forward_) {
                more = held;
                moreCount = heldCount;
                held = edge_.data();
                heldCount = count;
                heldLba = source - d;
            } else {
                more = edge_.data() + size_t((n > d ? n : d) - n) * 512;
                moreCount = count;
                if (!heldCount) {
                    std::swap(held, more);
                    std::swap(heldCount, moreCount);
                    heldLba = source + (n > d ? n : d);
                }
            }
        }
        const bool known = predicted && samePlaces && overlapped && heldLba == predictedFirst_ &&
                           heldCount + moreCount == predictedCount_;
        if (!commit(false, heldLba, held, heldCount, more, moreCount, overlapped, known ? &predictedCheck : nullptr))
            return fail_shown(Result::failed("Move.journal"));
    }
    if (!writeChunk(destination, n)) return progress;
    // Over its own source a flush follows every chunk: the chunk goes on its way to the disk
    // at once, so that the flush has less to wait for. A copy to free space flushes once at
    // the end and leaves the disk to its reads until then.
    if (overlapping()) disk::disk_start_writeback(layout->disk, destination, n);
    ++chunksSinceCommit_;
    // The sectors of this chunk that the next one's write covers, for its overlapped commit.
    if (overlappedCommits() && n >= distance_) {
        const uint8_t* edge = forward_ ? buffer_ + size_t(n - distance_) * 512 : buffer_;
        edge_.assign(edge, edge + size_t(distance_) * 512);
    } else {
        edge_.clear();
    }
    done += n;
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
    int32_t written = 0;
    uint32_t failedAt = 0;
    auto fix_hidden = [&](uint32_t oldAt) {
        disk::FatBootSector b;
        const uint32_t at = oldAt + shift;
        if (written != 0 || disk::disk_read(layout->disk, at, 1, &b) != 0) return;
        if (b.bpb.hiddenSectors.get() != oldAt) return;
        b.bpb.hiddenSectors.set(at);
        written = disk::disk_write(layout->disk, at, 1, &b);
        failedAt = at;
    };
    // The layout: the extent at the old range (a resumed move finds it by its range).
    EXTENT* e = partition;
    const bool inLayout = e && e->first == oldFirst_ && e->last == oldLast_;
    if (inLayout) {
        fix_hidden(oldFirst_);
        if (e->isExtended() && e->children) {
            EXTENT* c = e->children;
            do {
                fix_hidden(c->first);
                c = c->next;
            } while (c != e->children);
        }
    }
    // Left naming its old place, the file system there would no longer start.
    if (written != 0) return fail_shown(Result::failed("Move.wstop").number(failedAt).status(written));
    if (inLayout) {
        if (e->isExtended() && e->children) {
            EXTENT* c = e->children;
            do {
                c->first += shift;
                c->last += shift;
                c = c->next;
            } while (c != e->children);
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
    UndoJournal undo(undoDirectory, clock);
    undo.noteMove(partition->id, oldFirst_, newFirst, total);
    if (!flushed || (saveLayout && !layout->save(disk, &undo).ok())) return fail_shown(Result::failed("Move.unsaved"));
    journal_.close();
    journalOpen_ = false;
    // A move in the editor is done once the editor has saved the table: until then the
    // journal stays, so that a crash leaves the way to save it at the new place.
    if (saveLayout || !inLayout) hostio::remove_durably(journalPath);
    if (failures) tellUser(mfWarning | mfOKButton, message_text("Move.lost").text(), failures);
    else tellUser(mfInformation | mfOKButton, message_text(saveLayout ? "Move.saved" : "Move.done").text());
    return progress = 1000;
}

namespace {

// The extent with exactly this range, or none.
EXTENT* extent_at(const EXTENT_CONFIG& layout, uint32_t first, uint32_t last) {
    EXTENT* found = nullptr;
    each_extent(layout, [&](EXTENT* x) {
        if (!found && x->first == first && x->last == last) found = x;
    });
    return found;
}

}  // namespace

std::string move_journal_path(const config::Places& places) { return places.file(kMoveJournal); }

Result finish_pending_move(disk::DiskTable& disks, UserPort& port, const config::Places& places,
                           const config::Clock& clock) {
    const std::string path = move_journal_path(places);
    MoveJournal j;
    int r = read_move_journal(path, &j);
    if (r == 1) return Result::done();
    if (r == 2) return tell_failure(port, Result::failed("Move.journal"));
    const disk::DiskHandle target = disk::move_journal_disk(disks, j);
    if (!target) {
        const std::string other = disk::move_journal_mismatch(port.catalogues(), disks, j);
        return tell_failure(port, other.empty() ? Result::failed("Move.nodisk")
                                                : Result::failed("Move.otherdisk").text(other.c_str()));
    }
    if (!ask_yes(port, mfWarning, message_text(port, "Move.resume?").text(), j.oldFirst, j.oldLast, j.newFirst))
        return Result::stopped();
    // A table save of the move cut short (the copy was done): its sectors go back first,
    // so that the table shows the old range again and is saved whole below.
    const std::string undoDir = undo_directory(places);
    if (undo_cut_short(undoDir, target) && undo_last(port.catalogues(), undoDir, target) != kUndone) {
        return tell_failure(port, Result::failed("Prtn.cutshort"));
    }
    EXTENT_CONFIG layout;
    if (layout.load(target) < 0) return Result::failed("Harderr");
    // The partition by the range it had. A table that already shows the new range (the
    // save was done, the journal not yet gone) leaves only the end of the copy to finish;
    // a table that shows neither was changed behind the journal's back, and copying
    // would overwrite what is there now.
    EXTENT* found = extent_at(layout, j.oldFirst, j.oldLast);
    if (!found && !(j.copied && extent_at(layout, j.newFirst, j.newLast))) {
        return tell_failure(port, Result::failed("Move.gone").number(j.oldFirst).number(j.oldLast));
    }
    EXTENT placeholder;
    placeholder.id = j.id;
    placeholder.first = j.newFirst;
    placeholder.last = j.newLast;
    MOVE_OPERATOR op(places, clock, found ? found : &placeholder, &layout, j.newFirst, j.newLast);
    op.disk = target;
    op.saveLayout = found != nullptr;
    op.resumeFrom(j);
    return port.run(op, "moving");
}

void settle_edited_move(disk::DiskTable& disks, const std::string& path) {
    MoveJournal j;
    if (read_move_journal(path, &j) != 0 || !j.copied) return;
    const disk::DiskHandle target = disk::move_journal_disk(disks, j);
    EXTENT_CONFIG layout;
    if (!target || layout.load(target) < 0) return;
    // Kept only while the table points at the old place and the copy overwrote it.
    const bool overlap = j.newFirst <= j.oldLast && j.newLast >= j.oldFirst;
    if (!overlap || !extent_at(layout, j.oldFirst, j.oldLast)) hostio::remove_durably(path);
}

Result discard_pending_move(UserPort& port, const std::string& path) {
    MoveJournal j;
    const int r = read_move_journal(path, &j);
    if (r == 1) return Result::done();
    // Once a chunk has overwritten a part of the old range, giving the move up loses the
    // partition's data: the question says so and --yes does not answer it.
    const bool overlap = j.newFirst <= j.oldLast && j.newLast >= j.oldFirst;
    // A slot is written right before the first chunk that overwrites the old range.
    const bool begun = r == 2 || (overlap && (j.done > 0 || j.sequence > 0 || j.copied));
    const char* key = r == 2 ? "Move.discard.damaged?" : begun ? "Move.discard.lost?" : "Move.discard?";
    const uint16_t flags = uint16_t(mfWarning | mfYesNo | (begun ? mfByHand : 0));
    const int answer = r == 2 ? tell(port, flags, message_text(port, key).text())
                              : tell(port, flags, message_text(port, key).text(), j.oldFirst, j.oldLast, j.newFirst);
    if (answer != cmYes) return Result::stopped();
    hostio::remove_durably(path);
    return hostio::path_kind(path, false) == hostio::kNoEntry ? Result::done() : Result::failed("CLI.journalkept");
}

}  // namespace partitions
