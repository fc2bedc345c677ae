// What the row loops of the geometric and channel operations share. Private to the
// library.
#pragma once

#include <cstdint>

#include "Effects.h"
#include "ExactType.h"

namespace GeometryRows {

// For TEffects itself, with no mask in force, the scans would call nothing but the
// operation's own step, once for every pixel in reading order. A row loop calling the
// same per-pixel code then gives the same bytes without the calls; a descendant, which may
// override the steps or the scans, and a masked call go through the scans. Rows too long
// for the scans' byte offsets go to the scans too, which refuse them.
inline bool Direct(const TEffects& Effects, const TBitmap* Scanned, bool MaskInForce) {
    return IsExactly<TEffects>(Effects) && !MaskInForce &&
           int64_t(Scanned->Width()) * PixelSize <= INT32_MAX;
}

// What the pair scan does before its first call: the second bitmap in 32 bits with its
// rows collected, then the scanned one in 32 bits.
inline TLines Prepare(TBitmap* Scanned, TBitmap* Rows) {
    Rows->PixelFormat(pf32bit);
    TLines Lines(static_cast<size_t>(Rows->Height()));
    for (int32_t i = 0; i < Rows->Height(); ++i) Lines[static_cast<size_t>(i)] = Rows->ScanLine(i);
    Scanned->PixelFormat(pf32bit);
    return Lines;
}

} // namespace GeometryRows
