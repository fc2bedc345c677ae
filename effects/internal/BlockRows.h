// Row loops for the block filters. Private to the library.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "../Effects.h"
#include "FilterKernels.h"
#include "FilterRows.h"
#include "RowKernels.h"
#include "RowScan.h"
#include "StreamingRows.h"
#include "ThreadPool.h"

namespace effects {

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
// reading order: the pixels a range scan visits, in its order; the rows From .. To - 1
// (To < 0: to the last).
template <class TRun>
void ForEachRun(TBitmap* Bitmap, TBitmap* Map, const TBitmap* Mask, const TPixel& Positive,
                size_t Ranges, TRun&& Run, int32_t From = 0, int32_t To = -1) {
    const int32_t W = Bitmap->Width();
    const uint32_t Marker = RowScan::Word(Positive);
    if (To < 0) To = Bitmap->Height();
    for (int32_t Y = From; Y < To; ++Y) {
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

// The grid of rectangular cells as the range scan numbers it: cell (i, j) of Columns per
// row is range First + j Columns + i.
struct TGrid {
    int32_t cx, cy, Columns, First;
    uint32_t Last; // the last cell's number
};

// Rectangles tile the map without overlap, so where no number wraps or is white (the
// number FFFFFF) each pixel's range follows from its position: no map needs reading. The
// map itself is still left behind, for callers to read, unless the bitmap or the mask is
// the map itself.
inline bool Tiled(const TCustomEffects& E, const TBitmap* Bitmap, tagSIZE Size, TGrid& Grid) {
    if (E.RangeType() != rtRect || Bitmap == E.RangeBitmap() || E.MaskBitmap() == E.RangeBitmap())
        return false;
    const int64_t Columns = FilterKernels::CellsAlong(Bitmap->Width(), Size.cx);
    const int64_t Cells = Columns * FilterKernels::CellsAlong(Bitmap->Height(), Size.cy);
    const int32_t First = E.TransparentRange() ? 0 : 1;
    if (First + Cells > int64_t(NoRange)) return false;
    Grid = {Size.cx, Size.cy, static_cast<int32_t>(Columns), First,
            static_cast<uint32_t>(First + Cells - 1)};
    return true;
}

// The map that the range scan draws and converts for the grid: pf32bit, the bitmap's size,
// no colour table, each pixel its range number as a colour (blue, green, red bytes) and an
// alpha byte of 0; brush and pen in the last cell's colour, as the drawing leaves them.
inline void WriteMap(TBitmap* Map, int32_t W, int32_t H, const TGrid& G, int32_t Threads) {
    if (Map->PixelFormat() != pf32bit) Map->PixelFormat(pf32bit);
    if (Map->Width() != W || Map->Height() != H) Map->SetSize(W, H);
    if (Map->Palette()) Map->Palette(nullptr);
    const auto Word = [](uint32_t Number) {
        const uint8_t Bytes[4] = {static_cast<uint8_t>(Number >> 16),
                                  static_cast<uint8_t>(Number >> 8), static_cast<uint8_t>(Number),
                                  0};
        uint32_t V;
        std::memcpy(&V, Bytes, 4);
        return V;
    };
    // The rows of one band of cells are alike: each band's row is made once and copied,
    // past the caches for a large map, which nothing reads while the filter runs. On
    // several threads, bands of whole rows of cells.
    const size_t RowBytes = 4 * static_cast<size_t>(W);
    const bool Stream = StreamingRows::Worthwhile(RowBytes * static_cast<size_t>(H));
    ThreadPool::Bands(Threads, H, G.cy, W, [&](int32_t From, int32_t To) {
        std::vector<uint8_t> Band(RowBytes);
        for (int32_t Y = From; Y < To; ++Y) {
            if (Y % G.cy == 0) {
                const uint32_t Base = static_cast<uint32_t>(G.First + (Y / G.cy) * G.Columns);
                for (int32_t X0 = 0, i = 0; X0 < W; X0 += G.cx, ++i) {
                    const uint32_t V = Word(Base + static_cast<uint32_t>(i));
                    const int32_t X1 =
                        static_cast<int32_t>(std::min<int64_t>(int64_t(X0) + G.cx, W));
                    for (int32_t X = X0; X < X1; ++X)
                        std::memcpy(Band.data() + 4 * static_cast<size_t>(X), &V, 4);
                }
            }
            uint8_t* Row = Map->ScanLine(Y);
            if (Stream)
                StreamingRows::CopyRow(Row, Band.data(), static_cast<size_t>(W));
            else
                std::memcpy(Row, Band.data(), RowBytes);
        }
        if (Stream) StreamingRows::Finish();
    });
    TCanvas* Canvas = Map->Canvas();
    const TColor Last = static_cast<TColor>(G.Last);
    Canvas->Brush()->Color(Last);
    Canvas->Pen()->Color(Last);
}

// ForEachRun for the grid, without the map, over the rows From .. To - 1.
template <class TRun>
void ForEachCellRun(TBitmap* Bitmap, const TBitmap* Mask, const TPixel& Positive, const TGrid& G,
                    TRun&& Run, int32_t From, int32_t To) {
    const int32_t W = Bitmap->Width();
    const uint32_t Marker = RowScan::Word(Positive);
    for (int32_t Y = From; Y < To; ++Y) {
        uint8_t* P = Bitmap->ScanLine(Y);
        const uint8_t* MaskLine = Mask ? Mask->ScanLine(Y) : nullptr;
        const auto Base = static_cast<size_t>(G.First + (Y / G.cy) * G.Columns);
        for (int32_t X0 = 0, i = 0; X0 < W; X0 += G.cx, ++i) {
            const size_t I = Base + static_cast<size_t>(i);
            const int32_t X1 = static_cast<int32_t>(std::min<int64_t>(int64_t(X0) + G.cx, W));
            if (!MaskLine) {
                Run(P + 4 * static_cast<size_t>(X0), static_cast<uint32_t>(X1 - X0), I);
                continue;
            }
            for (int32_t X = X0; X < X1;) {
                if (!RowScan::Selects(MaskLine, X, Marker)) {
                    ++X;
                    continue;
                }
                int32_t End = X + 1;
                while (End < X1 && RowScan::Selects(MaskLine, End, Marker)) ++End;
                Run(P + 4 * static_cast<size_t>(X), static_cast<uint32_t>(End - X), I);
                X = End;
            }
        }
    }
}

// The gathering pass over runs from ForEach, for a TPixelateData or TRoughBlurData.
template <class TData, class TForEach> void Gather(TData& D, TForEach&& ForEach) {
    ForEach([&](const uint8_t* P, uint32_t N, size_t I) {
        uint32_t Sums[4] = {0, 0, 0, 0};
        RowKernels::Active.AddSums(P, N, Sums);
        FilterKernels::GatherRun(D.RowData, D.Count, D.Selection, Sums, N, I);
    });
}

// The writing pass over runs from ForEach, from the ranges' values already worked out.
template <class TData, class TForEach> void Put(TData& D, TForEach&& ForEach) {
    ForEach([&](uint8_t* P, uint32_t N, size_t I) {
        if (D.Count[I] != 0) FilterKernels::PutRun(P, N, D.Selection, D.RowData, D.Values[I], I);
    });
}

// Both passes over the map that the range scan has drawn.
template <class TData>
void Gather(TBitmap* Bitmap, TBitmap* Map, const TBitmap* Mask, const TPixel& Positive, TData& D) {
    Gather(D, [&](auto&& Run) { ForEachRun(Bitmap, Map, Mask, Positive, D.Count.size(), Run); });
}
// The writing pass reads the ranges' values and writes each pixel alone: bands of any rows.
template <class TData>
void Put(int32_t Threads, TBitmap* Bitmap, TBitmap* Map, const TBitmap* Mask,
         const TPixel& Positive, TData& D) {
    ThreadPool::Bands(Threads, Bitmap->Height(), 1, Bitmap->Width(), [&](int32_t From, int32_t To) {
        Put(D, [&](auto&& Run) {
            ForEachRun(Bitmap, Map, Mask, Positive, D.Count.size(), Run, From, To);
        });
    });
}

} // namespace BlockRows

template <class TData>
bool TRowLoops::BlockRowsOf(TEffects& E, TBitmap* Bitmap, tagSIZE ASize, TData& Data,
                            void (*Values)(TData&)) {
    BlockRows::TGrid Grid;
    if (BlockRows::Tiled(E, Bitmap, ASize, Grid)) {
        // What the first range scan leaves before its first step: the map, then the
        // bitmap and the mask prepared. Each pass prepares the scan, as each range scan
        // would (nothing changes the second time).
        // Both passes run on bands of whole rows of cells: a cell's sums come from its own
        // band alone, in the same order, and no two bands touch the same cell.
        BlockRows::WriteMap(E.FRangeBitmap, Bitmap->Width(), Bitmap->Height(), Grid, E.FThreads);
        const auto Cells = [&](TBitmap* Mask, int32_t From, int32_t To) {
            return [&E, Bitmap, Mask, &Grid, From, To](auto&& Run) {
                BlockRows::ForEachCellRun(Bitmap, Mask, E.FPositivePixel, Grid, Run, From, To);
            };
        };
        const ThreadPool::TBands Bands =
            ThreadPool::Split(E.FThreads, Bitmap->Height(), Grid.cy, Bitmap->Width());
        TBitmap* Mask = PrepareScan(E, Bitmap, nullptr);
        ThreadPool::Run(Bands, [&](int32_t From, int32_t To) {
            BlockRows::Gather(Data, Cells(Mask, From, To));
        });
        if (!FilterKernels::SumsExact(Data.Count)) return false;
        Data.PixelateType = ptSet;
        Values(Data);
        Mask = PrepareScan(E, Bitmap, nullptr);
        ThreadPool::Run(
            Bands, [&](int32_t From, int32_t To) { BlockRows::Put(Data, Cells(Mask, From, To)); });
        return true;
    }
    // The scan draws the map and prepares bitmap and mask; row loops over the map then
    // give the same bytes without a call per pixel.
    BlockRows::TStopAtFirst Stop;
    if (!E.RunRange(TScanRangeEvent::Bind<&BlockRows::TStopAtFirst::Step>(&Stop), Bitmap, ASize,
                    nullptr, nullptr))
        return false;
    BlockRows::Gather(Bitmap, E.FRangeBitmap, PrepareScan(E, Bitmap, nullptr), E.FPositivePixel,
                      Data);
    if (!FilterKernels::SumsExact(Data.Count)) return false;
    Data.PixelateType = ptSet;
    Values(Data);
    BlockRows::Put(E.FThreads, Bitmap, E.FRangeBitmap, PrepareScan(E, Bitmap, nullptr),
                   E.FPositivePixel, Data);
    return true;
}

template <auto Step, class TData>
bool TRowLoops::RangePasses(TEffects& E, TBitmap* Bitmap, tagSIZE ASize, TData& Data,
                            int32_t RangeCount, void (*Values)(TData&)) {
    struct TRelease {
        TEffects* Effects;
        TData& Data;
        ~TRelease() {
            Effects->ReleaseRowData(Data.RowData);
            TIntArray().swap(Data.Count);
            std::vector<TPixel>().swap(Data.Values);
        }
    } Release{&E, Data};
    E.AllocateRowData(Data.RowData, RangeCount, Data.Selection);
    Data.Count.assign(static_cast<size_t>(RangeCount), 0);

    // TEffects itself: the range scans would call the step, as written, for every ranged
    // pixel the mask selects, in reading order.
    if (FilterRows::Direct(E, Bitmap)) return BlockRowsOf(E, Bitmap, ASize, Data, Values);
    const TScanRangeEvent Event = TScanRangeEvent::Bind<Step>(&E);
    if (!E.RunRange(Event, Bitmap, ASize, &Data, nullptr)) return false;
    // Refused before anything is written rather than written wrong.
    if (!FilterKernels::SumsExact(Data.Count)) return false;
    Data.PixelateType = ptSet;
    return E.RunRange(Event, Bitmap, ASize, &Data, E.FRangeBitmap);
}

namespace BlockRows {

// The step of both passes for range I: gather its pixel, or put its value, which Values
// works out for every range once the sums are complete.
template <class TData>
void RangeStep(TData& D, const TPixelRef& PixelRef, int32_t RangeIndex, void (*Values)(TData&)) {
    const auto I = static_cast<size_t>(static_cast<uint32_t>(RangeIndex));
    if (I >= D.Count.size()) return; // not a range of this grid
    if (D.PixelateType == ptGet) {
        if (!D.Values.empty()) D.Values.clear(); // the sums change: the values must follow
        FilterKernels::Gather(D.RowData, D.Count, D.Selection, PixelRef, I);
    } else if (D.PixelateType == ptSet) {
        if (D.Count[I] == 0) return;
        if (D.Values.empty()) Values(D);
        FilterKernels::Put(PixelRef, D.Selection, D.RowData, D.Values[I], I);
    }
}

} // namespace BlockRows

} // namespace effects
