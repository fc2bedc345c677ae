// Placeholder until this family of operations is built.
#include "Effects.h"
#include "NotBuilt.h"

bool TEffects::Increase(TBitmap*, TChannel, TIncrement, bool) { NotBuilt("Increase"); }
bool TEffects::Increase(TBitmap*, TSelection, TSelection, TIncrements) { NotBuilt("Increase"); }
bool TEffects::Contrast(TBitmap*, TChannel, TIncrement) { NotBuilt("Contrast"); }
bool TEffects::Contrast(TBitmap*, TSelection, TIncrements) { NotBuilt("Contrast"); }
void TEffects::DoIncrease(const TPixelRef&, int32_t&, int32_t&, void*, bool&) { NotBuilt("DoIncrease"); }
void TEffects::DoContrast(const TPixelRef&, int32_t&, int32_t&, void*, bool&) { NotBuilt("DoContrast"); }
void TEffects::AdjustContrast(uint8_t&, TIncrement) { NotBuilt("AdjustContrast"); }
