// Bitmaps and parameter values made out of fuzz input, shared by the fuzz targets.
#pragma once

#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "image/Graphics.h"
#include "image/internal/PixelCodec.h"

using namespace effects;

namespace fuzzbitmaps {

// Every format a bitmap can be stored in; pfCustom cannot.
constexpr TPixelFormat StorableFormats[] = {pfDevice, pf1bit,  pf4bit,  pf8bit,
                                            pf15bit,  pf16bit, pf24bit, pf32bit};

inline TPixelFormat PickFormat(FuzzedDataProvider& In) {
    return In.PickValueInArray(StorableFormats);
}

// A bitmap of at most MaxSide x MaxSide pixels in any storable format, its pixel bytes
// taken from the input (zero once the input runs out); indexed formats sometimes carry a
// palette of their own with fewer entries than their indices reach.
inline std::unique_ptr<TBitmap> MakeBitmap(FuzzedDataProvider& In, int32_t MaxSide) {
    auto B = std::make_unique<TBitmap>();
    const TPixelFormat F = PickFormat(In);
    B->PixelFormat(F);
    const int32_t W = In.ConsumeIntegralInRange<int32_t>(0, MaxSide);
    const int32_t H = In.ConsumeIntegralInRange<int32_t>(0, MaxSide);
    B->SetSize(W, H);
    if (B->Empty()) return B;
    const size_t Used = (static_cast<size_t>(W) * pixelcodec::BitsPerPixel(F) + 7) / 8;
    for (int32_t y = 0; y < H; ++y) {
        const std::vector<uint8_t> Row = In.ConsumeBytes<uint8_t>(Used);
        if (!Row.empty()) std::memcpy(B->ScanLine(y), Row.data(), Row.size());
    }
    if ((F == pf1bit || F == pf4bit || F == pf8bit) && In.ConsumeBool()) {
        TMaxLogPalette Log;
        Log.palNumEntries = In.ConsumeIntegralInRange<uint16_t>(1, 256);
        for (uint16_t i = 0; i < Log.palNumEntries; ++i) {
            Log.palPalEntry[i].peRed = In.ConsumeIntegral<uint8_t>();
            Log.palPalEntry[i].peGreen = In.ConsumeIntegral<uint8_t>();
            Log.palPalEntry[i].peBlue = In.ConsumeIntegral<uint8_t>();
        }
        if (HPALETTE P = CreatePalette(&Log)) B->Palette(P);
    }
    return B;
}

// Mostly small values near the edges of a range, sometimes any 32-bit value.
inline int32_t SmallOrAny(FuzzedDataProvider& In, int32_t Low, int32_t High) {
    switch (In.ConsumeIntegralInRange<int>(0, 3)) {
    case 0:
        return In.ConsumeIntegral<int32_t>();
    case 1: {
        constexpr int32_t Edges[] = {
            0,       1,       -1,        2, INT32_MAX, INT32_MIN, INT32_MAX - 1, INT32_MIN + 1,
            1 << 16, 1 << 30, -(1 << 30)};
        return In.PickValueInArray(Edges);
    }
    default:
        return In.ConsumeIntegralInRange<int32_t>(Low, High);
    }
}

// Angles and percentages: NaN, infinities, huge, tiny and ordinary values.
inline long double AnyReal(FuzzedDataProvider& In, long double Low, long double High) {
    switch (In.ConsumeIntegralInRange<int>(0, 3)) {
    case 0: {
        const long double Special[] = {std::numeric_limits<long double>::quiet_NaN(),
                                       std::numeric_limits<long double>::infinity(),
                                       -std::numeric_limits<long double>::infinity(),
                                       std::numeric_limits<long double>::max(),
                                       std::numeric_limits<long double>::lowest(),
                                       std::numeric_limits<long double>::denorm_min(),
                                       -0.0L,
                                       1e19L,
                                       -1e300L,
                                       3.14159265358979323846L / 2,
                                       3.14159265358979323846L,
                                       3 * 3.14159265358979323846L / 2,
                                       2 * 3.14159265358979323846L};
        return In.PickValueInArray(Special);
    }
    case 1: {
        double D = 0;
        const std::vector<uint8_t> Raw = In.ConsumeBytes<uint8_t>(sizeof D);
        if (!Raw.empty()) std::memcpy(&D, Raw.data(), Raw.size());
        return D;
    }
    default:
        return Low + (High - Low) * static_cast<long double>(In.ConsumeProbability<double>());
    }
}

} // namespace fuzzbitmaps
