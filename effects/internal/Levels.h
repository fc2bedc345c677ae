// Per-channel tables of a point kernel's result for every byte value. An operation whose
// result for a channel depends on that channel's byte alone works its table out once per
// call; its step then looks each byte up instead of repeating the arithmetic per pixel.
#pragma once

#include "../ColourData.h"

namespace effects {

// Kernel(Channel, Value) for every selected channel and every byte value; the tables of
// unselected channels are not written and never read.
template <class TKernel>
void MakeLevels(TLevels& Levels, const TSelection& Selection, TKernel Kernel) {
    for (int c = chBlue; c <= chAlpha; ++c)
        if (Selection[c])
            for (int v = 0; v < 256; ++v)
                Levels[c][static_cast<size_t>(v)] = Kernel(TChannel(c), static_cast<uint8_t>(v));
}

inline void ApplyLevels(const TPixelRef& PixelRef, const TSelection& Selection,
                        const TLevels& Levels) {
    for (int c = chBlue; c <= chAlpha; ++c)
        if (Selection[c]) *PixelRef[c] = Levels[c][*PixelRef[c]];
}

} // namespace effects
