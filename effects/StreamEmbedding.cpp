// Placeholder until this family of operations is built.
#include "Effects.h"
#include "NotBuilt.h"

void TEffects::Import(TMemoryStream*, TBitmap*, TDistributionType, TFactor, int32_t) { NotBuilt("Import"); }
void TEffects::Export(TMemoryStream*, TBitmap*, TDistributionType, int32_t, TFactor, int32_t) { NotBuilt("Export"); }
void TEffects::DoImport(uint8_t&, void*, int32_t, int32_t) { NotBuilt("DoImport"); }
void TEffects::DoExport(uint8_t, void*, int32_t, int32_t) { NotBuilt("DoExport"); }
