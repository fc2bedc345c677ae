// Blur: the mean of the clipped square window of source pixels around each target pixel.
#include "Effects.h"
#include "FilterKernels.h"

namespace {

bool ValidRadius(TRadius Radius) {
    return Radius >= 1 && Radius <= 5;
}

} // namespace

bool TEffects::Blur(TBitmap* SourceBitmap, TBitmap* TargetBitmap, TRadius Radius,
                    TChannel Channel) {
    return Blur(SourceBitmap, TargetBitmap, Only(Channel), Radius);
}

bool TEffects::Blur(TBitmap* SourceBitmap, TBitmap* TargetBitmap, TSelection ASelection,
                    TRadius ARadius) {
    if (!ValidRadius(ARadius) || !CheckSelection(ASelection, {})) return false;
    TargetBitmap->Assign(SourceBitmap);
    TBlurData Data{ASelection, ARadius, SourceBitmap->Width() - 1, SourceBitmap->Height() - 1, {}};
    // The sums read each source row before the scan can write it, so a bitmap blurred into
    // itself comes out as if blurred into a separate target.
    if (!SourceBitmap->Empty()) Data.Sums.Prepare(Data.MaxX + 1, Data.MaxY + 1, ARadius);
    return RunPair(TScanPairEvent::Bind<&TEffects::DoBlur>(this), TargetBitmap, SourceBitmap,
                   &Data);
}

void TEffects::DoBlur(const TPixelRef& PixelRef, int32_t& HorzIndex, int32_t& VertIndex,
                      const TLines& Lines, void* Data, bool&) {
    auto& D = *static_cast<TBlurData*>(Data);
    const int32_t X = HorzIndex / PixelSize, Y = VertIndex;
    if (X > D.MaxX || Y > D.MaxY) return; // outside the source: nothing to average
    if (!D.Sums.Ready()) D.Sums.Prepare(D.MaxX + 1, D.MaxY + 1, D.Radius);
    const int32_t* Sums = D.Sums.Row(Lines, Y) + 4 * X;
    const FilterKernels::TDivision Divide(
        FilterKernels::WindowCount(X, Y, D.Radius, D.MaxX, D.MaxY));
    for (int c = chBlue; c <= chAlpha; ++c)
        if (D.Selection[c]) *PixelRef[c] = static_cast<uint8_t>(Divide(Sums[c]));
}
