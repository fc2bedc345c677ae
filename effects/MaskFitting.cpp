// Placeholder until this part of the framework is built.
#include "Effects.h"
#include "NotBuilt.h"

void TCustomEffects::ComputeMask(TBitmap*, tagSIZE, tagSIZE, int32_t, int32_t) { NotBuilt("ComputeMask"); }
void TCustomEffects::ComputeMask(TBitmap*, tagSIZE, bool) { NotBuilt("ComputeMask"); }
void TCustomEffects::CorrectMask(tagSIZE, bool) { NotBuilt("CorrectMask"); }
