// Pixelate: every range of the grid takes its own mean. Also the per-range sums that the
// block filters share.
#include <cstdint>

#include "BlockRows.h"
#include "Effects.h"
#include "FilterKernels.h"
#include "FilterRows.h"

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
    if (!CheckSelection(ASelection, {})) return false;
    // The grid and the range arithmetic divide by the cell size.
    if (ASize.cx < 1 || ASize.cy < 1) return false;
    // A range of 2^32 pixels would wrap its count to 0.
    if (int64_t(Bitmap->Width()) * Bitmap->Height() >= (int64_t(1) << 32)) return false;
    const int32_t RangeCount =
        FilterKernels::RangeCount(Bitmap->Width(), Bitmap->Height(), ASize, FTransparentRange);
    if (RangeCount <= (FTransparentRange ? 0 : 1)) return false;

    TPixelateData Data{ASelection, ptGet, {}, {}, {}};
    struct TRelease {
        TEffects* Effects;
        TPixelateData& Data;
        ~TRelease() {
            Effects->ReleaseRowData(Data.RowData);
            TIntArray().swap(Data.Count);
            std::vector<TPixel>().swap(Data.Values);
        }
    } Release{this, Data};
    AllocateRowData(Data.RowData, RangeCount, ASelection);
    Data.Count.assign(static_cast<size_t>(RangeCount), 0);

    // TEffects itself: the range scans would call the step, as written, for every ranged
    // pixel the mask selects, in reading order.
    if (FilterRows::Direct(*this, Bitmap)) return BlockRowsOf(Bitmap, ASize, Data, &FillMeans);
    const TScanRangeEvent Step = TScanRangeEvent::Bind<&TEffects::DoPixelate>(this);
    if (!RunRange(Step, Bitmap, ASize, &Data, nullptr)) return false;
    // Refused before anything is written rather than written wrong.
    if (!FilterKernels::SumsExact(Data.Count)) return false;
    Data.PixelateType = ptSet;
    return RunRange(Step, Bitmap, ASize, &Data, FRangeBitmap);
}

void TEffects::DoPixelate(const TPixelRef& PixelRef, int32_t&, int32_t&, int32_t RangeIndex,
                          const TRect&, void* Data, bool&) {
    auto& D = *static_cast<TPixelateData*>(Data);
    const auto I = static_cast<size_t>(static_cast<uint32_t>(RangeIndex));
    if (I >= D.Count.size()) return; // not a range of this grid
    if (D.PixelateType == ptGet) {
        if (!D.Values.empty()) D.Values.clear(); // the sums change: the means must follow
        FilterKernels::Gather(D.RowData, D.Count, D.Selection, PixelRef, I);
    } else if (D.PixelateType == ptSet) {
        if (D.Count[I] == 0) return;
        // Every pixel of a range gets the same value: work the means out once.
        if (D.Values.empty()) FillMeans(D);
        FilterKernels::Put(PixelRef, D.Selection, D.RowData, D.Values[I], I);
    }
}
