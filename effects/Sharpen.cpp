// Placeholder until this family of operations is built.
#include "Effects.h"
#include "NotBuilt.h"

bool TEffects::Sharpen(TBitmap*, TBitmap*, TRadius, uint8_t, long double, TSharpenType, TChannel) { NotBuilt("Sharpen"); }
bool TEffects::Sharpen(TBitmap*, TBitmap*, TSelection, TRadius, uint8_t, long double, TSharpenType) { NotBuilt("Sharpen"); }
void TEffects::DoSharpen(const TPixelRef&, int32_t&, int32_t&, const TLines&, void*, bool&) { NotBuilt("DoSharpen"); }
