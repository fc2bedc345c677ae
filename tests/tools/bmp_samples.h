// Sample bitmaps in every pixel format a BMP file can hold, for checks by other decoders.
#pragma once

#include <string>
#include <vector>

#include "image/Graphics.h"

using namespace effects;

struct TBmpSample {
    std::string Name;
    TPixelFormat Format;
    int AlphaPattern; // pf32bit only: 0 = all zero, 1 = varied
};

inline std::vector<TBmpSample> BmpSamples() {
    return {{"pf1bit", pf1bit, 0},   {"pf4bit", pf4bit, 0},        {"pf8bit", pf8bit, 0},
            {"pf15bit", pf15bit, 0}, {"pf16bit", pf16bit, 0},      {"pf24bit", pf24bit, 0},
            {"pf32bit", pf32bit, 0}, {"pf32bit-alpha", pf32bit, 1}};
}

// Bits of red, green and blue that the format keeps: decoders widen 5- and 6-bit channels
// to 8 bits in different ways, so only these top bits are compared.
inline void ChannelBits(TPixelFormat F, int& R, int& G, int& B) {
    R = G = B = F == pf15bit || F == pf16bit ? 5 : 8;
    if (F == pf16bit) G = 6;
}

inline bool SameColour(TPixelFormat F, TColor A, TColor B) {
    int Bits[3];
    ChannelBits(F, Bits[0], Bits[1], Bits[2]);
    for (int c = 0; c < 3; ++c) {
        const int Drop = 8 * c + 8 - Bits[c];
        if (((A >> Drop) & ((1u << Bits[c]) - 1)) != ((B >> Drop) & ((1u << Bits[c]) - 1)))
            return false;
    }
    return true;
}

// An odd-sized picture (so rows need padding) with gradients, primaries and a gray ramp,
// converted to the sample's format.
inline void MakeSample(const TBmpSample& S, TBitmap& B) {
    const int W = 37, H = 13;
    B.PixelFormat(pf24bit);
    B.SetSize(W, H);
    const TColor Primaries[] = {clBlack, clWhite, RGB(255, 0, 0), RGB(0, 255, 0), RGB(0, 0, 255)};
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            TColor C;
            if (y < 3)
                C = Primaries[(x / 3) % 5];
            else if (y < 6)
                C = RGB(static_cast<uint8_t>(x * 7), static_cast<uint8_t>(x * 7),
                        static_cast<uint8_t>(x * 7));
            else
                C = RGB(static_cast<uint8_t>(x * 7), static_cast<uint8_t>(y * 19),
                        static_cast<uint8_t>(255 - x * 5));
            B.Canvas()->Pixels(x, y, C);
        }
    B.PixelFormat(S.Format);
    if (S.Format == pf32bit && S.AlphaPattern == 1)
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) B.ScanLine(y)[4 * x + 3] = static_cast<uint8_t>(x * 7);
}
