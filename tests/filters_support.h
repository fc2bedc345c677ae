// Small bitmaps and byte access for the filter tests.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "effects/Effects.h"

using namespace effects;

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

namespace FilterTest {

// The range numbers of the component's last range map; -1 where a pixel is in no range.
inline std::vector<int32_t> RangeNumbers(TEffects& E) {
    TBitmap* M = E.RangeBitmap();
    M->PixelFormat(pf32bit);
    std::vector<int32_t> Out;
    for (int32_t y = 0; y < M->Height(); ++y)
        for (int32_t x = 0; x < M->Width(); ++x) {
            const uint8_t* P = M->ScanLine(y) + 4 * x;
            const int32_t N = P[2] + 256 * P[1] + 65536 * P[0];
            Out.push_back(N == 0xFFFFFF ? -1 : N);
        }
    return Out;
}

// The straightforward block filters over a given range map: gather every visited pixel,
// then write every visited pixel from its range's sums (Radius 0: Pixelate).
inline TBytes ReferenceBlocks(const TBytes& Src, int32_t W, int32_t H,
                              const std::vector<int32_t>& Numbers, int32_t RangeCount,
                              int32_t Columns, TSelection Sel, const std::vector<bool>* Mask,
                              int32_t Radius, bool Fast) {
    std::vector<std::vector<int64_t>> Sum(4, std::vector<int64_t>(static_cast<size_t>(RangeCount)));
    std::vector<int64_t> Count(static_cast<size_t>(RangeCount));
    const auto Visited = [&](size_t P) { return Numbers[P] >= 0 && (!Mask || (*Mask)[P]); };
    const size_t Pixels = static_cast<size_t>(W) * static_cast<size_t>(H);
    for (size_t P = 0; P < Pixels; ++P) {
        if (!Visited(P)) continue;
        const auto I = static_cast<size_t>(Numbers[P]);
        for (int c = 0; c < 4; ++c)
            if (Sel[c]) Sum[c][I] += Src[4 * P + c];
        ++Count[I];
    }
    TBytes Out = Src;
    for (size_t P = 0; P < Pixels; ++P) {
        if (!Visited(P)) continue;
        const int64_t I = Numbers[P];
        for (int c = 0; c < 4; ++c) {
            if (!Sel[c]) continue;
            int64_t Value;
            if (Radius == 0) {
                Value = Sum[c][I] / Count[I];
            } else {
                const int64_t T = int64_t(Radius) * Columns, StepK = Fast ? T : Columns;
                int64_t S = 0, N = 0;
                for (int64_t K = I - T; K <= I + T; K += StepK)
                    for (int64_t J = K - Radius; J <= K + Radius; ++J) {
                        if (J < 0) continue;
                        if (J >= RangeCount) break;
                        if (Count[J] == 0) continue;
                        S += Sum[c][J] / Count[J];
                        ++N;
                    }
                Value = S / N;
            }
            Out[4 * P + c] = static_cast<uint8_t>(Value);
        }
    }
    return Out;
}

inline int32_t CellsAlong(int32_t Length, int32_t Cell) {
    return (Length + Cell - 1) / Cell;
}

} // namespace FilterTest
