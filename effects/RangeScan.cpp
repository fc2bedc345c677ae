// Placeholder until this part of the framework is built.
#include "Effects.h"
#include "NotBuilt.h"

bool TCustomEffects::ScanRange(TBitmap*, tagSIZE, void*, TBitmap*, TBitmap*) { NotBuilt("ScanRange"); }
void TCustomEffects::ScanRangePixel(const TPixelRef&, int32_t&, int32_t&, const TLines&, void*, bool&) { NotBuilt("ScanRangePixel"); }
