// What the row loops of the geometric and channel operations share. Private to the
// library.
#pragma once

#include <cstdint>

#include "../Effects.h"
#include "ExactType.h"
#include "RowScan.h"

namespace effects {

namespace GeometryRows {

// For TEffects itself the scans would call nothing but the operation's own step, once for
// every pixel that the mask in use selects, in reading order. A row loop calling the same
// per-pixel code over the same pixels then gives the same bytes without the calls; a
// descendant, which may override the steps, the scans or the mask fitting, goes through
// the scans.
inline bool Direct(const TEffects& Effects) {
    return IsExactly<TEffects>(Effects);
}

// The mask row of row Y, or null without a mask.
inline const uint8_t* MaskRow(const TBitmap* Mask, int32_t Y) {
    return Mask ? Mask->ScanLine(Y) : nullptr;
}

} // namespace GeometryRows

inline bool TRowLoops::PreparePair(TEffects& E, TBitmap* Scanned, TBitmap* Rows, TBitmap*& Mask,
                                   TLines& Lines) {
    if (Scanned->Empty() || Rows->Empty()) return false;
    // The second bitmap first, as the pair scan does: should the scanned one or the mask
    // be the same bitmap, they then find it already in 32 bits.
    Rows->PixelFormat(pf32bit);
    Lines.resize(static_cast<size_t>(Rows->Height()));
    for (int32_t i = 0; i < Rows->Height(); ++i) Lines[static_cast<size_t>(i)] = Rows->ScanLine(i);
    Mask = PrepareScan(E, Scanned, Mask);
    return true;
}

} // namespace effects
