// An 8-bit bitmap whose colour table is a ramp of 256 grays.
#pragma once

#include "Graphics.h"

namespace effects {

class TGrayBitmap : public TBitmap {
public:
    // An empty pf8bit bitmap carrying the gray table.
    TGrayBitmap();

    // Makes the bitmap a gray bitmap again: pf8bit, then the gray table.
    virtual void UpdatePalette();
    virtual void DeletePalette();
};

} // namespace effects
