// Small bitmaps for the colour-operation tests: built from pixel lists, read back whole.
#pragma once

#include <memory>
#include <vector>

#include "effects/Effects.h"

using namespace effects;

namespace ColourTest {

using TPixels = std::vector<TPixel>;

// A pf32bit bitmap of Width x (Pixels.size() / Width), rows top first.
inline std::unique_ptr<TBitmap> MakeBitmap(int32_t Width, const TPixels& Pixels) {
    auto B = std::make_unique<TBitmap>();
    B->PixelFormat(pf32bit);
    const auto Height = static_cast<int32_t>(Pixels.size()) / Width;
    B->SetSize(Width, Height);
    for (int32_t y = 0; y < Height; ++y)
        for (int32_t x = 0; x < Width; ++x)
            for (int c = 0; c < 4; ++c)
                B->ScanLine(y)[4 * x + c] = Pixels[static_cast<size_t>(y * Width + x)][c];
    return B;
}

// Every pixel of a pf32bit bitmap, rows top first.
inline TPixels ReadPixels(const TBitmap& B) {
    TPixels Result;
    for (int32_t y = 0; y < B.Height(); ++y)
        for (int32_t x = 0; x < B.Width(); ++x) {
            const uint8_t* P = B.ScanLine(y) + 4 * x;
            Result.push_back(TPixel{P[0], P[1], P[2], P[3]});
        }
    return Result;
}

// The raw bytes of a bitmap of any format, for "left untouched" checks.
inline std::vector<uint8_t> ReadBytes(const TBitmap& B, int32_t BytesPerRow) {
    std::vector<uint8_t> Result;
    for (int32_t y = 0; y < B.Height(); ++y)
        Result.insert(Result.end(), B.ScanLine(y), B.ScanLine(y) + BytesPerRow);
    return Result;
}

// A one-row bitmap whose pixels all hold Value in every channel, one pixel per value.
inline std::unique_ptr<TBitmap> GrayRow(const std::vector<uint8_t>& Values) {
    TPixels Pixels;
    for (uint8_t V : Values) Pixels.push_back(TPixel{V, V, V, V});
    return MakeBitmap(static_cast<int32_t>(Values.size()), Pixels);
}

// The same independent reference for the generator as the library documents: advance
// seed * 134775813 + 1 (mod 2^32), draw the high half of seed * N.
struct TReferenceGenerator {
    uint32_t Seed;
    uint32_t Draw(uint32_t N) {
        Seed = static_cast<uint32_t>((uint64_t{Seed} * 134775813u + 1u) & 0xFFFFFFFFu);
        return static_cast<uint32_t>((uint64_t{Seed} * N) >> 32);
    }
    void Skip(uint64_t Steps) {
        for (uint64_t i = 0; i < Steps; ++i) Draw(0);
    }
};

} // namespace ColourTest
