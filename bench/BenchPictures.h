// The picture every benchmark works on: random bytes from a fixed seed, so that no
// operation meets an unrealistically easy (or branch-friendly) input.
#pragma once

#include <cstdint>

#include "image/Graphics.h"

using namespace effects;

namespace benchpictures {

constexpr int32_t Width = 4000, Height = 3000;

// W x H pixels of Format (pf24bit or pf32bit), every byte random.
inline void RandomFill(TBitmap& B, int32_t W, int32_t H, uint32_t Seed,
                       TPixelFormat Format = pf32bit) {
    B.PixelFormat(Format);
    B.SetSize(W, H);
    uint32_t S = Seed;
    const int32_t Bytes = W * (Format == pf24bit ? 3 : 4);
    for (int32_t y = 0; y < H; ++y) {
        uint8_t* Row = B.ScanLine(y);
        for (int32_t i = 0; i < Bytes; ++i) {
            S = S * 1103515245u + 12345u;
            Row[i] = static_cast<uint8_t>(S >> 24);
        }
    }
}

// The shared 4000 x 3000 pf32bit picture, made once.
inline TBitmap& Picture() {
    static TBitmap* B = [] {
        auto* P = new TBitmap;
        RandomFill(*P, Width, Height, 12345);
        return P;
    }();
    return *B;
}

} // namespace benchpictures
