// Small bitmaps and pixel access for the geometry and channel tests.
#pragma once

#include <cstdint>
#include <vector>

#include "effects/Effects.h"

using namespace effects;

namespace GeoTest {

// A pf32bit bitmap whose pixel (x, y) is (x, y, Tag, 0x40 + 8y + x): every pixel differs,
// alpha included, so a pixel in the target tells where it came from.
inline void Pattern(TBitmap& B, int32_t W, int32_t H, uint8_t Tag = 0x5A) {
    B.PixelFormat(pf32bit);
    B.SetSize(W, H);
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x) {
            uint8_t* P = B.ScanLine(y) + 4 * x;
            P[0] = static_cast<uint8_t>(x);
            P[1] = static_cast<uint8_t>(y);
            P[2] = Tag;
            P[3] = static_cast<uint8_t>(0x40 + 8 * y + x);
        }
}

inline TPixel Px(const TBitmap& B, int32_t X, int32_t Y) {
    const uint8_t* P = B.ScanLine(Y) + 4 * X;
    return TPixel{P[0], P[1], P[2], P[3]};
}

inline void SetPx(TBitmap& B, int32_t X, int32_t Y, const TPixel& V) {
    uint8_t* P = B.ScanLine(Y) + 4 * X;
    for (int c = 0; c < 4; ++c) P[c] = V[c];
}

inline void Flat(TBitmap& B, int32_t W, int32_t H, const TPixel& V) {
    B.PixelFormat(pf32bit);
    B.SetSize(W, H);
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x) SetPx(B, x, y, V);
}

// All pixel bytes of a bitmap, row after row, without padding.
inline std::vector<uint8_t> Bytes(const TBitmap& B) {
    const int32_t Bpp = BytesPerPixel[B.PixelFormat()];
    std::vector<uint8_t> Out;
    for (int32_t y = 0; y < B.Height(); ++y)
        Out.insert(Out.end(), B.ScanLine(y), B.ScanLine(y) + Bpp * B.Width());
    return Out;
}

// The component's mask: Selected(x, y) decides between PositivePixel and NegativePixel.
template <class F> void SetMask(TEffects& E, int32_t W, int32_t H, F Selected) {
    TBitmap* M = E.MaskBitmap();
    M->PixelFormat(pf32bit);
    M->SetSize(W, H);
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x)
            SetPx(*M, x, y, Selected(x, y) ? E.PositivePixel() : E.NegativePixel());
    E.Masked(true);
}

// Counts the calls of a handler that a user assigned, which no operation may fire.
struct TUserHandlers {
    int Calls = 0;
    void Pair(const TPixelRef&, int32_t&, int32_t&, const TLines&, void*, bool&) { ++Calls; }
    void Scan(const TPixelRef&, int32_t&, int32_t&, void*, bool&) { ++Calls; }
    TScanPairEvent PairEvent() { return TScanPairEvent::Bind<&TUserHandlers::Pair>(this); }
    TScanEvent ScanEvent() { return TScanEvent::Bind<&TUserHandlers::Scan>(this); }
};

constexpr TPixel Background{0x11, 0x22, 0x33, 0x44};
constexpr TPixel Old{0xA1, 0xA2, 0xA3, 0xA4};

} // namespace GeoTest
