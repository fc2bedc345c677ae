// PNG's row filters, chosen row by row as libpng chooses them by default, so that our
// parallel encoder compresses the same bytes libpng would. Private to io/.
#pragma once

#include <cstddef>
#include <cstdint>

#include "image/Graphics.h"

namespace effects::io {

// How rows become PNG samples: 1 (gray from pf8bit), 3 (RGB from pf32bit's BGRA) or 4
// (RGBA) bytes a pixel. The rows are a bitmap's, or some of a picture's rows held in memory.
struct TPngRows {
    TPngRows(const TBitmap& Bitmap, int AChannels)
        : Base(Bitmap.ScanLine(0)), Pitch(Bitmap.Stride()), First(0), Wrap(0),
          Width(Bitmap.Width()), Height(Bitmap.Height()), Channels(AChannels) {}
    // Rows of a Width x AHeight picture, row y (from AFirst on) at ABase + (y - AFirst) * APitch;
    // with AWrap, a ring of AWrap rows: at ABase + (y - AFirst) % AWrap * APitch.
    TPngRows(const uint8_t* ABase, size_t APitch, int32_t AFirst, int32_t AWidth, int32_t AHeight,
             int AChannels, int32_t AWrap = 0)
        : Base(ABase), Pitch(APitch), First(AFirst), Wrap(AWrap), Width(AWidth), Height(AHeight),
          Channels(AChannels) {}

    const uint8_t* Base;
    size_t Pitch;
    int32_t First;
    int32_t Wrap;
    int32_t Width, Height; // the whole picture's
    int Channels;

    size_t RowBytes() const { return size_t(Width) * size_t(Channels); }
    const uint8_t* Row(int32_t y) const {
        return Base + size_t(Wrap ? (y - First) % Wrap : y - First) * Pitch;
    }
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
