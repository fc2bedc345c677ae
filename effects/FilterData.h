// Parameter records of the neighbourhood filters.
#pragma once

#include "EffectsTypes.h"

struct TBlurData {
    TSelection Selection;
    TRadius Radius;
    int32_t MaxX; // last source column
    int32_t MaxY; // last source row
};

struct TSharpenData {
    TSelection Selection;
    TRadius Radius;
    uint8_t Difference;
    long double Percent;
    TSharpenType SharpenType;
    int32_t MaxX;
    int32_t MaxY;
};

struct TPixelateData {
    TSelection Selection;
    TPixelateType PixelateType;
    TRowData RowData;
    TIntArray Count;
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
};
