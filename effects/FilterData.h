// Parameter records of the neighbourhood filters.
#pragma once

#include <array>
#include <vector>

#include "EffectsTypes.h"
#include "WindowSums.h"

namespace effects {

struct TBlurData {
    TSelection Selection;
    TRadius Radius;
    int32_t MaxX; // last source column
    int32_t MaxY; // last source row
    // Prepared by the step on its first call when the operation has not done so.
    TWindowSums Sums;
};

struct TSharpenData {
    TSelection Selection;
    TRadius Radius;
    uint8_t Difference;
    long double Percent;
    TSharpenType SharpenType;
    int32_t MaxX;
    int32_t MaxY;
    // Prepared by the step on its first call when the operation has not done so.
    TWindowSums Sums;
    bool Prepared = false;
    // The result for every neighbours' mean M and byte V, at 256 M + V; not made when the
    // contrast push must go through an overridden AdjustContrast (Direct false).
    std::vector<uint8_t> Sharpened;
    bool Direct = false;
    TIncrement Increment = 0; // stContrast
};

struct TPixelateData {
    TSelection Selection;
    TPixelateType PixelateType;
    TRowData RowData;
    TIntArray Count;
    // The value every pixel of a range gets in the writing pass; filled on its first call.
    std::vector<TPixel> Values;
};

struct TRoughBlurData {
    TSelection Selection;
    tagSIZE Size; // the grid in cells
    TRadius Radius;
    bool Fast;
    TPixelateType PixelateType;
    TRowData RowData;
    int32_t RangeCount;
    TIntArray Count;
    // The value every pixel of a range gets in the writing pass; filled on its first call.
    std::vector<TPixel> Values;
};

} // namespace effects
