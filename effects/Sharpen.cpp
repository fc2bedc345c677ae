// Sharpen: values that stand out from the mean of their neighbours are pushed further.
#include <cstdint>
#include <cstring>

#include "Effects.h"
#include "internal/Arguments.h"
#include "internal/BlurRows.h"
#include "internal/ExactType.h"
#include "internal/FilterKernels.h"
#include "internal/FilterRows.h"
#include "internal/PointKernels.h"
#include "internal/RowKernels.h"
#include "internal/SharpenRows.h"

namespace effects {

namespace {

// The pushes of every byte, below the mean at V and above it at 256 + V.
void PushedValues(const TSharpenData& D, uint8_t* Pushed) {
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
}

// What the step needs besides the window sums, worked out once per operation: the result
// depends only on the byte and its neighbours' mean, so it is tabled for all 256 x 256
// pairs. Direct: the contrast push may be tabled too (AdjustContrast is not overridden).
void PrepareSharpen(TSharpenData& D, bool Direct) {
    D.Increment = FilterKernels::ContrastIncrement(D.Percent);
    D.Direct = Direct;
    D.Prepared = true;
    if (D.SharpenType == stContrast && !Direct) return;
    uint8_t Pushed[512];
    PushedValues(D, Pushed);
    D.Sharpened.resize(256 * 256);
    for (int32_t M = 0; M < 256; ++M)
        for (int32_t V = 0; V < 256; ++V)
            D.Sharpened[static_cast<size_t>(256 * M + V)] =
                FilterKernels::SharpenByTable(static_cast<uint8_t>(V), M, D.Difference, Pushed);
}

} // namespace

namespace SharpenRows {

namespace {

// One target row: the results from the column sums of row Y and the source row (the
// centres, which may be the target row itself), into the target where every byte is a
// result (past the caches when Stream), else into Results and merged with the source row;
// the look-ups by byte permutes when Vbmi, by 16-byte shuffles when Shuffles.
template <bool Vbmi, bool Shuffles = false>
EFFECTS_ROW_PART void RowOf(const RowKernels::TSharpenRowContext& C) {
    const RowKernels::TWindowRow R = C.Row;
    const TSharpenData& D = C.Data;
    const uint8_t* Table = C.Table;
    const uint16_t* Sums = R.Sums.Next();
    const uint8_t* Ahead = R.Sums.Ahead();
    const bool Whole = R.Selection == 0xFFFFFFFFu && !R.MaskLine;
    uint8_t* Out = Whole ? R.Line : R.Results;
    SharpenRows::Results<Vbmi, Shuffles>(Sums, R.Source, Out, R.Width, D.Radius,
                                         FilterRows::WindowRows(R.Y, D.Radius, D.MaxY),
                                         D.Difference, Table, Whole && R.Stream, Ahead);
    if (!Whole)
        FilterRows::Merge(R.Line, Out, R.Source, R.MaskLine, R.Width, R.Selection, R.Positive);
}

} // namespace

// The builds for the table of row functions: the AVX-512 one differs in its look-ups only,
// the rest of its row is the AVX2 build's.
void Row(const RowKernels::TSharpenRowContext& C) {
    RowOf<false>(C);
}
#if defined(EFFECTS_X86_VARIANTS)
EFFECTS_AVX2_ROW void RowAvx2(const RowKernels::TSharpenRowContext& C) {
    RowOf<false, true>(C);
}
EFFECTS_AVX2_ROW void RowVbmi(const RowKernels::TSharpenRowContext& C) {
    RowOf<true>(C);
}
#endif

} // namespace SharpenRows

bool TEffects::Sharpen(TBitmap* SourceBitmap, TBitmap* TargetBitmap, TRadius Radius,
                       uint8_t Difference, long double Percent, TSharpenType SharpenType,
                       TChannel Channel) {
    return Sharpen(SourceBitmap, TargetBitmap, Only(Channel), Radius, Difference, Percent,
                   SharpenType);
}

bool TEffects::Sharpen(TBitmap* SourceBitmap, TBitmap* TargetBitmap, TSelection ASelection,
                       TRadius ARadius, uint8_t ADifference, long double APercent,
                       TSharpenType ASharpenType) {
    Require(SourceBitmap, "Sharpen", "SourceBitmap");
    Require(TargetBitmap, "Sharpen", "TargetBitmap");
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
    if (SourceBitmap->Empty() || !FilterRows::Direct(*this, SourceBitmap)) {
        TargetBitmap->Assign(SourceBitmap);
        if (!SourceBitmap->Empty()) {
            Data.Sums.Prepare(Data.MaxX + 1, Data.MaxY + 1, ARadius);
            PrepareSharpen(Data, IsExactly<TEffects>(*this));
        }
        return RunPair(TScanPairEvent::Bind<&TEffects::DoSharpen>(this), TargetBitmap, SourceBitmap,
                       &Data);
    }
    // TEffects itself: the same work as rows, over the rows and pixels the scan would
    // visit. AdjustContrast is not overridden either, so the table serves both pushes; it
    // needs only the pushes of each byte, as the rows work out the band in their lanes.
    Data.Increment = FilterKernels::ContrastIncrement(Data.Percent);
    uint8_t Pushed[512], Table[SharpenRows::TableSize];
    PushedValues(Data, Pushed);
    SharpenRows::MakeTable(Table, Pushed);
    const TLines Lines = FilterRows::Prepare(SourceBitmap, TargetBitmap, FMaskBitmap);
    // A lone pixel has no neighbours and keeps its value.
    if (Data.MaxX == 0 && Data.MaxY == 0)
        return TRowLoops::ScanRows(*this, TargetBitmap, nullptr,
                                   [&](uint8_t* Line, const uint8_t*, int32_t, int32_t) {
                                       std::memcpy(Line, Lines[0], 4);
                                   });
    return TRowLoops::WindowRowsOf(*this, SourceBitmap, TargetBitmap, Lines, ARadius, ASelection,
                                   [&Data, &Table](const RowKernels::TWindowRow& Row) {
                                       RowKernels::Active.SharpenRow(
                                           {.Row = Row, .Data = Data, .Table = Table});
                                   });
}

void TEffects::DoSharpen(const TPixelRef& PixelRef, int32_t& HorzIndex, int32_t& VertIndex,
                         const TLines& Lines, void* Data, bool&) {
    auto& D = *static_cast<TSharpenData*>(Data);
    const int32_t X = HorzIndex / PixelSize, Y = VertIndex;
    if (X > D.MaxX || Y > D.MaxY) return; // outside the source: no neighbours
    // The neighbours of the pixel: the window without its centre.
    const int32_t Count = FilterKernels::WindowCount(X, Y, D.Radius, D.MaxX, D.MaxY) - 1;
    if (Count == 0) return; // a pixel without neighbours keeps its copied value
    if (!D.Sums.Ready()) D.Sums.Prepare(D.MaxX + 1, D.MaxY + 1, D.Radius);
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

} // namespace effects
