// Noise: the difference of two uniform draws from the process-wide generator.
#include "Effects.h"
#include "ExactType.h"
#include "PointKernels.h"
#include "PointRows.h"

bool TEffects::Noise(TBitmap* Bitmap, uint8_t Factor, TChannel Channel) {
    return Noise(Bitmap, Only(Channel), Factor);
}

bool TEffects::Noise(TBitmap* Bitmap, TSelection ASelection, uint8_t AFactor) {
    if (IsExactly<TEffects>(*this)) {
        // Nothing can override a step of TEffects itself: the rows the scan would visit,
        // directly, drawing in the scan's order. The seed stays in a register along a row.
        if (!CheckSelection(ASelection, {})) return false;
        const uint32_t Factor = AFactor;
        return PointRows::BySelection(ASelection, [&](auto Selected) {
            constexpr unsigned Bits = Selected;
            return ScanRows(
                Bitmap, nullptr, [&](uint8_t* Line, const uint8_t* MaskLine, int32_t W, int32_t) {
                    uint32_t Seed = RandSeed();
                    RowScan::EachPixel(Line, MaskLine, W, FPositivePixel, [&](uint8_t* P) {
                        for (int c = chBlue; c <= chAlpha; ++c)
                            if (PointRows::Has<Bits>(c)) {
                                const auto Added = static_cast<uint8_t>(NextRandom(Seed, Factor));
                                const auto Subtracted =
                                    static_cast<uint8_t>(NextRandom(Seed, Factor));
                                P[c] = Kernels::Disturb(P[c], Added, Subtracted);
                            }
                    });
                    SetRandSeed(Seed);
                });
        });
    }
    TNoiseData Data{ASelection, AFactor};
    return PointOperation(Bitmap, ASelection, TScanEvent::Bind<&TEffects::DoNoise>(this), &Data);
}

void TEffects::DoNoise(const TPixelRef& PixelRef, int32_t&, int32_t&, void* Data, bool&) {
    // Parameters and seed in locals: the byte stores below could alias anything read
    // through a pointer. The seed goes back once per pixel; the sequence is Random's.
    const auto& D = *static_cast<const TNoiseData*>(Data);
    const TSelection Selection = D.Selection;
    const uint32_t Factor = D.Factor;
    uint32_t Seed = RandSeed();
    for (int c = chBlue; c <= chAlpha; ++c)
        if (Selection[c]) {
            // Two statements: the added draw is taken before the subtracted one.
            const auto Added = static_cast<uint8_t>(NextRandom(Seed, Factor));
            const auto Subtracted = static_cast<uint8_t>(NextRandom(Seed, Factor));
            *PixelRef[c] = Kernels::Disturb(*PixelRef[c], Added, Subtracted);
        }
    SetRandSeed(Seed);
}
