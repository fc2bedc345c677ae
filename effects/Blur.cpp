// Placeholder until this family of operations is built.
#include "Effects.h"
#include "NotBuilt.h"

bool TEffects::Blur(TBitmap*, TBitmap*, TRadius, TChannel) { NotBuilt("Blur"); }
bool TEffects::Blur(TBitmap*, TBitmap*, TSelection, TRadius) { NotBuilt("Blur"); }
void TEffects::DoBlur(const TPixelRef&, int32_t&, int32_t&, const TLines&, void*, bool&) { NotBuilt("DoBlur"); }
