// The pixel scan as whole rows, for operations on an object whose steps nobody can have
// overridden. Private to the library.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "../Effects.h"
#include "RowLoops.h"
#include "ThreadPool.h"

namespace effects {

namespace RowScan {

// A marker pixel as one word, its bytes in memory order.
inline uint32_t Word(const TPixel& Pixel) {
    uint32_t W;
    std::memcpy(&W, Pixel.data(), 4);
    return W;
}

// The scan's mask test for column X of a mask row: all four bytes equal the marker.
inline bool Selects(const uint8_t* MaskLine, int32_t X, uint32_t Positive) {
    uint32_t M;
    std::memcpy(&M, MaskLine + 4 * static_cast<size_t>(X), 4);
    return M == Positive;
}

// Calls Pixel(P) for every pixel of a row that the scan would visit, left to right: every
// pixel without a mask row, else those whose mask pixel is the marker.
template <class TPixelStep>
inline void EachPixel(uint8_t* Line, const uint8_t* MaskLine, int32_t Width,
                      const TPixel& PositivePixel, TPixelStep&& Pixel) {
    if (!MaskLine) {
        for (int32_t X = 0; X < Width; ++X) Pixel(Line + 4 * static_cast<size_t>(X));
    } else {
        const uint32_t Positive = Word(PositivePixel);
        for (int32_t X = 0; X < Width; ++X)
            if (Selects(MaskLine, X, Positive)) Pixel(Line + 4 * static_cast<size_t>(X));
    }
}

} // namespace RowScan

template <class TRow>
bool TRowLoops::ScanRows(TCustomEffects& E, TBitmap* Bitmap, TBitmap* Mask, TRow&& Row) {
    if (Bitmap->Empty()) return false;
    Mask = PrepareScan(E, Bitmap, Mask);
    const int32_t Width = Bitmap->Width();
    for (int32_t Y = 0; Y < Bitmap->Height(); ++Y)
        Row(Bitmap->ScanLine(Y), Mask ? static_cast<const uint8_t*>(Mask->ScanLine(Y)) : nullptr,
            Width, Y);
    return true;
}

template <class TRow>
bool TRowLoops::BandRows(TCustomEffects& E, TBitmap* Bitmap, TBitmap* Mask, TRow&& Row) {
    if (Bitmap->Empty()) return false;
    Mask = PrepareScan(E, Bitmap, Mask);
    const int32_t Width = Bitmap->Width();
    ThreadPool::Bands(E.FThreads, Bitmap->Height(), 1, Width, [&](int32_t From, int32_t To) {
        // A copy of its own on this stack: the original is reached through the pool's job,
        // so whatever it holds would be read again after every byte a row writes (a byte
        // store may alias anything), where a local copy stays in registers.
        std::decay_t<TRow> Local = Row;
        for (int32_t Y = From; Y < To; ++Y)
            Local(Bitmap->ScanLine(Y),
                  Mask ? static_cast<const uint8_t*>(Mask->ScanLine(Y)) : nullptr, Width, Y);
    });
    return true;
}

} // namespace effects
