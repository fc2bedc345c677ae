// Placeholder until this family of operations is built.
#include "Effects.h"
#include "NotBuilt.h"

bool TEffects::Separate(TBitmap*, TGrayBitmap*, TChannel) { NotBuilt("Separate"); }
bool TEffects::Separate(TBitmap*, TGrayBitmaps) { NotBuilt("Separate"); }
bool TEffects::Assemble(TGrayBitmap*, TBitmap*, TChannel) { NotBuilt("Assemble"); }
bool TEffects::Assemble(TGrayBitmaps, TBitmap*) { NotBuilt("Assemble"); }
void TEffects::DoSeparate(const TPixelRef&, int32_t&, int32_t&, void*, bool&) { NotBuilt("DoSeparate"); }
void TEffects::DoAssemble(const TPixelRef&, int32_t&, int32_t&, void*, bool&) { NotBuilt("DoAssemble"); }
