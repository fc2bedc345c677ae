// Parameter records of the colour operations.
#pragma once

#include "EffectsTypes.h"

struct TFillData {
    TSelection Selection;
    TPixel Pixel;
};

struct TIncreaseData {
    TSelection Selection;
    TSelection IgnoreBorders; // per channel: wrap modulo 256 instead of clamping
    TIncrements Increments;
};

struct TContrastData {
    TSelection Selection;
    TIncrements Increments;
};

struct TSaturationData {
    TSelection Selection;
    uint8_t Factor;
};
struct TSolorizeData {
    TSelection Selection;
    uint8_t Factor;
};
struct TPosterizeData {
    TSelection Selection;
    uint8_t Factor; // never 0
};

struct TNoiseData {
    TSelection Selection;
    uint8_t Factor;
};

struct TChangeData {
    TChannel Channel;
    uint8_t Min;
    uint8_t Max;
    TPixel Pixel;
    TChangeType ChangeType;
};

struct TChangeRangeData {
    TPixel Min;
    TPixel Max;
    TPixel Pixel;
    TChangeTypes ChangeTypes;
    TChangeType ChangeType;
    bool Alpha;
};
