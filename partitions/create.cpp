#include "partitions/create.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include "config/catalog.h"
#include "config/user_port.h"
#include "partitions/ptypes.h"

namespace partitions {

// Widens the run in both directions for as long as extentAtCylinder() gives the same result, so u
// and o end as its first and last cylinder, both inclusive. On -3 or without a disk it returns
// early and leaves them as FreeArea sets them.
FreeArea area_around(EXTENT_CONFIG& layout, int32_t cylinder) {
    FreeArea a;
    a.result = layout.extentAtCylinder(cylinder, &a.extent);
    if (a.result == -3 || !layout.disk) return a;
    a.u = a.o = cylinder;
    while (a.u > 0 && layout.extentAtCylinder(a.u - 1) == a.result) --a.u;
    const int32_t cylinders = int32_t(layout.disk->cylinders);
    while (a.o + 1 < cylinders && layout.extentAtCylinder(a.o + 1) == a.result) ++a.o;
    return a;
}

// Sectors count from 0 here, not from 1 as in a BIOS address. With 16 heads and 63 sectors per
// track, sector 1071 is the start of track 17, which gives cylinder 1, head 1, sector 0. A
// geometry with a zero in it gives all zeros instead of a division by zero.
ChsPlace chs_place(uint32_t lba, uint32_t heads, uint32_t spt) {
    if (!heads || !spt) return ChsPlace{0, 0, 0};
    return ChsPlace{lba / spt / heads, (lba / spt) % heads, lba % spt};
}

PlaceInfo describe_place(const config::Catalogues& texts, EXTENT_CONFIG& layout, int32_t cylinder, EXTENT* extent) {
    PlaceInfo info;
    if (!layout.disk) return info;
    const uint32_t h = layout.disk->heads, s = layout.disk->sectorsPerTrack;
    const String lead = message_text(texts, extent ? (extent->isLogical() ? "Prop.logd" : "Prop.prtn") : "Prop.free");
    if (extent) {
        info.first = extent->first;
        info.last = extent->last;
        info.begin = chs_place(info.first, h, s);
        info.end = chs_place(info.last, h, s);
        const double mb = (double(info.last) - double(info.first)) / 2048.0;
        const char unit = unit_char(extent->id / 100);
        if (extent->isLogical())
            snprintf(info.description, sizeof info.description, "\3%s %c.%c: %6.1fMB, FSC=#%2.2X", lead.text(), unit,
                     char(0x63 + extent->id % 100), mb, unsigned(extent->type & 0xFF));
        else
            snprintf(info.description, sizeof info.description, "\3%s %c: %6.1fMB, FSC=#%2.2X", lead.text(), unit, mb,
                     unsigned(extent->type & 0xFF));
    } else {
        const FreeArea a = area_around(layout, cylinder);
        const uint64_t cyl = uint64_t(h) * s;
        info.first = uint32_t(uint64_t(a.u) * cyl);
        info.last = uint32_t(uint64_t(a.o + 1) * cyl - 1);
        info.begin = ChsPlace{uint32_t(a.u), 0, 0};
        info.end = ChsPlace{uint32_t(a.o), h ? h - 1 : 0, s ? s - 1 : 0};
        snprintf(info.description, sizeof info.description, "\3%s : %8.1fMB", lead.text(),
                 (double(info.last) - double(info.first)) / 2048.0);
    }
    return info;
}

// A % directly after the number makes it a share of the area, otherwise it is in MB: "50%" of
// 100000 sectors gives 50000, "10" gives 10 * 2048 = 20480. Shares are held to 1 to 100, so a bare
// "%" means 1 %, and MB to the size of the area. Null or unreadable text gives 0, which
// plan_partition raises to one cylinder.
double size_in_sectors(const char* text, uint64_t areaSectors) {
    if (!text) text = "";
    char* end = nullptr;
    double x = strtod(text, &end);
    // strtod also accepts "inf" and "nan", which must not reach the caller's conversion to an
    // integer.
    if (end == text || !isfinite(x)) x = 0;  // no number, or none that counts
    if (*end == '%') {
        if (x <= 0) x = 1;
        if (x > 100) x = 100;
        return double(areaSectors) * x / 100.0;
    }
    if (x < 0) x = 0;
    x *= 2048.0;
    return x > double(areaSectors) ? double(areaSectors) : x;
}

Result plan_partition(EXTENT_CONFIG& layout, int32_t cylinder, EXTENT* extended, const char* sizeText,
                       int position, int32_t type, EXTENT* out) {
    if (!layout.disk || !layout.disk->heads || !layout.disk->sectorsPerTrack) return Result::failed("Prtn.noroom");
    if (type < 0 || type > 255) return Result::failed("Prtn.noroom");
    const uint64_t spt = layout.disk->sectorsPerTrack;
    const uint64_t cyl = uint64_t(layout.disk->heads) * spt;
    const FreeArea a = area_around(layout, cylinder);
    if (a.result == -3) return Result::failed("Prtn.noroom");
    const uint64_t r = uint64_t(a.u) * cyl;
    uint64_t s = uint64_t(a.o + 1) * cyl;
    if (s > layout.disk->totalSectors()) s = layout.disk->totalSectors() / cyl * cyl;
    if (s <= r) return Result::failed("Prtn.noroom");
    const double x = size_in_sectors(sizeText, s - r);
    uint64_t k = uint64_t(x / double(cyl) + 0.5);
    if (k < 1) k = 1;
    const uint64_t size = k * cyl;
    uint64_t first, last;
    if (position == kPlaceBottom) {
        last = s - 1;
        first = s >= size ? s - size : 0;
    } else {
        first = r;
        last = r + size - 1;
    }
    if (first < 2 * spt) first = 2 * spt;
    EXTENT e;
    e.type = type;
    if (is_extended_type(type)) e.flags = kExtentExtended;
    if (extended) {
        first += spt;  // its extended boot record's track
        // Inside the extended partition, a track after its first sector, and the next
        // logical partition's EBR (a track before it) outside the new one.
        if (first < uint64_t(extended->first) + spt) first = uint64_t(extended->first) + spt;
        if (last > extended->last) last = extended->last;
        EXTENT* c = extended->children;
        if (c) do {
            if (c->first > first && uint64_t(c->first) < last + 1 + spt) last = uint64_t(c->first) - spt - 1;
            c = c->next;
        } while (c != extended->children);
        e.flags |= kExtentLogical;
        e.flags &= ~kExtentExtended;
        e.parent = extended;
        e.id = extended->id + 99;
    }
    if (last < first || last > 0xFFFFFFFFu) return Result::failed("Prtn.noroom");
    e.first = uint32_t(first);
    e.last = uint32_t(last);
    *out = e;
    return Result::done();
}

Result keep_chains_writable(EXTENT_CONFIG& layout, EXTENT* added) {
    if (!layout.disk) return Result::done();
    // A partition another tool made stays whole, even where Varek's list does not know it.
    if (layout.unlistedUnder(added->first, added->last, added)) {
        if (EXTENT* parent = added->parent) {
            layout.remove(&parent->children, added);
            layout.renumberChildren(parent);
        } else {
            layout.remove(&layout.units, added);
        }
        return Result::failed("Prtn.onunlisted");
    }
    const uint32_t spt = layout.disk->sectorsPerTrack;
    // Judge the layout without the new extent first: problems it already had are the
    // save's to report, not this one's.
    EXTENT** head = added->parent ? &added->parent->children : &layout.units;
    EXTENT* before = added->prev;
    EXTENT* after = added->next;
    const bool alone = after == added;
    // Unlink for a moment.
    if (*head == added) *head = alone ? nullptr : after;
    before->next = after;
    after->prev = before;
    const bool wasFine = layout.checkSave(spt, false).ok();
    // Back in.
    if (alone) {
        added->prev = added->next = added;
        *head = added;
    } else {
        before->next = added;
        after->prev = added;
        if (*head == after && after->id > added->id) *head = added;
    }
    if (added->parent) layout.renumberChildren(added->parent);
    if (!wasFine || layout.checkSave(spt, false).ok()) return Result::done();
    if (added->parent) {
        EXTENT* parent = added->parent;
        layout.remove(&parent->children, added);
        layout.renumberChildren(parent);
    } else {
        layout.remove(&layout.units, added);
    }
    return Result::failed("Prtn.chain");
}

Result create_partition(EXTENT_CONFIG& layout, int32_t cylinder, EXTENT* extended, const char* sizeText,
                         int position, int32_t type, EXTENT** created) {
    if (created) *created = nullptr;
    EXTENT e;
    Result result = plan_partition(layout, cylinder, extended, sizeText, position, type, &e);
    if (!result.ok()) return result;
    EXTENT* copy = nullptr;
    if (extended) {
        copy = layout.insertCopy(&extended->children, e);
        if (!copy) return Result::failed("Prtn.noroom");
        layout.renumberChildren(extended);
    } else {
        e.id = layout.firstFreeId();
        if (e.id < 0) return Result::failed("Prtn.nounits");
        e.mbrSlot = layout.freeMbrSlot();
        copy = layout.insertCopy(&layout.units, e);
        if (!copy) return Result::failed("Prtn.noroom");
    }
    result = keep_chains_writable(layout, copy);
    layout.flags |= EXTENT_CONFIG::kRedraw;
    if (!result.ok()) return result;
    layout.flags |= EXTENT_CONFIG::kChanged;
    if (created) *created = copy;
    return Result::done();
}

void delete_extent(EXTENT_CONFIG& layout, EXTENT* extent) {
    if (!extent) return;
    if (extent->isLogical() && extent->parent) {
        // Fetched before remove(), so the renumbering does not need the removed extent.
        EXTENT* parent = extent->parent;
        layout.remove(&parent->children, extent);
        layout.renumberChildren(parent);
    } else {
        layout.remove(&layout.units, extent);
    }
    layout.flags |= EXTENT_CONFIG::kChanged | EXTENT_CONFIG::kRedraw;
}

}  // namespace partitions
