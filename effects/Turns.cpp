// Placeholder until this family of operations is built.
#include "Effects.h"
#include "NotBuilt.h"

bool TEffects::RotateLeft(TBitmap*, TBitmap*, PPixel) { NotBuilt("RotateLeft"); }
bool TEffects::Rotate(TBitmap*, TBitmap*, PPixel) { NotBuilt("Rotate"); }
bool TEffects::RotateRight(TBitmap*, TBitmap*, PPixel) { NotBuilt("RotateRight"); }
bool TEffects::Mirror(TBitmap*, TBitmap*, PPixel) { NotBuilt("Mirror"); }
bool TEffects::RotateAndMirror(TBitmap*, TBitmap*, PPixel) { NotBuilt("RotateAndMirror"); }
void TEffects::DoRotate(const TPixelRef&, int32_t&, int32_t&, const TLines&, void*, bool&) { NotBuilt("DoRotate"); }
void TEffects::DoRotateLeft(const TPixelRef&, int32_t&, int32_t&, const TLines&, void*, bool&) { NotBuilt("DoRotateLeft"); }
void TEffects::DoRotateRight(const TPixelRef&, int32_t&, int32_t&, const TLines&, void*, bool&) { NotBuilt("DoRotateRight"); }
void TEffects::DoMirror(const TPixelRef&, int32_t&, int32_t&, const TLines&, void*, bool&) { NotBuilt("DoMirror"); }
void TEffects::DoRotateAndMirror(const TPixelRef&, int32_t&, int32_t&, const TLines&, void*, bool&) { NotBuilt("DoRotateAndMirror"); }
