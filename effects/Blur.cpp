// Blur: the mean of the clipped square window of source pixels around each target pixel.
#include <cstring>

#include "Effects.h"
#include "FilterKernels.h"
#include "FilterRows.h"

namespace {

bool ValidRadius(TRadius Radius) {
    return Radius >= 1 && Radius <= 5;
}

// One target pixel from its window sums; shared by the step and the row loop.
inline void BlurPixel(const TPixelRef& Pixel, const int32_t* Sums, int32_t X, int32_t Y,
                      const TBlurData& D) {
    const FilterKernels::TDivision Divide(
        FilterKernels::WindowCount(X, Y, D.Radius, D.MaxX, D.MaxY));
    for (int c = chBlue; c <= chAlpha; ++c)
        if (D.Selection[c]) *Pixel[c] = static_cast<uint8_t>(Divide(Sums[c]));
}

} // namespace

bool TEffects::Blur(TBitmap* SourceBitmap, TBitmap* TargetBitmap, TRadius Radius,
                    TChannel Channel) {
    return Blur(SourceBitmap, TargetBitmap, Only(Channel), Radius);
}

bool TEffects::Blur(TBitmap* SourceBitmap, TBitmap* TargetBitmap, TSelection ASelection,
                    TRadius ARadius) {
    if (!ValidRadius(ARadius) || !CheckSelection(ASelection, {})) return false;
    TBlurData Data{ASelection, ARadius, SourceBitmap->Width() - 1, SourceBitmap->Height() - 1, {}};
    // The sums read each source row before the scan can write it, so a bitmap blurred into
    // itself comes out as if blurred into a separate target.
    if (SourceBitmap->Empty() || !FilterRows::Direct(*this, SourceBitmap, MaskingInEffect())) {
        TargetBitmap->Assign(SourceBitmap);
        if (!SourceBitmap->Empty()) Data.Sums.Prepare(Data.MaxX + 1, Data.MaxY + 1, ARadius);
        return RunPair(TScanPairEvent::Bind<&TEffects::DoBlur>(this), TargetBitmap, SourceBitmap,
                       &Data);
    }
    Data.Sums.Prepare(Data.MaxX + 1, Data.MaxY + 1, ARadius);
    const TLines Lines = FilterRows::Prepare(SourceBitmap, TargetBitmap);
    FilterRows::TRowDivisions Divisions(Data.MaxX + 1, ARadius);
    const std::array<uint8_t, 4> Keep = FilterRows::SelectionMask(ASelection);
    for (int32_t Y = 0; Y <= Data.MaxY; ++Y) {
        const int32_t* Sums = Data.Sums.Row(Lines, Y);
        uint8_t* Row = TargetBitmap->ScanLine(Y);
        const FilterKernels::TDivision* Divide = Divisions.Row(Y, Data.MaxY, 0);
        const uint8_t* Original = Data.Sums.Original();
        for (int32_t X = 0; X <= Data.MaxX; ++X, Row += 4, Sums += 4, Original += 4) {
            // Every byte is written, unselected ones with the source's value; the pixel is
            // put together locally, without jumps, and stored once.
            const FilterKernels::TDivision Div = Divide[X];
            uint8_t Out[4];
            for (int c = chBlue; c <= chAlpha; ++c)
                Out[c] =
                    static_cast<uint8_t>((static_cast<uint8_t>(Div.Tabled(Sums[c])) & Keep[c]) |
                                         (Original[c] & ~Keep[c]));
            std::memcpy(Row, Out, 4);
        }
    }
    return true;
}

void TEffects::DoBlur(const TPixelRef& PixelRef, int32_t& HorzIndex, int32_t& VertIndex,
                      const TLines& Lines, void* Data, bool&) {
    auto& D = *static_cast<TBlurData*>(Data);
    const int32_t X = HorzIndex / PixelSize, Y = VertIndex;
    if (X > D.MaxX || Y > D.MaxY) return; // outside the source: nothing to average
    if (!D.Sums.Ready()) D.Sums.Prepare(D.MaxX + 1, D.MaxY + 1, D.Radius);
    BlurPixel(PixelRef, D.Sums.Row(Lines, Y) + 4 * X, X, Y, D);
}
