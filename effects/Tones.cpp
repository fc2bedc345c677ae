// Tone operations: Saturation, Solorize and Posterize.
#include "Effects.h"
#include "Levels.h"
#include "PointKernels.h"

namespace {

// The pixel's bytes, read once: the steps' stores through the byte pointers could
// otherwise alias every later read.
TPixel Load(const TPixelRef& PixelRef) {
    return TPixel{*PixelRef[chBlue], *PixelRef[chGreen], *PixelRef[chRed], *PixelRef[chAlpha]};
}

// The integer mean of the selected channels; the selection holds at least one.
int32_t SelectedMean(const TPixel& Pixel, const TSelection& Selection) {
    int32_t Sum = 0, Count = 0;
    for (int c = chBlue; c <= chAlpha; ++c)
        if (Selection[c]) {
            Sum += Pixel[c];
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
    TShares Shares;
    for (int32_t d = -255; d <= 255; ++d)
        Shares[static_cast<size_t>(d + 255)] =
            static_cast<int16_t>(Kernels::SaturationShare(d, AFactor));
    TSaturationData Data{ASelection, AFactor, &Shares};
    return PointOperation(Bitmap, ASelection, TScanEvent::Bind<&TEffects::DoSaturation>(this),
                          &Data);
}

void TEffects::DoSaturation(const TPixelRef& PixelRef, int32_t&, int32_t&, void* Data, bool&) {
    const auto& D = *static_cast<const TSaturationData*>(Data);
    const TSelection Selection = D.Selection;
    const int32_t Factor = D.Factor;
    const TPixel Pixel = Load(PixelRef);
    const int32_t M = SelectedMean(Pixel, Selection);
    if (D.Shares) {
        const int16_t* Share = D.Shares->data() + 255 - M; // Share[v] for the distance v - M
        for (int c = chBlue; c <= chAlpha; ++c)
            if (Selection[c]) *PixelRef[c] = static_cast<uint8_t>(M + Share[Pixel[c]]);
        return;
    }
    for (int c = chBlue; c <= chAlpha; ++c)
        if (Selection[c]) *PixelRef[c] = Kernels::Saturate(Pixel[c], M, Factor);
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
    const TPixel Pixel = Load(PixelRef);
    // Written either way, so that the data-dependent test costs no mispredicted branch.
    const bool Above = SelectedMean(Pixel, D.Selection) > D.Factor;
    for (int c = chBlue; c <= chAlpha; ++c) *PixelRef[c] = Kernels::InvertIf(Pixel[c], Above);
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
