/*
 * Turns parsed options into the values library calls take: per-channel lists become arrays indexed
 * by channel, and an angle becomes radians. A channel that was not named keeps a neutral value, so
 * it needs no special case later. One function also makes its call itself, saving the alpha bytes
 * before it and putting them back after.
 */
#include "OperationArguments.h"

#include <cmath>
#include <vector>

#include "Values.h"
#include "effects/internal/GeometryKernels.h"

TIncrements Increments(const TArgs& A) {
    const TPerChannel<int64_t> V = A.PerChannelInt("increment");
    TIncrements R{};
    for (int c = 0; c < 4; ++c) R[c] = V.Named[c] ? static_cast<TIncrement>(V.Values[c]) : 0;
    return R;
}

TChangeRangeBounds ChangeRangeBounds(const TArgs& A) {
    const auto Mins = A.PerChannelInt("min");
    const auto Maxs = A.PerChannelInt("max");
    const auto Types = A.PerChannelChoice("change-types");
    TChangeRangeBounds B;
    for (int c = 0; c < 4; ++c) {
        if (Mins.Named[c]) B.Min[c] = static_cast<uint8_t>(Mins.Values[c]);
        if (Maxs.Named[c]) B.Max[c] = static_cast<uint8_t>(Maxs.Values[c]);
        if (Types.Named[c]) B.Types[c] = static_cast<TChangeType>(Types.Values[c]);
    }
    return B;
}

bool SolorizeKeepingAlpha(TEffects& E, TBitmap& Bitmap, const TSelection& Selection,
                          uint8_t Factor) {
    if (Selection[chAlpha]) return E.Solorize(&Bitmap, Selection, Factor);
    // Alpha is byte 3 of each 4-byte pixel. Both loops go through rows and then columns in the
    // same order, so the running index i is enough to match each saved byte to its pixel.
    std::vector<uint8_t> Alpha;
    Alpha.reserve(static_cast<size_t>(Bitmap.Width()) * static_cast<size_t>(Bitmap.Height()));
    for (int32_t y = 0; y < Bitmap.Height(); ++y) {
        const uint8_t* Row = Bitmap.ScanLine(y);
        for (int32_t x = 0; x < Bitmap.Width(); ++x) Alpha.push_back(Row[4 * x + 3]);
    }
    if (!E.Solorize(&Bitmap, Selection, Factor)) return false;
    size_t i = 0;
    for (int32_t y = 0; y < Bitmap.Height(); ++y) {
        uint8_t* Row = Bitmap.ScanLine(y);
        for (int32_t x = 0; x < Bitmap.Width(); ++x) Row[4 * x + 3] = Alpha[i++];
    }
    return true;
}

long double AngleRadians(const TArgs& A) {
    const long double Angle = A.Real("angle");
    if (A.Flag("radians")) return Angle;
    using GeometryKernels::Extended;
    const long double PerDegree =
        Extended(Extended(3.141592653589793238462643383279502884L) / 180.0L);
    // fmod keeps the sign of the angle: 450 becomes 90 and -450 becomes -90.
    return Extended(std::fmod(Angle, 360.0L) * PerDegree);
}
