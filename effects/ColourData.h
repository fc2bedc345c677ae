// Parameter records of the colour operations.
#pragma once

#include "EffectsTypes.h"

namespace effects {

// Per channel, a point step's result for every byte value.
using TLevels = std::array<std::array<uint8_t, 256>, 4>;

struct TFillData {
    TSelection Selection;
    TPixel Pixel;
};

struct TIncreaseData {
    TSelection Selection;
    TSelection IgnoreBorders; // per channel: wrap modulo 256 instead of clamping
    TIncrements Increments;
    // The step's results, worked out by the operation; null: the step computes them.
    const TLevels* Levels = nullptr;
};

struct TContrastData {
    TSelection Selection;
    TIncrements Increments;
};

// Saturation's share of every distance from the mean, indexed by distance + 255.
using TShares = std::array<int16_t, 511>;

struct TSaturationData {
    TSelection Selection;
    uint8_t Factor;
    // Worked out by the operation; null: the step computes the shares.
    const TShares* Shares = nullptr;
};
struct TSolorizeData {
    TSelection Selection;
    uint8_t Factor;
};
struct TPosterizeData {
    TSelection Selection;
    uint8_t Factor; // never 0
    // The step's results, worked out once per call in the caller's rounding mode; null:
    // the step computes them.
    const TLevels* Levels = nullptr;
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

} // namespace effects
