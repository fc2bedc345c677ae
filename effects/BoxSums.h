// Window sums in 16-bit lanes for the row loops of the window filters. Private to the
// library.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "EffectsTypes.h"
#include "FilterKernels.h"

// The per-channel sums over the clipped square window of half-size Radius (1 .. 5) around
// every pixel of one row, for the rows from the top down. A source row is summed along
// once, as it enters the window, into a ring of row sums; moving down one row then adds
// the entering row's sums and drops the leaving row's. Every sum is at most 121 x 255, so
// 16-bit lanes hold them, and the sums of row Y read no source row after row Y + Radius
// has entered: a filter writing row Y into its own source reads only original pixels.
class TBoxSums {
public:
    TBoxSums(const TLines& Lines, int32_t Width, int32_t Radius)
        : FLines(Lines), FWidth(Width), FHeight(static_cast<int32_t>(Lines.size())),
          FRadius(Radius), FSlots(2 * Radius + 2), FSums(Values(), 0),
          FRing(Values() * static_cast<size_t>(FSlots)), FWide(Values() + 4 * 2) {}

    // The sums of the next row (row 0 on the first call), four per pixel.
    const uint16_t* Next() {
        const int32_t Y = FRow++;
        const size_t N = Values();
        uint16_t* S = FSums.data();
        if (Y == 0) {
            for (int32_t Row = 0; Row <= FRadius && Row < FHeight; ++Row) {
                const uint16_t* In = Enter(Row);
                for (size_t i = 0; i < N; ++i) S[i] = static_cast<uint16_t>(S[i] + In[i]);
            }
            return S;
        }
        const int32_t Entering = Y + FRadius, Leaving = Y - FRadius - 1;
        if (Entering < FHeight && Leaving >= 0) {
            const uint16_t* In = Enter(Entering);
            const uint16_t* Out = Slot(Leaving);
            // Lanes may wrap in between; the result is the window sum again.
            for (size_t i = 0; i < N; ++i) S[i] = static_cast<uint16_t>(S[i] + In[i] - Out[i]);
        } else if (Entering < FHeight) {
            const uint16_t* In = Enter(Entering);
            for (size_t i = 0; i < N; ++i) S[i] = static_cast<uint16_t>(S[i] + In[i]);
        } else if (Leaving >= 0) {
            const uint16_t* Out = Slot(Leaving);
            for (size_t i = 0; i < N; ++i) S[i] = static_cast<uint16_t>(S[i] - Out[i]);
        }
        return S;
    }

private:
    size_t Values() const { return static_cast<size_t>(FWidth) * 4; }
    uint16_t* Slot(int32_t Row) {
        return FRing.data() + static_cast<size_t>(Row % FSlots) * Values();
    }

    // Sums source row Row along its windows into its slot.
    const uint16_t* Enter(int32_t Row) {
        const uint8_t* Bytes = FLines[static_cast<size_t>(Row)];
        uint16_t* Wide = FWide.data();
        const size_t N = Values();
        for (size_t i = 0; i < N; ++i) Wide[i] = Bytes[i];
        uint16_t* Out = Slot(Row);
        // The four channels of a pixel as one 64-bit word: adding and dropping whole
        // pixels keeps every lane within 0 .. 65535 in the end, so carries between lanes
        // cancel out.
        const auto Pixel = [Wide](int32_t X) {
            uint64_t V;
            std::memcpy(&V, Wide + 4 * static_cast<size_t>(X), 8);
            return V;
        };
        const int32_t W = FWidth, R = FRadius;
        uint64_t Acc = 0;
        for (int32_t X = 0; X <= R && X < W; ++X) Acc += Pixel(X);
        std::memcpy(Out, &Acc, 8);
        const auto Edge = [&](int32_t X) {
            if (X + R < W) Acc += Pixel(X + R);
            if (X > R) Acc -= Pixel(X - R - 1);
            std::memcpy(Out + 4 * static_cast<size_t>(X), &Acc, 8);
        };
        int32_t X = 1;
        for (; X < W && !(X > R && X + R < W); ++X) Edge(X);
        // Two pixels a step, their changes added up before they reach the running total:
        // one addition a step on the path from one total to the next.
        for (; X + 1 + R < W; X += 2) {
            const uint64_t D1 = Pixel(X + R) - Pixel(X - R - 1);
            const uint64_t D2 = Pixel(X + 1 + R) - Pixel(X - R);
            const uint64_t First = Acc + D1;
            Acc += D1 + D2;
            std::memcpy(Out + 4 * static_cast<size_t>(X), &First, 8);
            std::memcpy(Out + 4 * static_cast<size_t>(X) + 4, &Acc, 8);
        }
        for (; X + R < W; ++X) {
            Acc += Pixel(X + R) - Pixel(X - R - 1);
            std::memcpy(Out + 4 * static_cast<size_t>(X), &Acc, 8);
        }
        for (; X < W; ++X) Edge(X);
        return Out;
    }

    const TLines& FLines;
    int32_t FWidth, FHeight, FRadius, FSlots;
    int32_t FRow = 0;
    std::vector<uint16_t> FSums; // four per pixel
    std::vector<uint16_t> FRing; // row sums, row Y in slot Y mod FSlots
    std::vector<uint16_t> FWide; // the entering row widened
};
