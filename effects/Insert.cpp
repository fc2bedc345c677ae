// Placeholder until this family of operations is built.
#include "Effects.h"
#include "NotBuilt.h"

bool TEffects::Insert(TBitmap*, TBitmap*, int32_t, int32_t, bool) { NotBuilt("Insert"); }
void TEffects::DoInsert(const TPixelRef&, int32_t&, int32_t&, const TLines&, void*, bool&) { NotBuilt("DoInsert"); }
