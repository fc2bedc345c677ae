// The picture every benchmark works on: random bytes from a fixed seed, so that no
// operation meets an unrealistically easy (or branch-friendly) input.
#pragma once

#include <algorithm>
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

// A 4000 x 3000 opaque photo-like picture for the codecs, made once: gradients with a little
// noise, which compress as photos do (random bytes would not compress at all).
inline const TBitmap& Photo() {
    static TBitmap* B = [] {
        auto* P = new TBitmap;
        P->PixelFormat(pf32bit);
        P->SetSize(Width, Height);
        uint32_t S = 7;
        for (int32_t y = 0; y < Height; ++y) {
            uint8_t* Row = P->ScanLine(y);
            for (int32_t x = 0; x < Width; ++x) {
                S = S * 1103515245u + 12345u;
                const int Noise = static_cast<int>(S >> 29) - 4;
                Row[4 * x] = static_cast<uint8_t>(std::clamp(x * 255 / Width + Noise, 0, 255));
                Row[4 * x + 1] = static_cast<uint8_t>(std::clamp(y * 255 / Height + Noise, 0, 255));
                Row[4 * x + 2] = static_cast<uint8_t>(
                    std::clamp((x + y) * 255 / (Width + Height) + Noise, 0, 255));
                Row[4 * x + 3] = 255;
            }
        }
        return P;
    }();
    return *B;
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
