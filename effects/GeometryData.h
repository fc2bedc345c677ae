// Parameter records of the geometric operations.
#pragma once

#include "EffectsTypes.h"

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
