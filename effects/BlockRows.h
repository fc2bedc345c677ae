// Row loops for the block filters. Private to the library.
#pragma once

#include <cstdint>

#include "Effects.h"
#include "FilterKernels.h"
#include "RowScan.h"

namespace BlockRows {

// The range number of a range-map pixel, read as the range scan reads it.
inline uint32_t RangeAt(const uint8_t* P) {
    return uint32_t(P[2]) | uint32_t(P[1]) << 8 | uint32_t(P[0]) << 16;
}
constexpr uint32_t NoRange = 0xFFFFFF;

// A range-scan step that ends the scan at its first call. By then the scan has drawn its
// map into RangeBitmap and put map and bitmap in 32 bits, which is all that a row loop
// over the map needs from it.
struct TStopAtFirst {
    void Step(const TPixelRef&, int32_t&, int32_t&, int32_t, const TRect&, void*, bool& Continue) {
        Continue = false;
    }
};

// Calls Run(Pixels, N, I) for every run of N neighbouring pixels of a row of Bitmap that
// the map puts in the same range I of the operation and that Mask (null: none) selects, in
// reading order: the pixels a range scan visits, in its order.
template <class TRun>
void ForEachRun(TBitmap* Bitmap, TBitmap* Map, const TBitmap* Mask, const TPixel& Positive,
                size_t Ranges, TRun&& Run) {
    const int32_t W = Bitmap->Width();
    const uint32_t Marker = RowScan::Word(Positive);
    for (int32_t Y = 0; Y < Bitmap->Height(); ++Y) {
        uint8_t* P = Bitmap->ScanLine(Y);
        const uint8_t* M = Map->ScanLine(Y);
        const uint8_t* MaskLine = Mask ? Mask->ScanLine(Y) : nullptr;
        int32_t X = 0;
        while (X < W) {
            if (MaskLine && !RowScan::Selects(MaskLine, X, Marker)) {
                ++X;
                continue;
            }
            const uint32_t I = RangeAt(M + 4 * X);
            int32_t End = X + 1;
            if (MaskLine)
                while (End < W && RangeAt(M + 4 * End) == I &&
                       RowScan::Selects(MaskLine, End, Marker))
                    ++End;
            else
                while (End < W && RangeAt(M + 4 * End) == I) ++End;
            if (I != NoRange && I < Ranges)
                Run(P + 4 * X, static_cast<uint32_t>(End - X), static_cast<size_t>(I));
            X = End;
        }
    }
}

// The gathering pass over the map, for a TPixelateData or TRoughBlurData.
template <class TData>
void Gather(TBitmap* Bitmap, TBitmap* Map, const TBitmap* Mask, const TPixel& Positive, TData& D) {
    ForEachRun(Bitmap, Map, Mask, Positive, D.Count.size(),
               [&](const uint8_t* P, uint32_t N, size_t I) {
                   uint32_t Sums[4] = {0, 0, 0, 0};
                   for (uint32_t k = 0; k < N; ++k, P += 4)
                       for (int c = 0; c < 4; ++c) Sums[c] += P[c];
                   FilterKernels::GatherRun(D.RowData, D.Count, D.Selection, Sums, N, I);
               });
}

// The writing pass over the map, from the ranges' values already worked out.
template <class TData>
void Put(TBitmap* Bitmap, TBitmap* Map, const TBitmap* Mask, const TPixel& Positive, TData& D) {
    ForEachRun(Bitmap, Map, Mask, Positive, D.Count.size(), [&](uint8_t* P, uint32_t N, size_t I) {
        if (D.Count[I] != 0) FilterKernels::PutRun(P, N, D.Selection, D.RowData, D.Values[I], I);
    });
}

} // namespace BlockRows
