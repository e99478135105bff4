#pragma once
// Where the items of a drop-down list come from. Free of the toolkit, so that the logic's
// own lists (partitions, type codes) can be sources without reading the toolkit's headers.
#include <stdint.h>

class ComboSource {
public:
    virtual ~ComboSource() = default;
    // Copies at most maxLength characters of the item's text into buffer, with a NUL only
    // when fewer were copied; an index outside 0 ... count - 1 gives the empty text.
    virtual void getText(char* buffer, int32_t index, int32_t maxLength) = 0;
    virtual int32_t count() = 0;
};
