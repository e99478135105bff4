/*
 * Turns a partition layout into map cells and moves a cursor over them, one cell to a cylinder.
 * Marking out a unit inserts an extent into the layout at once, and setCurrent() then stretches
 * its end with the cursor, so the map shows it while it grows. startMarking() opens this state,
 * and endMarking() or discardMarking() closes it; newExtent points into the layout in between.
 */
#include "partitions/map_model.h"

#include "partitions/create.h"
#include "partitions/ptypes.h"

namespace partitions {

// Negative ids are settled before the extent is used. A logical partition's letter comes from the
// last two digits of its id: 101 gives 0x63 + 1, 'd'. The low two bits of the type pick the
// colour, so 0x0B takes entry 3.
MapCell map_cell(EXTENT_CONFIG& layout, int32_t cylinder) {
    EXTENT* e = nullptr;
    const int32_t id = layout.extentAtCylinder(cylinder, &e);
    static const uint8_t unitAttr[4] = {0x3A, 0x3B, 0x3E, 0x3F};
    static const uint8_t logicalAttr[4] = {0x17, 0x1B, 0x1E, 0x1F};
    if (id == -3) return {' ', 0x31};
    if (id == -2 || !e) return {0xB0, 0x31};
    if (id == -1) return {'0', 0x3C};
    if (e->isLogical()) return {uint8_t(0x63 + e->id % 100), logicalAttr[e->type & 3]};
    if (e->isExtended()) return {'-', 0x17};
    return {uint8_t(unit_char(e->id / 100)), unitAttr[e->type & 3]};
}

// A conflict outranks a missing list entry, and logical partitions are not asked about conflicts.
const char* map_mark_key(EXTENT_CONFIG& layout, const EXTENT* e) {
    if (!e) return nullptr;
    if (!e->isLogical() && layout.openConflict(e->id)) return "Prtn.inconflict";
    if (e->notListed()) return "Prtn.unlisted";
    return nullptr;
}

MapCursor::Move MapCursor::setCurrent(int32_t c, bool force) {
    Move m;
    if (lock != 0) return m;
    const int32_t n = cylinders();
    if (c > n - 1) c = n - 1;
    // Comes after the upper clamp, so that with no cylinders, where n - 1 is -1, the cursor still
    // lands on 0.
    if (c < 0) c = 0;
    if (marking && c < markStart) c = markStart;
    ++lock;
    if (c == current && !marking && !force) {
        --lock;
        return m;
    }
    const int32_t oldTop = top;
    // Scrolls by whole rows, which keeps top a multiple of width. With 64 x 10 cells, cylinder 640
    // is just past the page and moves top to 64.
    const int32_t page = width * height;
    while (c < top && top > 0) top -= width;
    if (top < 0) top = 0;
    while (c >= top + page) top += width;
    current = c;
    if (marking && newExtent && config->disk) {
        const uint64_t cyl = uint64_t(config->disk->heads) * config->disk->sectorsPerTrack;
        uint64_t last = (uint64_t(c) + 1) * cyl - 1;
        if (last > 0xFFFFFFFFu) last = 0xFFFFFFFFu;
        // With a single head, cylinder 0 ends before the first sector allowed to a unit; the
        // extent then keeps one sector instead of turning inside out.
        if (last < newExtent->first) last = newExtent->first;
        newExtent->last = uint32_t(last);
        m.redraw = true;
    }
    m.done = true;
    m.topChanged = top != oldTop;
    --lock;
    return m;
}

// Starts from the cylinder left of the cursor, so a cursor already at the start of a run goes to
// the start of the previous one.
int32_t MapCursor::runStartBefore() const {
    if (current <= 0) return 0;
    const int32_t id = config->extentAtCylinder(current - 1);
    int32_t c = current - 1;
    while (c > 0 && config->extentAtCylinder(c - 1) == id) --c;
    return c;
}

int32_t MapCursor::runEndAfter() const {
    const int32_t n = cylinders();
    const int32_t id = config->extentAtCylinder(current);
    int32_t c = current;
    while (c + 1 < n && config->extentAtCylinder(c + 1) == id) ++c;
    return c + 1 < n ? c + 1 : n - 1;
}

Result MapCursor::startMarking(int32_t type) {
    if (!config->disk) return Result::failed("Prtn.noroom");
    EXTENT e;
    e.id = config->firstFreeId();
    if (e.id < 0) return Result::failed("Prtn.nounits");
    const uint64_t spt = config->disk->sectorsPerTrack;
    uint64_t first = uint64_t(current) * config->disk->heads * spt;
    if (first < 2 * spt) first = 2 * spt;
    if (first > 0xFFFFFFFFu) return Result::failed("Prtn.noroom");
    // One sector for now; the forced setCurrent() below extends it to the end of the cylinder,
    // which needs newExtent, marking and markStart set first.
    e.first = e.last = uint32_t(first);
    e.type = type;
    if (is_extended_type(type)) e.flags = kExtentExtended;
    e.mbrSlot = config->freeMbrSlot();
    newExtent = config->insertCopy(&config->units, e);
    if (!newExtent) return Result::failed("Prtn.noroom");
    marking = 1;
    markStart = current;
    setCurrent(current, true);
    config->flags |= EXTENT_CONFIG::kChanged;
    return Result::done();
}

Result MapCursor::endMarking() {
    marking = 0;
    EXTENT* e = newExtent;
    // Dropped before the chain check, which may take the extent out of the layout.
    newExtent = nullptr;
    if (!e) return Result::done();
    const Result result = keep_chains_writable(*config, e);
    config->flags |= EXTENT_CONFIG::kRedraw;
    return result;
}

void MapCursor::discardMarking() {
    if (newExtent) config->remove(&config->units, newExtent);
    newExtent = nullptr;
    marking = 0;
    config->flags |= EXTENT_CONFIG::kRedraw;
}

}  // namespace partitions
