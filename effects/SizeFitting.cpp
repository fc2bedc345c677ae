// Placeholder until this part of the framework is built.
#include "Effects.h"
#include "NotBuilt.h"

bool TCustomEffects::AdjustSize(tagSIZE, tagSIZE&) { NotBuilt("AdjustSize"); }
bool TCustomEffects::ComputeBitmap(TBitmap*, TBitmap*, tagSIZE, int32_t&, int32_t&) { NotBuilt("ComputeBitmap"); }
bool TCustomEffects::ComputeSize(tagSIZE&, tagSIZE, int32_t&, int32_t&) { NotBuilt("ComputeSize"); }
bool TCustomEffects::CopyBitmap(TBitmap*, TBitmap*, tagSIZE) { NotBuilt("CopyBitmap"); }
bool TCustomEffects::ScaleBitmap(TBitmap*&, tagSIZE) { NotBuilt("ScaleBitmap"); }
