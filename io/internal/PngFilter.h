// PNG's row filters, chosen row by row as libpng chooses them by default, so that our
// parallel encoder compresses the same bytes libpng would. Private to io/.
#pragma once

#include <cstddef>
#include <cstdint>

#include "image/Graphics.h"

namespace effects::io {

// How a bitmap's rows become PNG samples: 1 (gray from pf8bit), 3 (RGB from pf32bit's
// BGRA) or 4 (RGBA) bytes a pixel.
struct TPngRows {
    const TBitmap& Bitmap;
    int Channels;

    size_t RowBytes() const { return size_t(Bitmap.Width()) * size_t(Channels); }
    // Row y in PNG's sample order, RowBytes() bytes at Out.
    void Pack(int32_t y, uint8_t* Out) const;
};

// The filters libpng tries for a picture of this size (its PNG_FILTER_* bits): all five,
// except those that would only look at bytes outside a one-row or one-column picture.
unsigned PngFilters(int32_t Width, int32_t Height);

// Writes the filter type byte and the filtered row (Bytes + 1 bytes) at Out. Prev is the
// row above in sample order (zeros above the first). The filter among Filters with the
// smallest sum of the filtered bytes taken as signed wins, the earlier one on a tie.
// Scratch holds 4 * Bytes bytes.
void FilterRow(const uint8_t* Row, const uint8_t* Prev, size_t Bytes, size_t Bpp, unsigned Filters,
               uint8_t* Out, uint8_t* Scratch);

} // namespace effects::io
