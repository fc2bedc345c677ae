// Placeholder until this family of operations is built.
#include "Effects.h"
#include "NotBuilt.h"

bool TEffects::Change(TBitmap*, TChannel, uint8_t, uint8_t, TPixel, TChangeType) { NotBuilt("Change"); }
bool TEffects::ChangeRange(TBitmap*, TPixel, TPixel, TPixel, TChangeTypes, TChangeType, bool) { NotBuilt("ChangeRange"); }
void TEffects::DoChange(const TPixelRef&, int32_t&, int32_t&, void*, bool&) { NotBuilt("DoChange"); }
void TEffects::DoChangeRange(const TPixelRef&, int32_t&, int32_t&, void*, bool&) { NotBuilt("DoChangeRange"); }
bool TEffects::CheckValue(uint8_t, uint8_t, uint8_t, TChangeType) { NotBuilt("CheckValue"); }
bool TEffects::CheckPixel(const TPixelRef&, TPixel, TPixel, TChangeTypes, TChangeType, bool) { NotBuilt("CheckPixel"); }
