// What the row reader and writer tests share: a picture that every codec has something to
// keep and to lose of, a comparison of pixels, and save options built in place.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>

#include "io/ImageFile.h"

namespace rowtests {

using namespace effects;

// Smooth parts, noise and varying alpha.
inline std::unique_ptr<TBitmap> Picture(int32_t W, int32_t H, uint32_t Seed) {
    auto Made = std::make_unique<TBitmap>();
    TBitmap& B = *Made;
    B.PixelFormat(pf32bit);
    B.SetSize(W, H);
    std::mt19937 R(Seed);
    for (int32_t y = 0; y < H; ++y) {
        uint8_t* P = B.ScanLine(y);
        for (int32_t x = 0; x < W; ++x, P += 4) {
            P[0] = static_cast<uint8_t>(x * 3 + y);
            P[1] = static_cast<uint8_t>(R() & 0xFF);
            P[2] = static_cast<uint8_t>(y * 5 - x);
            P[3] = static_cast<uint8_t>(x < W / 2 ? 255 : (x + y) * 7);
        }
    }
    return Made;
}

inline bool SamePixels(const TBitmap& A, const TBitmap& B) {
    if (A.Width() != B.Width() || A.Height() != B.Height()) return false;
    for (int32_t y = 0; y < A.Height(); ++y)
        if (std::memcmp(A.ScanLine(y), B.ScanLine(y), 4 * static_cast<size_t>(A.Width())) != 0)
            return false;
    return true;
}

inline TSaveOptions With(TFileFormat F, void (*Set)(TSaveOptions&) = nullptr) {
    TSaveOptions O;
    O.Format = F;
    if (Set) Set(O);
    return O;
}

} // namespace rowtests
