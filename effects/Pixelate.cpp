// Pixelate: every range of the grid takes its own mean. Also the per-range sums that the
// block filters share.
#include <cstdint>

#include "../image/internal/Checked.h"
#include "Effects.h"
#include "internal/Arguments.h"
#include "internal/BlockRows.h"
#include "internal/FilterKernels.h"
#include "internal/FilterRows.h"

namespace effects {

namespace {

// The mean of every range that has pixels, for the selected channels that were gathered.
void FillMeans(TPixelateData& D) {
    D.Values.assign(D.Count.size(), TPixel{0, 0, 0, 0});
    for (size_t I = 0; I < D.Count.size(); ++I) {
        if (D.Count[I] == 0) continue;
        for (int c = chBlue; c <= chAlpha; ++c)
            if (D.Selection[c] && D.RowData[c].size() > I)
                D.Values[I][c] = FilterKernels::RangeMean(D.RowData[c][I], D.Count[I]);
    }
}

} // namespace

bool TEffects::AllocateRowData(TRowData& RowData, int32_t Count, TSelection Selection) {
    if (Count <= 0) return false;
    for (int c = chBlue; c <= chAlpha; ++c)
        if (Selection[c]) RowData[c].assign(static_cast<size_t>(Count), 0);
    return true;
}

void TEffects::ReleaseRowData(TRowData& RowData) {
    for (TIntArray& A : RowData) TIntArray().swap(A);
}

bool TEffects::Pixelate(TBitmap* Bitmap, tagSIZE Size, TChannel Channel) {
    return Pixelate(Bitmap, Only(Channel), Size);
}

bool TEffects::Pixelate(TBitmap* Bitmap, TSelection ASelection, tagSIZE ASize) {
    Require(Bitmap, "Pixelate", "Bitmap");
    if (!CheckSelection(ASelection, {})) return false;
    // The grid and the range arithmetic divide by the cell size.
    if (ASize.cx < 1 || ASize.cy < 1) return false;
    // A range of 2^32 pixels would wrap its count to 0.
    if (!Checked::ProductFits(Bitmap->Width(), Bitmap->Height(), UINT32_MAX)) return false;
    const int32_t RangeCount =
        FilterKernels::RangeCount(Bitmap->Width(), Bitmap->Height(), ASize, FTransparentRange);
    if (RangeCount <= (FTransparentRange ? 0 : 1)) return false;

    TPixelateData Data{ASelection, ptGet, {}, {}, {}};
    return TRowLoops::RangePasses<&TEffects::DoPixelate>(*this, Bitmap, ASize, Data, RangeCount,
                                                         &FillMeans);
}

void TEffects::DoPixelate(const TPixelRef& PixelRef, int32_t&, int32_t&, int32_t RangeIndex,
                          const TRect&, void* Data, bool&) {
    BlockRows::RangeStep(*static_cast<TPixelateData*>(Data), PixelRef, RangeIndex, &FillMeans);
}

} // namespace effects
