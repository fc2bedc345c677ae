// The library's own access to the component for its row loops: the preparations the
// scans share and the walks that the operations on TEffects itself take instead of the
// scans. A friend of both classes, so that none of it is declared in the installed
// headers, where a subclass could name it but not use it. Private to the library.
#pragma once

#include <cstdint>

#include "../Effects.h"

namespace effects {

struct TRowLoops {
    // What the pixel scan does before its first step, for it and for the row loops alike:
    // refuses rows too long for its byte offsets, puts Bitmap (not empty) in 32 bits, and
    // chooses, fits and converts the mask in use, which it returns (null: none). Defined in
    // Framework.cpp.
    static TBitmap* PrepareScan(TCustomEffects& E, TBitmap* Bitmap, TBitmap* Mask);
    // The pixel scan as rows, for callers whose steps nobody can override: false for an
    // empty bitmap; otherwise PrepareScan, then Row(Line, MaskLine or null, Width, Y) for
    // every row from the top, and true. Defined in RowScan.h.
    template <class TRow>
    static bool ScanRows(TCustomEffects& E, TBitmap* Bitmap, TBitmap* Mask, TRow&& Row);
    // The same for rows that depend on no other row: in bands on E's threads, Row called
    // concurrently for rows of different bands. Defined in RowScan.h.
    template <class TRow>
    static bool BandRows(TCustomEffects& E, TBitmap* Bitmap, TBitmap* Mask, TRow&& Row);

    // Pixelate and RoughBlur: the per-range arrays, then both passes, through the range
    // scans and Step or, on TEffects itself, as row loops over the pixels the range scans
    // would visit; Values works out every range's value in between. Defined in BlockRows.h.
    template <auto Step, class TData>
    static bool RangePasses(TEffects& E, TBitmap* Bitmap, tagSIZE ASize, TData& Data,
                            int32_t RangeCount, void (*Values)(TData&));
    template <class TData>
    static bool BlockRowsOf(TEffects& E, TBitmap* Bitmap, tagSIZE ASize, TData& Data,
                            void (*Values)(TData&));
    // The point operations on TEffects itself: Step(Selected, P) for every pixel P the
    // pixel scan would visit, compiled once per selection (Selected, a PointRows::TSelected).
    // Defined in PointRows.h.
    template <class TStep>
    static bool SelectedPixels(TEffects& E, TBitmap* Bitmap, const TSelection& ASelection,
                               TStep&& Step);
    // Contrast and Posterize on TEffects itself: every selected channel byte through its table
    // of results, as the pixel scan would visit them. Defined in LevelRows.cpp.
    static bool LevelRows(TEffects& E, TBitmap* Bitmap, const TSelection& ASelection,
                          const TLevels& Levels);
    // Blur and Sharpen on TEffects itself: the source's column sums and the target rows the
    // pair scan would visit; Row(const RowKernels::TWindowRow&) makes each. Defined in
    // BlurRows.h.
    template <class TRow>
    static bool WindowRowsOf(TEffects& E, TBitmap* Source, TBitmap* Target, const TLines& Lines,
                             TRadius Radius, const TSelection& ASelection, TRow&& Row);

    // The shared body of the five turns: size the target (sides swapped or not), build the
    // step's record from that size, paint the background under masking, run Step over the
    // source, or Rows, the same work as a row loop over the pixels that Mask (null: none)
    // selects, where the scan would call nothing but Step, in bands of target rows on E's
    // threads. A bitmap turned into itself is read from a copy. Defined in Turns.cpp.
    static bool Turn(TEffects& E, TBitmap* SourceBitmap, TBitmap* TargetBitmap, PPixel Background,
                     TScanPairEvent Step, bool SwapSides, TTurnData (*MakeData)(tagSIZE TargetSize),
                     void (*Rows)(TBitmap* Source, const TLines& Lines, const TTurnData& Data,
                                  const TBitmap* Mask, uint32_t Positive, int32_t Threads));
    // RotateCustom's target rows From .. To - 1 alone, into Band (made the target's width
    // and To - From rows), on TEffects itself with no mask in effect: the bytes the whole
    // call gives those rows, so that a front end can make a turned picture a band at a time.
    // False, touching nothing, for what the call would not walk for (an angle the copy or
    // the quarter turns serve, a subclass, a mask, rows outside the target). Defined in
    // RotateCustom.cpp.
    static bool RotateCustomRows(TEffects& E, TBitmap* Source, TBitmap* Band, long double Radians,
                                 PPixel Background, int32_t From, int32_t To);
    // What the pair scan does before its first step, for the row loops: false, touching
    // nothing, when either bitmap is empty; otherwise Rows in 32 bits with its row table in
    // Lines, then PrepareScan of Scanned, which leaves the mask in use (null: none) in Mask.
    // Defined in GeometryRows.h.
    static bool PreparePair(TEffects& E, TBitmap* Scanned, TBitmap* Rows, TBitmap*& Mask,
                            TLines& Lines);
};

} // namespace effects
