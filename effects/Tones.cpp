// Tone operations: Saturation, Solorize and Posterize.
#include "Effects.h"
#include "Levels.h"
#include "PointKernels.h"

namespace {

// The integer mean of the selected channels; the selection holds at least one.
int32_t SelectedMean(const TPixelRef& PixelRef, const TSelection& Selection) {
    int32_t Sum = 0, Count = 0;
    for (int c = chBlue; c <= chAlpha; ++c)
        if (Selection[c]) {
            Sum += *PixelRef[c];
            ++Count;
        }
    // Constant divisors: no hardware division per pixel.
    switch (Count) {
    case 1:
        return Sum;
    case 2:
        return Sum / 2;
    case 3:
        return Sum / 3;
    default:
        return Sum / 4;
    }
}

} // namespace

bool TEffects::Saturation(TBitmap* Bitmap, TChannel Channel, uint8_t Factor) {
    return Saturation(Bitmap, Only(Channel), Factor);
}

bool TEffects::Saturation(TBitmap* Bitmap, TSelection ASelection, uint8_t AFactor) {
    TSaturationData Data{ASelection, AFactor};
    return PointOperation(Bitmap, ASelection, TScanEvent::Bind<&TEffects::DoSaturation>(this),
                          &Data);
}

void TEffects::DoSaturation(const TPixelRef& PixelRef, int32_t&, int32_t&, void* Data, bool&) {
    const auto& D = *static_cast<const TSaturationData*>(Data);
    const int32_t M = SelectedMean(PixelRef, D.Selection);
    for (int c = chBlue; c <= chAlpha; ++c)
        if (D.Selection[c]) *PixelRef[c] = Kernels::Saturate(*PixelRef[c], M, D.Factor);
}

bool TEffects::Solorize(TBitmap* Bitmap, TChannel Channel, uint8_t Factor) {
    return Solorize(Bitmap, Only(Channel), Factor);
}

bool TEffects::Solorize(TBitmap* Bitmap, TSelection ASelection, uint8_t AFactor) {
    TSolorizeData Data{ASelection, AFactor};
    return PointOperation(Bitmap, ASelection, TScanEvent::Bind<&TEffects::DoSolorize>(this), &Data);
}

void TEffects::DoSolorize(const TPixelRef& PixelRef, int32_t&, int32_t&, void* Data, bool&) {
    const auto& D = *static_cast<const TSolorizeData*>(Data);
    // The selection only chooses the channels of the mean; the whole pixel is inverted.
    if (SelectedMean(PixelRef, D.Selection) > D.Factor)
        for (int c = chBlue; c <= chAlpha; ++c) *PixelRef[c] = Kernels::Invert(*PixelRef[c]);
}

bool TEffects::Posterize(TBitmap* Bitmap, TChannel Channel, uint8_t Factor) {
    return Posterize(Bitmap, Only(Channel), Factor);
}

bool TEffects::Posterize(TBitmap* Bitmap, TSelection ASelection, uint8_t AFactor) {
    // A step of 0 would divide by zero; 1 is the identity it stands for.
    const uint8_t Factor = AFactor == 0 ? uint8_t(1) : AFactor;
    // Every result once, in the caller's rounding mode, which the call does not change.
    TLevels Levels;
    MakeLevels(Levels, ASelection,
               [Factor](TChannel, uint8_t v) { return Kernels::Posterize(v, Factor); });
    TPosterizeData Data{ASelection, Factor, &Levels};
    return PointOperation(Bitmap, ASelection, TScanEvent::Bind<&TEffects::DoPosterize>(this),
                          &Data);
}

void TEffects::DoPosterize(const TPixelRef& PixelRef, int32_t&, int32_t&, void* Data, bool&) {
    const auto& D = *static_cast<const TPosterizeData*>(Data);
    if (D.Levels) return ApplyLevels(PixelRef, D.Selection, *D.Levels);
    // Posterize never stores 0; a record built elsewhere still must not divide by zero.
    const int32_t F = D.Factor == 0 ? 1 : D.Factor;
    for (int c = chBlue; c <= chAlpha; ++c)
        if (D.Selection[c]) *PixelRef[c] = Kernels::Posterize(*PixelRef[c], F);
}
