// Blur: the mean of the clipped square window of source pixels around each target pixel.
#include <cstdint>

#include "Effects.h"
#include "internal/Arguments.h"
#include "internal/BlurRows.h"
#include "internal/FilterKernels.h"
#include "internal/FilterRows.h"
#include "internal/RowKernels.h"

namespace effects {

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

namespace BlurRows {

namespace {

// One target row: the column sums of row Y, their window sums' quotients into the target
// where every byte is a result (past the caches when Stream), else into Results and merged
// with the source row; in AVX2 steps when Wide.
template <bool Wide> EFFECTS_ROW_PART void RowOf(const RowKernels::TBlurRowContext& C) {
    const RowKernels::TWindowRow R = C.Row;
    const TBlurData& D = C.Data;
    const uint16_t* Sums = R.Sums.Next();
    const uint8_t* Ahead = R.Sums.Ahead();
    const bool Whole = R.Selection == 0xFFFFFFFFu && !R.MaskLine;
    uint8_t* Out = Whole ? R.Line : R.Results;
    Quotients<Wide>(Sums, Out, R.Width, D.Radius, FilterRows::WindowRows(R.Y, D.Radius, D.MaxY),
                    Whole && R.Stream, Ahead);
    if (!Whole)
        FilterRows::Merge(R.Line, Out, R.Source, R.MaskLine, R.Width, R.Selection, R.Positive);
}

} // namespace

// The builds for the table of row functions.
void Row(const RowKernels::TBlurRowContext& C) {
    RowOf<false>(C);
}
#if defined(EFFECTS_X86_VARIANTS)
EFFECTS_AVX2_ROW void RowAvx2(const RowKernels::TBlurRowContext& C) {
    RowOf<true>(C);
}
#endif

} // namespace BlurRows

bool TEffects::Blur(TBitmap* SourceBitmap, TBitmap* TargetBitmap, TRadius Radius,
                    TChannel Channel) {
    return Blur(SourceBitmap, TargetBitmap, Only(Channel), Radius);
}

bool TEffects::Blur(TBitmap* SourceBitmap, TBitmap* TargetBitmap, TSelection ASelection,
                    TRadius ARadius) {
    Require(SourceBitmap, "Blur", "SourceBitmap");
    Require(TargetBitmap, "Blur", "TargetBitmap");
    if (!ValidRadius(ARadius) || !CheckSelection(ASelection, {})) return false;
    TBlurData Data{ASelection, ARadius, SourceBitmap->Width() - 1, SourceBitmap->Height() - 1, {}};
    // The sums read each source row before the scan can write it, so a bitmap blurred into
    // itself comes out as if blurred into a separate target.
    if (SourceBitmap->Empty() || !FilterRows::Direct(*this, SourceBitmap)) {
        TargetBitmap->Assign(SourceBitmap);
        if (!SourceBitmap->Empty()) Data.Sums.Prepare(Data.MaxX + 1, Data.MaxY + 1, ARadius);
        return RunPair(TScanPairEvent::Bind<&TEffects::DoBlur>(this), TargetBitmap, SourceBitmap,
                       &Data);
    }
    // TEffects itself: the same work as rows, over the rows and pixels the scan would visit.
    const TLines Lines = FilterRows::Prepare(SourceBitmap, TargetBitmap, FMaskBitmap);
    return TRowLoops::WindowRowsOf(*this, SourceBitmap, TargetBitmap, Lines, ARadius, ASelection,
                                   [&Data](const RowKernels::TWindowRow& Row) {
                                       RowKernels::Active.BlurRow({.Row = Row, .Data = Data});
                                   });
}

void TEffects::DoBlur(const TPixelRef& PixelRef, int32_t& HorzIndex, int32_t& VertIndex,
                      const TLines& Lines, void* Data, bool&) {
    auto& D = *static_cast<TBlurData*>(Data);
    const int32_t X = HorzIndex / PixelSize, Y = VertIndex;
    if (X > D.MaxX || Y > D.MaxY) return; // outside the source: nothing to average
    if (!D.Sums.Ready()) D.Sums.Prepare(D.MaxX + 1, D.MaxY + 1, D.Radius);
    BlurPixel(PixelRef, D.Sums.Row(Lines, Y) + 4 * X, X, Y, D);
}

} // namespace effects
