// Placeholder until this family of operations is built.
#include "Effects.h"
#include "NotBuilt.h"

bool TEffects::Pixelate(TBitmap*, tagSIZE, TChannel) { NotBuilt("Pixelate"); }
bool TEffects::Pixelate(TBitmap*, TSelection, tagSIZE) { NotBuilt("Pixelate"); }
bool TEffects::RoughBlur(TBitmap*, tagSIZE, TRadius, bool, TChannel) { NotBuilt("RoughBlur"); }
bool TEffects::RoughBlur(TBitmap*, TSelection, tagSIZE, TRadius, bool) { NotBuilt("RoughBlur"); }
bool TEffects::AllocateRowData(TRowData&, int32_t, TSelection) { NotBuilt("AllocateRowData"); }
void TEffects::ReleaseRowData(TRowData&) { NotBuilt("ReleaseRowData"); }
void TEffects::DoPixelate(const TPixelRef&, int32_t&, int32_t&, int32_t, const TRect&, void*, bool&) { NotBuilt("DoPixelate"); }
void TEffects::DoRoughBlur(const TPixelRef&, int32_t&, int32_t&, int32_t, const TRect&, void*, bool&) { NotBuilt("DoRoughBlur"); }
