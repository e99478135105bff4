#pragma once
// Where a partition or a free area lies, and the arithmetic of creating a partition in a
// free area: size in per cent or megabytes, whole cylinders, at the start or the end,
// clear of the MBR track pair and, for a logical partition, inside its extended partition
// one track after its extended boot record. Toolkit-free; the dialogs call it.
#include <stdint.h>

#include "config/catalog.h"
#include "config/result.h"
#include "partitions/extent.h"

class UserPort;

namespace partitions {

// The run of cylinders around `cylinder` that give the same extentAtCylinder result:
// from u to o. `result` and `extent` are those of the cylinder.
struct FreeArea {
    int32_t u = 0, o = -1;
    int32_t result = -3;
    EXTENT* extent = nullptr;
};
FreeArea area_around(EXTENT_CONFIG& layout, int32_t cylinder);

// Cylinder, head and sector (the sector counted from 0) of an LBA.
struct ChsPlace {
    uint32_t cylinder, head, sector;
};
ChsPlace chs_place(uint32_t lba, uint32_t heads, uint32_t sectorsPerTrack);

// What the properties dialog shows.
struct PlaceInfo {
    uint32_t first = 0, last = 0;
    ChsPlace begin{}, end{};
    char description[96] = "";  // begins with the centring character 3
};
// For the extent, or for the free area around the cylinder when there is none.
PlaceInfo describe_place(const config::Catalogues& texts, EXTENT_CONFIG& layout, int32_t cylinder, EXTENT* extent);

// Why a partition is not created (the message keys of its failures):
//   "Prtn.nounits"    every unit id is in use
//   "Prtn.noroom"     nothing is left once it is kept inside its extended partition (also
//                     for no disk, or a type outside 0-255)
//   "Prtn.chain"      an EBR would land on partition data
//   "Prtn.onunlisted" it would lie on a partition the MBR holds and Varek's list does not

constexpr int kPlaceTop = 0;
constexpr int kPlaceBottom = 1;

// Parses a size text into sectors of a free area of `areaSectors`: a number followed by
// '%' is per cent of the area (at most 100, at least 1), else megabytes (at most the
// area); a text without a number reads as 0.
double size_in_sectors(const char* text, uint64_t areaSectors);

// The partition that creating at `cylinder` would make (not inserted). `extended` is the
// extended partition to create a logical partition in, or none for a unit.
Result plan_partition(EXTENT_CONFIG& layout, int32_t cylinder, EXTENT* extended, const char* sizeText,
                       int position, int32_t type, EXTENT* out);
// Plans and inserts it: a unit gets the first free id and the first free MBR slot, a
// logical partition is renumbered into its chain. Sets the layout's changed and redraw
// bits. *created gets the new extent.
Result create_partition(EXTENT_CONFIG& layout, int32_t cylinder, EXTENT* extended, const char* sizeText,
                         int position, int32_t type, EXTENT** created = nullptr);

// Whether adding `added` to the layout keeps every chain writable: a layout that could be
// saved before and not after it gives "Prtn.chain", one over a partition only the MBR holds
// "Prtn.onunlisted", and the extent is taken out.
Result keep_chains_writable(EXTENT_CONFIG& layout, EXTENT* added);

// Deletes a unit (with its logical partitions) or a logical partition (the chain is
// renumbered). Sets the changed and redraw bits.
void delete_extent(EXTENT_CONFIG& layout, EXTENT* extent);

}  // namespace partitions
