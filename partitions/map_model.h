#pragma once
// The cylinder map of the partition editor without the screen: what each cell shows, the
// cursor with its scrolling, the runs that Ctrl+Left/Right jump over, and the marking out
// of a new unit. The view draws it and turns keys into these calls.
#include <stdint.h>

#include "partitions/extent.h"

namespace partitions {

// A cell: a code page 437 character and its colour attribute.
struct MapCell {
    uint8_t ch;
    uint8_t attr;
};
MapCell map_cell(EXTENT_CONFIG& layout, int32_t cylinder);
// The catalogue key of the mark the map's status line adds for the partition under the
// cursor: one the MBR holds and Varek's list does not, or a list entry on another
// partition's sectors; nullptr for none.
const char* map_mark_key(EXTENT_CONFIG& layout, const EXTENT* e);

class MapCursor {
public:
    MapCursor(EXTENT_CONFIG* config, int32_t width, int32_t height)
        : config(config), width(width), height(height) {}

    int32_t cylinders() const { return config && config->disk ? int32_t(config->disk->cylinders) : 0; }

    // What a move did, for the view.
    struct Move {
        bool done = false;        // the cursor was put (the owner hears of it)
        bool topChanged = false;  // the view scrolled
        bool redraw = false;      // the marked-out extent grew or shrank
    };
    // Moves to cylinder c (clamped; while marking not before the mark start). Nothing
    // while lock is raised, and nothing when c is current, nobody marks and !force.
    Move setCurrent(int32_t c, bool force = false);
    // Targets of Ctrl+Left and Ctrl+Right.
    int32_t runStartBefore() const;
    int32_t runEndAfter() const;

    // Marking out: begins with a unit of `type` at the cursor (first at least 2 x S);
    // the extent goes into the layout at once. "Prtn.nounits" when no id is free.
    Result startMarking(int32_t type);
    // Keeps the unit; "Prtn.chain" when it would put a chain's EBR on its data, and then it
    // is taken out again.
    Result endMarking();
    // Takes the unit out again.
    void discardMarking();

    EXTENT_CONFIG* config;
    int32_t lock = 0;
    int32_t marking = 0;
    int32_t markStart = 0;
    EXTENT* newExtent = nullptr;
    int32_t current = 0;
    int32_t top = 0;
    int32_t width, height;
};

}  // namespace partitions
