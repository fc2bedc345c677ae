// Placeholder until this part of the framework is built.
#include "Effects.h"
#include "NotBuilt.h"

void TCustomEffects::ScanBitmap(TMemoryStream*, TBitmap*, TScanType, TDistributionType, TFactor, int32_t) { NotBuilt("ScanBitmap"); }
void TCustomEffects::ImportBit(uint8_t&, void*, int32_t) { NotBuilt("ImportBit"); }
void TCustomEffects::ExportBit(uint8_t, void*, int32_t) { NotBuilt("ExportBit"); }
int32_t TCustomEffects::GetBitmapCapacity(TBitmap*) { NotBuilt("GetBitmapCapacity"); }
