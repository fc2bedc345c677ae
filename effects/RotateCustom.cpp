// Placeholder until this family of operations is built.
#include "Effects.h"
#include "NotBuilt.h"

bool TEffects::RotateCustom(TBitmap*, TBitmap*, long double, PPixel) { NotBuilt("RotateCustom"); }
void TEffects::NormalizeAngle(long double&) { NotBuilt("NormalizeAngle"); }
uint8_t TEffects::ReduceAngle(long double&) { NotBuilt("ReduceAngle"); }
bool TEffects::ComputeRotatedSize(tagSIZE, tagSIZE&, long double) { NotBuilt("ComputeRotatedSize"); }
void TEffects::ComputeSourcePoint(TPoint, TPoint, TPoint, uint8_t, long double, TPoint&) { NotBuilt("ComputeSourcePoint"); }
void TEffects::DoRotateCustom(const TPixelRef&, int32_t&, int32_t&, const TLines&, void*, bool&) { NotBuilt("DoRotateCustom"); }
