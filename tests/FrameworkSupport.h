// Small bitmaps and recording handlers for the framework tests.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "effects/Effects.h"

using namespace effects;

namespace fw {

// A pf32bit bitmap whose pixel (x, y) has the bytes (x, y, Tag, 0x40 + x + y), so every
// pixel differs from its neighbours and from the default marker pixels.
inline void Make32(TBitmap& B, int32_t W, int32_t H, uint8_t Tag = 0x77) {
    B.PixelFormat(pf32bit);
    B.SetSize(W, H);
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x) {
            uint8_t* P = B.ScanLine(y) + 4 * x;
            P[0] = uint8_t(x);
            P[1] = uint8_t(y);
            P[2] = Tag;
            P[3] = uint8_t(0x40 + x + y);
        }
}

inline TPixel Px(const TBitmap& B, int32_t x, int32_t y) {
    const uint8_t* P = B.ScanLine(y) + 4 * x;
    return TPixel{P[0], P[1], P[2], P[3]};
}

inline void SetPx(TBitmap& B, int32_t x, int32_t y, TPixel V) {
    uint8_t* P = B.ScanLine(y) + 4 * x;
    for (int c = 0; c < 4; ++c) P[c] = V[c];
}

// All pixel bytes, row by row, without padding.
inline std::vector<uint8_t> Bytes(const TBitmap& B, int32_t Bpp) {
    std::vector<uint8_t> Out;
    for (int32_t y = 0; y < B.Height(); ++y) {
        const uint8_t* Row = B.ScanLine(y);
        Out.insert(Out.end(), Row, Row + B.Width() * Bpp);
    }
    return Out;
}

inline void FillAll(TBitmap& B, TPixel V) {
    for (int32_t y = 0; y < B.Height(); ++y)
        for (int32_t x = 0; x < B.Width(); ++x) SetPx(B, x, y, V);
}

constexpr TPixel Ones{0xFF, 0xFF, 0xFF, 0xFF};
constexpr TPixel Zeros{0, 0, 0, 0};

struct TVisit {
    int32_t X, Y;
    friend bool operator==(const TVisit&, const TVisit&) = default;
};

// Records the pixel scan's calls; an optional action may move the cursor or stop.
class TScanRecorder {
public:
    using TAction = std::function<void(int32_t& H, int32_t& V, bool& Continue)>;
    std::vector<TVisit> Visits;
    std::vector<TPixelRef> Refs;
    std::vector<void*> Datas;
    TAction Action;

    void Handle(const TPixelRef& PixelRef, int32_t& HorzIndex, int32_t& VertIndex, void* Data,
                bool& Continue) {
        Visits.push_back({HorzIndex / 4, VertIndex});
        Refs.push_back(PixelRef);
        Datas.push_back(Data);
        if (Action) Action(HorzIndex, VertIndex, Continue);
    }
    TScanEvent Event() { return TScanEvent::Bind<&TScanRecorder::Handle>(this); }
};

} // namespace fw
