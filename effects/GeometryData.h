// Parameter records of the geometric operations.
#pragma once

#include <array>
#include <cstddef>

#include "EffectsTypes.h"

namespace effects {

struct TTurnData {
    int32_t MaxX = 0;
    int32_t MaxY = 0;
};

struct TRotateCustomData {
    uint8_t Quadrant;
    long double Angle;
    tagSIZE SourceSize;
    TPoint SourceCenter;
    TPoint TargetCenter;
};

struct TInsertData {
    int32_t X; // byte offset of the first written column
    int32_t Y; // first written row
    bool Transparent;
};

// The Data of Separate and Assemble. It starts with the copy of the caller's array, so a
// step may read it as a TGrayBitmaps; the row tables after it spare the steps a checked
// row lookup per pixel and channel.
struct TChannelData {
    TGrayBitmaps GrayBitmaps{};
    std::array<uint8_t*, 4> Bits{};  // row 0 of each given gray bitmap
    std::array<size_t, 4> Strides{}; // bytes between its rows
    // A gray bitmap is also the mask, which the scan converts after the tables are taken:
    // its rows are then looked up at each pixel.
    bool Live = false;
};

} // namespace effects
