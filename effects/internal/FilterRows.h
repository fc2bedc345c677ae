// Row loops for the window filters. Private to the library.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <typeinfo>
#include <vector>

#include "../../image/internal/Checked.h"
#include "../Effects.h"
#include "ExactType.h"
#include "FilterKernels.h"
#include "Processor.h"

namespace effects {

namespace FilterRows {

// For TEffects itself the pair scan would call the filter's step, as written, once for
// every target pixel that the mask selects, in reading order. A row loop calling the same
// per-pixel code then gives the same bytes without the calls; for a descendant, which may
// override the step or the scans, the scan runs. Rows too long for the scan's byte offsets
// go to the scan too, which refuses them.
inline bool Direct(const TEffects& Effects, const TBitmap* Source) {
    return IsExactly<TEffects>(Effects) &&
           Checked::ProductFits(Source->Width(), PixelSize, INT32_MAX);
}

// What the operation and the pair scan do to the bitmaps before the pixel scan prepares
// the target, in their order: the target a copy of the source, then the source in 32 bits
// and its rows collected. The row loop writes every byte of the target, so the copy is
// left out where nothing could tell: a plain TBitmap (no Assign of its own) of the
// source's size, already in 32 bits, without a colour table, not the mask bitmap (which
// the scan reads), from a source that has no colour table once in 32 bits (Assign would
// copy it; the conversion drops the table of any other format).
inline TLines Prepare(TBitmap* Source, TBitmap* Target, const TBitmap* MaskBitmap) {
    const bool Unseen = typeid(*Target) == typeid(TBitmap) && Target->Width() == Source->Width() &&
                        Target->Height() == Source->Height() && Target->PixelFormat() == pf32bit &&
                        !Target->Palette() && Target != MaskBitmap &&
                        (Source->PixelFormat() != pf32bit || !Source->Palette());
    if (!Unseen) Target->Assign(Source);
    Source->PixelFormat(pf32bit);
    TLines Lines(static_cast<size_t>(Source->Height()));
    for (int32_t i = 0; i < Source->Height(); ++i)
        Lines[static_cast<size_t>(i)] = Source->ScanLine(i);
    return Lines;
}

// FF bytes for the selected channels, as one pixel word.
inline uint32_t SelectionWord(const TSelection& Selection) {
    uint8_t Bytes[4];
    for (int c = chBlue; c <= chAlpha; ++c) Bytes[c] = Selection[c] ? 0xFF : 0;
    uint32_t W;
    std::memcpy(&W, Bytes, 4);
    return W;
}

// The first and the end of the columns whose window is 2 Radius + 1 wide; the columns
// outside them have narrower windows. Empty (From >= To) when there are none.
struct TInner {
    int32_t From, To;
};
inline TInner Inner(int32_t Width, int32_t Radius) {
    return {Radius, Width - Radius};
}

// Number of rows in the window of row Y.
inline int32_t WindowRows(int32_t Y, int32_t Radius, int32_t MaxY) {
    return FilterKernels::WindowHigh(Y, Radius, MaxY) - FilterKernels::WindowLow(Y, Radius) + 1;
}
inline int32_t WindowColumns(int32_t X, int32_t Radius, int32_t MaxX) {
    return FilterKernels::WindowHigh(X, Radius, MaxX) - FilterKernels::WindowLow(X, Radius) + 1;
}

// The target row from the row of results: the selected channels of the pixels that the
// mask selects (every pixel without a mask row) take the result, all other bytes the
// source's original value. Original may be the target row itself.
EFFECTS_ROW_PART void Merge(uint8_t* Target, const uint8_t* Results, const uint8_t* Original,
                            const uint8_t* MaskLine, int32_t Width, uint32_t Selection,
                            uint32_t Positive) {
    const auto Blend = [](uint32_t R, uint32_t O, uint32_t Keep) {
        return (R & Keep) | (O & ~Keep);
    };
    const auto Load = [](const uint8_t* P, size_t i) {
        uint32_t V;
        std::memcpy(&V, P + i, 4);
        return V;
    };
    if (!MaskLine) {
        for (size_t i = 0, e = 4 * static_cast<size_t>(Width); i < e; i += 4) {
            const uint32_t V = Blend(Load(Results, i), Load(Original, i), Selection);
            std::memcpy(Target + i, &V, 4);
        }
        return;
    }
    for (size_t i = 0, e = 4 * static_cast<size_t>(Width); i < e; i += 4) {
        const uint32_t Keep = Selection & (Load(MaskLine, i) == Positive ? 0xFFFFFFFFu : 0u);
        const uint32_t V = Blend(Load(Results, i), Load(Original, i), Keep);
        std::memcpy(Target + i, &V, 4);
    }
}

} // namespace FilterRows

} // namespace effects
