#pragma once
// The partition editor's undo save ("ptundo-KEY-NNNNNN.dat"): a head, then for each
// changed run of sectors its place and the sectors before and after the save, then an
// FNV-1a checksum of everything in front of it; a save that moved data has a note of the
// move between the two.
#include <stddef.h>
#include <stdint.h>

#include "disk/records.h"

namespace disk {

constexpr char kUndoMagic[8] = {'V', 'R', 'K', 'U', 'N', 'D', 'O', '1'};

struct UndoFileHead {
    char magic[8];  // kUndoMagic
    Le32 sequence;
    Le32 count;  // runs that follow
    Le64 time;   // seconds since 1970
    char key[32];  // the disk's key, zero-filled
};
static_assert(sizeof(UndoFileHead) == 56 && alignof(UndoFileHead) == 1 && offsetof(UndoFileHead, sequence) == 8 &&
                  offsetof(UndoFileHead, time) == 16 && offsetof(UndoFileHead, key) == 24,
              "undo save head");

// A run: its first sector and its length (1 or 2), followed by `count` sectors as they
// were and `count` as the save made them.
struct UndoRunHead {
    Le32 lba;
    Le32 count;
};
static_assert(sizeof(UndoRunHead) == 8 && offsetof(UndoRunHead, count) == 4, "undo run head");
constexpr uint32_t kUndoRunMax = 2;

// Behind the last run of a save that moved a partition's data: undoing it would point the
// table at the old place, which the move overwrote. An older reader takes such a file for
// damaged, and so does not undo it either.
constexpr char kUndoMoveTag[8] = {'M', 'O', 'V', 'E', 'D', 'A', 'T', 'A'};
struct UndoMoveNote {
    char tag[8];  // kUndoMoveTag
    Le32 id;      // the partition's id, or 0xFFFFFFFF when the save does not know it
    Le32 oldFirst;
    Le32 newFirst;
    Le32 sectors;
};
static_assert(sizeof(UndoMoveNote) == 24 && offsetof(UndoMoveNote, id) == 8 && offsetof(UndoMoveNote, sectors) == 20,
              "undo save move note");

// Behind the last run.
struct UndoFileTail {
    Le64 checksum;
};
static_assert(sizeof(UndoFileTail) == 8, "undo save tail");

}  // namespace disk
