// What the row builds of WideRows.cpp (Invert's XOR, the table look-ups of Contrast and
// Posterize, Separate/Assemble in the caches, the cell sums) need besides their entries in
// the table of row functions (RowKernels.h). Private to the library.
#pragma once

#include <cstdint>

#include "../ColourData.h"

namespace effects {

namespace WideRows {

// Which channels take which table of a TLevels: Uses[c] holds the channel bits (blue
// lowest) that look up Levels[c], 0 where no channel does. Channels whose tables are equal
// share one, so that the common case (one table for all) costs one look-up per byte.
struct TLevelGroups {
    uint8_t Uses[4] = {0, 0, 0, 0};
};
TLevelGroups GroupLevels(const TLevels& Levels, unsigned Bits);

} // namespace WideRows

} // namespace effects
