// Placeholder until this family of operations is built.
#include "Effects.h"
#include "NotBuilt.h"

bool TEffects::Saturation(TBitmap*, TChannel, uint8_t) { NotBuilt("Saturation"); }
bool TEffects::Saturation(TBitmap*, TSelection, uint8_t) { NotBuilt("Saturation"); }
bool TEffects::Solorize(TBitmap*, TChannel, uint8_t) { NotBuilt("Solorize"); }
bool TEffects::Solorize(TBitmap*, TSelection, uint8_t) { NotBuilt("Solorize"); }
bool TEffects::Posterize(TBitmap*, TChannel, uint8_t) { NotBuilt("Posterize"); }
bool TEffects::Posterize(TBitmap*, TSelection, uint8_t) { NotBuilt("Posterize"); }
void TEffects::DoSaturation(const TPixelRef&, int32_t&, int32_t&, void*, bool&) { NotBuilt("DoSaturation"); }
void TEffects::DoSolorize(const TPixelRef&, int32_t&, int32_t&, void*, bool&) { NotBuilt("DoSolorize"); }
void TEffects::DoPosterize(const TPixelRef&, int32_t&, int32_t&, void*, bool&) { NotBuilt("DoPosterize"); }
