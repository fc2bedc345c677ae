// Small bitmaps and byte access for the filter tests.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "effects/Effects.h"

namespace FilterTest {

// The bytes of a pf32bit bitmap, row after row, 4 per pixel.
using TBytes = std::vector<uint8_t>;

inline TBytes Bytes(TBitmap& B) {
    TBytes Out;
    for (int32_t y = 0; y < B.Height(); ++y)
        Out.insert(Out.end(), B.ScanLine(y), B.ScanLine(y) + 4 * B.Width());
    return Out;
}

inline uint8_t& At(TBitmap& B, int32_t X, int32_t Y, int C) {
    return B.ScanLine(Y)[4 * X + C];
}

inline void Random(TBitmap& B, int32_t W, int32_t H, uint32_t Seed) {
    B.PixelFormat(pf32bit);
    B.SetSize(W, H);
    std::mt19937 Gen(Seed);
    for (int32_t y = 0; y < H; ++y)
        for (int32_t i = 0; i < 4 * W; ++i) B.ScanLine(y)[i] = static_cast<uint8_t>(Gen());
}

// Every pixel set to one value in every channel.
inline void Flat(TBitmap& B, int32_t W, int32_t H, uint8_t V) {
    B.PixelFormat(pf32bit);
    B.SetSize(W, H);
    for (int32_t y = 0; y < H; ++y)
        for (int32_t i = 0; i < 4 * W; ++i) B.ScanLine(y)[i] = V;
}

// A random mask of the component's marker pixels: about half the pixels selected.
inline std::vector<bool> RandomMask(TEffects& E, int32_t W, int32_t H, uint32_t Seed) {
    std::mt19937 Gen(Seed);
    std::vector<bool> Selected(static_cast<size_t>(W) * static_cast<size_t>(H));
    TBitmap* M = E.MaskBitmap();
    M->PixelFormat(pf32bit);
    M->SetSize(W, H);
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x) {
            const bool S = (Gen() & 1) != 0;
            Selected[static_cast<size_t>(y * W + x)] = S;
            const TPixel& P = S ? E.PositivePixel() : E.NegativePixel();
            for (int c = 0; c < 4; ++c) M->ScanLine(y)[4 * x + c] = P[c];
        }
    E.Masked(true);
    return Selected;
}

// Every non-empty selection.
inline std::vector<TSelection> Selections() {
    std::vector<TSelection> Out;
    for (int Bits = 1; Bits < 16; ++Bits)
        Out.push_back({(Bits & 1) != 0, (Bits & 2) != 0, (Bits & 4) != 0, (Bits & 8) != 0});
    return Out;
}

} // namespace FilterTest
