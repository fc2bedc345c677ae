// Row loops for the window filters. Private to the library.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "Effects.h"
#include "ExactType.h"
#include "FilterKernels.h"

namespace FilterRows {

// For TEffects itself, with no mask in force, the pair scan would call the filter's step,
// as written, once for every target pixel in reading order. A row loop calling the same
// per-pixel code then gives the same bytes without the calls; for a descendant, which may
// override the step or the scans, or with a mask, the scan runs. Rows too long for the
// scan's byte offsets go to the scan too, which refuses them.
inline bool Direct(const TEffects& Effects, const TBitmap* Source, bool MaskInForce) {
    return IsExactly<TEffects>(Effects) && !MaskInForce &&
           int64_t(Source->Width()) * PixelSize <= INT32_MAX;
}

// What the operation and the pair scan do before the first step: the source in 32 bits
// and its rows collected, the target a 32-bit copy of the source. The row loop writes
// every byte of the target, so a target that already has the source's size in 32 bits
// keeps its storage instead of taking a copy that would be overwritten.
inline TLines Prepare(TBitmap* Source, TBitmap* Target) {
    Source->PixelFormat(pf32bit);
    TLines Lines(static_cast<size_t>(Source->Height()));
    for (int32_t i = 0; i < Source->Height(); ++i)
        Lines[static_cast<size_t>(i)] = Source->ScanLine(i);
    if (Target->Width() != Source->Width() || Target->Height() != Source->Height() ||
        Target->PixelFormat() != pf32bit)
        Target->Assign(Source);
    return Lines;
}

// FF for the selected channels, 0 for the others: results are blended in without jumps.
inline std::array<uint8_t, 4> SelectionMask(const TSelection& Selection) {
    std::array<uint8_t, 4> Mask{};
    for (int c = chBlue; c <= chAlpha; ++c) Mask[c] = Selection[c] ? 0xFF : 0;
    return Mask;
}

// The division of every window sum of a row, by column: the window's pixel count minus
// Less (1 leaves the centre out). Rows of the same window height share one set.
class TRowDivisions {
public:
    TRowDivisions(int32_t Width, int32_t Radius) : FWidth(Width), FRadius(Radius) {}

    const FilterKernels::TDivision* Row(int32_t Y, int32_t MaxY, int32_t Less) {
        const int32_t Rows =
            FilterKernels::WindowHigh(Y, FRadius, MaxY) - FilterKernels::WindowLow(Y, FRadius) + 1;
        if (Rows != FRows) {
            FRows = Rows;
            FDivisions.clear();
            for (int32_t X = 0; X < FWidth; ++X) {
                const int32_t Columns = FilterKernels::WindowHigh(X, FRadius, FWidth - 1) -
                                        FilterKernels::WindowLow(X, FRadius) + 1;
                FDivisions.emplace_back(Columns * Rows - Less);
            }
        }
        return FDivisions.data();
    }

private:
    int32_t FWidth, FRadius, FRows = -1;
    std::vector<FilterKernels::TDivision> FDivisions;
};

} // namespace FilterRows
