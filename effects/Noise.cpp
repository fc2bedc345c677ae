// Noise: the difference of two uniform draws from the process-wide generator.
#include "Effects.h"
#include "PointKernels.h"

bool TEffects::Noise(TBitmap* Bitmap, uint8_t Factor, TChannel Channel) {
    return Noise(Bitmap, Only(Channel), Factor);
}

bool TEffects::Noise(TBitmap* Bitmap, TSelection ASelection, uint8_t AFactor) {
    TNoiseData Data{ASelection, AFactor};
    return PointOperation(Bitmap, ASelection, TScanEvent::Bind<&TEffects::DoNoise>(this), &Data);
}

void TEffects::DoNoise(const TPixelRef& PixelRef, int32_t&, int32_t&, void* Data, bool&) {
    const auto& D = *static_cast<const TNoiseData*>(Data);
    // The shared seed is taken once per pixel and handed back: the same sequence as
    // Random, without a call per draw.
    uint32_t Seed = RandSeed();
    for (int c = chBlue; c <= chAlpha; ++c)
        if (D.Selection[c]) {
            // Two statements: the added draw is taken before the subtracted one.
            const auto Added = static_cast<uint8_t>(NextRandom(Seed, D.Factor));
            const auto Subtracted = static_cast<uint8_t>(NextRandom(Seed, D.Factor));
            *PixelRef[c] = Kernels::Disturb(*PixelRef[c], Added, Subtracted);
        }
    SetRandSeed(Seed);
}
