// Sharpen: values that stand out from the mean of their neighbours are pushed further.
#include <cstring>

#include "Effects.h"
#include "ExactType.h"
#include "FilterKernels.h"
#include "FilterRows.h"
#include "PointKernels.h"

namespace {

// What the step needs besides the window sums, worked out once per operation: the result
// depends only on the byte and its neighbours' mean, so it is tabled for all 256 x 256
// pairs. Direct: the contrast push may be tabled too (AdjustContrast is not overridden).
void PrepareSharpen(TSharpenData& D, bool Direct) {
    if (!D.Sums.Ready()) D.Sums.Prepare(D.MaxX + 1, D.MaxY + 1, D.Radius);
    D.Increment = FilterKernels::ContrastIncrement(D.Percent);
    D.Direct = Direct;
    D.Prepared = true;
    if (D.SharpenType == stContrast && !Direct) return;
    uint8_t Pushed[512]; // below the mean at V, above it at 256 + V
    for (int32_t V = 0; V < 256; ++V) {
        const auto B = static_cast<uint8_t>(V);
        uint8_t Below = B, Above = B; // no push of its own
        if (D.SharpenType == stBrightness) {
            const int32_t S = FilterKernels::BrightnessShare(B, D.Percent);
            Below = FilterKernels::BrightnessPush(V, false, S);
            Above = FilterKernels::BrightnessPush(V, true, S);
        } else if (D.SharpenType == stContrast) {
            Below = Above = Kernels::Contrast(B, D.Increment);
        }
        Pushed[V] = Below;
        Pushed[256 + V] = Above;
    }
    D.Sharpened.resize(256 * 256);
    for (int32_t M = 0; M < 256; ++M)
        for (int32_t V = 0; V < 256; ++V)
            D.Sharpened[static_cast<size_t>(256 * M + V)] =
                FilterKernels::SharpenByTable(static_cast<uint8_t>(V), M, D.Difference, Pushed);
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
                      false,
                      0};
    // Prepared before the scan: the sums then read every source row before it is written,
    // so sharpening a bitmap into itself reads only original pixels.
    if (SourceBitmap->Empty() || !FilterRows::Direct(*this, SourceBitmap, MaskingInEffect())) {
        TargetBitmap->Assign(SourceBitmap);
        if (!SourceBitmap->Empty()) PrepareSharpen(Data, IsExactly<TEffects>(*this));
        return RunPair(TScanPairEvent::Bind<&TEffects::DoSharpen>(this), TargetBitmap, SourceBitmap,
                       &Data);
    }
    // TEffects itself: AdjustContrast is not overridden either, so the table serves both
    // pushes.
    PrepareSharpen(Data, true);
    const TLines Lines = FilterRows::Prepare(SourceBitmap, TargetBitmap);
    FilterRows::TRowDivisions Divisions(Data.MaxX + 1, ARadius);
    const std::array<uint8_t, 4> Keep = FilterRows::SelectionMask(ASelection);
    const uint8_t* Sharpened = Data.Sharpened.data();
    for (int32_t Y = 0; Y <= Data.MaxY; ++Y) {
        const int32_t* Sums = Data.Sums.Row(Lines, Y);
        const uint8_t* Centre = Data.Sums.Original();
        uint8_t* Row = TargetBitmap->ScanLine(Y);
        const FilterKernels::TDivision* Divide = Divisions.Row(Y, Data.MaxY, 1);
        for (int32_t X = 0; X <= Data.MaxX; ++X, Row += 4, Sums += 4, Centre += 4) {
            const FilterKernels::TDivision Div = Divide[X];
            if (Div.Count() == 0) { // no neighbours: the copied value stays
                std::memcpy(Row, Centre, 4);
                continue;
            }
            // Every byte is written. The centre's original bytes (what the target would
            // hold) are at hand in the window's copy of the row; the pixel is put together
            // locally and stored once.
            uint8_t Out[4];
            for (int c = chBlue; c <= chAlpha; ++c) {
                const int32_t M = Div.Tabled(Sums[c] - Centre[c]);
                const uint8_t V = Sharpened[static_cast<size_t>(M << 8 | Centre[c])];
                Out[c] = static_cast<uint8_t>((V & Keep[c]) | (Centre[c] & ~Keep[c]));
            }
            std::memcpy(Row, Out, 4);
        }
    }
    return true;
}

void TEffects::DoSharpen(const TPixelRef& PixelRef, int32_t& HorzIndex, int32_t& VertIndex,
                         const TLines& Lines, void* Data, bool&) {
    auto& D = *static_cast<TSharpenData*>(Data);
    const int32_t X = HorzIndex / PixelSize, Y = VertIndex;
    if (X > D.MaxX || Y > D.MaxY) return; // outside the source: no neighbours
    // The neighbours of the pixel: the window without its centre.
    const int32_t Count = FilterKernels::WindowCount(X, Y, D.Radius, D.MaxX, D.MaxY) - 1;
    if (Count == 0) return; // a pixel without neighbours keeps its copied value
    if (!D.Prepared) PrepareSharpen(D, IsExactly<TEffects>(*this));
    const int32_t* Sums = D.Sums.Row(Lines, Y) + 4 * X;
    const uint8_t* Centre = D.Sums.Original() + 4 * X;
    const bool Virtual = D.SharpenType == stContrast && !D.Direct;
    const FilterKernels::TDivision Divide(Count);
    for (int c = chBlue; c <= chAlpha; ++c) {
        if (!D.Selection[c]) continue;
        const int32_t M = Divide(Sums[c] - Centre[c]);
        uint8_t& V = *PixelRef[c];
        if (Virtual) {
            // Through the virtual table, so that an override serves the push too.
            if (!FilterKernels::WithinBand(V, M, D.Difference)) AdjustContrast(V, D.Increment);
        } else {
            V = D.Sharpened[static_cast<size_t>(M << 8 | V)];
        }
    }
}
