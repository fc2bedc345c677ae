// Sharpen: values that stand out from the mean of their neighbours are pushed further.
#include "Effects.h"
#include "FilterKernels.h"

namespace {

// What the step needs besides the window sums, worked out once per operation: the
// brightness share depends only on the byte value, the contrast increment on nothing.
void PrepareSharpen(TSharpenData& D) {
    if (!D.Sums.Ready()) D.Sums.Prepare(D.MaxX + 1, D.MaxY + 1, D.Radius);
    for (int V = 0; V < 256; ++V)
        D.Share[static_cast<size_t>(V)] =
            FilterKernels::BrightnessShare(static_cast<uint8_t>(V), D.Percent);
    D.Increment = FilterKernels::ContrastIncrement(D.Percent);
    D.Prepared = true;
}

} // namespace

bool TEffects::Sharpen(TBitmap* SourceBitmap, TBitmap* TargetBitmap, TRadius Radius,
                       uint8_t Difference, long double Percent, TSharpenType SharpenType,
                       TChannel Channel) {
    return Sharpen(SourceBitmap, TargetBitmap, Only(Channel), Radius, Difference, Percent,
                   SharpenType);
}

bool TEffects::Sharpen(TBitmap* SourceBitmap, TBitmap* TargetBitmap, TSelection ASelection,
                       TRadius ARadius, uint8_t ADifference, long double APercent,
                       TSharpenType ASharpenType) {
    if (ARadius < 1 || ARadius > 5 || !CheckSelection(ASelection, {})) return false;
    TargetBitmap->Assign(SourceBitmap);
    TSharpenData Data{ASelection,
                      ARadius,
                      ADifference,
                      APercent,
                      ASharpenType,
                      SourceBitmap->Width() - 1,
                      SourceBitmap->Height() - 1,
                      {},
                      false,
                      {},
                      0};
    // Prepared before the scan: the sums then read every source row before it is written,
    // so sharpening a bitmap into itself reads only original pixels.
    if (!SourceBitmap->Empty()) PrepareSharpen(Data);
    return RunPair(TScanPairEvent::Bind<&TEffects::DoSharpen>(this), TargetBitmap, SourceBitmap,
                   &Data);
}

void TEffects::DoSharpen(const TPixelRef& PixelRef, int32_t& HorzIndex, int32_t& VertIndex,
                         const TLines& Lines, void* Data, bool&) {
    auto& D = *static_cast<TSharpenData*>(Data);
    const int32_t X = HorzIndex / PixelSize, Y = VertIndex;
    if (X > D.MaxX || Y > D.MaxY) return; // outside the source: no neighbours
    // The neighbours of the pixel: the window without its centre.
    const int32_t Count = FilterKernels::WindowCount(X, Y, D.Radius, D.MaxX, D.MaxY) - 1;
    if (Count == 0) return; // a pixel without neighbours keeps its copied value
    if (!D.Prepared) PrepareSharpen(D);
    const int32_t* Sums = D.Sums.Row(Lines, Y) + 4 * X;
    const uint8_t* Centre = D.Sums.Original() + 4 * X;
    for (int c = chBlue; c <= chAlpha; ++c) {
        if (!D.Selection[c]) continue;
        const int32_t M = (Sums[c] - Centre[c]) / Count;
        uint8_t& V = *PixelRef[c];
        if (FilterKernels::WithinBand(V, M, D.Difference)) continue;
        if (D.SharpenType == stBrightness)
            V = FilterKernels::BrightnessPush(V, M, D.Share[V]);
        else if (D.SharpenType == stContrast)
            AdjustContrast(V, D.Increment);
    }
}
