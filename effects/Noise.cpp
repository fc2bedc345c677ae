// Placeholder until this family of operations is built.
#include "Effects.h"
#include "NotBuilt.h"

bool TEffects::Noise(TBitmap*, uint8_t, TChannel) { NotBuilt("Noise"); }
bool TEffects::Noise(TBitmap*, TSelection, uint8_t) { NotBuilt("Noise"); }
void TEffects::DoNoise(const TPixelRef&, int32_t&, int32_t&, void*, bool&) { NotBuilt("DoNoise"); }
