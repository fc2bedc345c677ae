// What an operation's options mean for the component, shared by the tool's commands and the
// browser page, so that both turn the same options into the same call.
#pragma once

#include <string>

#include "CommandLine.h"
#include "effects/Effects.h"

using namespace effects;

// --increment; 0 for the channels it does not name.
TIncrements Increments(const TArgs& A);

// change-range's bounds and per-channel tests: unnamed channels take the whole range.
struct TChangeRangeBounds {
    TPixel Min{0, 0, 0, 0};
    TPixel Max{255, 255, 255, 255};
    TChangeTypes Types{ctEqual, ctEqual, ctEqual, ctEqual};
};
TChangeRangeBounds ChangeRangeBounds(const TArgs& A);

// Solorize as the tool offers it: the component inverts all four bytes of a pixel, but
// alpha changes only when the selection names it.
bool SolorizeKeepingAlpha(TEffects& E, TBitmap& Bitmap, const TSelection& Selection,
                          uint8_t Factor);

// --angle in radians. Degrees are reduced exactly before the conversion, so that 90, 180,
// 270 and 360 land on the turns instead of on a tiny remainder, and converted in x87
// extended precision wherever long double is wider, so every platform turns alike.
long double AngleRadians(const TArgs& A);
