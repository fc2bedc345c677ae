// What the row loops of the point operations share: one compiled loop per selection, and
// whole pixels put together and stored at once. Private to the library.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#include "../../image/internal/ByteOrder.h"
#include "../Effects.h"
#include "RowScan.h"

namespace effects {

namespace PointRows {

// A selection as four bits, blue lowest.
template <unsigned Bits> using TSelected = std::integral_constant<unsigned, Bits>;

inline unsigned SelectionBits(const TSelection& S) {
    return unsigned(S[chBlue]) | unsigned(S[chGreen]) << 1 | unsigned(S[chRed]) << 2 |
           unsigned(S[chAlpha]) << 3;
}

template <unsigned Bits> constexpr bool Has(int Channel) {
    return (Bits >> Channel) & 1u;
}
template <unsigned Bits> constexpr int32_t Count() {
    return int32_t(Has<Bits>(0)) + Has<Bits>(1) + Has<Bits>(2) + Has<Bits>(3);
}

// Body(TSelected<Bits>{}) for the bits of S: the loop inside is compiled for each
// selection, so that it does not test the selection per pixel.
template <class TBody> bool BySelection(const TSelection& S, TBody&& Body) {
    const unsigned Bits = SelectionBits(S);
    return [&]<unsigned... B>(std::integer_sequence<unsigned, B...>) {
        bool Result = false;
        static_cast<void>(((Bits == B && (Result = Body(TSelected<B>{}), true)) || ...));
        return Result;
    }
    (std::make_integer_sequence<unsigned, 16>{});
}

// Body(std::integral_constant<int, Channel>{}): a loop that reads one channel, compiled for
// each.
template <class TBody> bool ByChannel(TChannel Channel, TBody&& Body) {
    switch (Channel) {
    case chBlue:
        return Body(std::integral_constant<int, chBlue>{});
    case chGreen:
        return Body(std::integral_constant<int, chGreen>{});
    case chRed:
        return Body(std::integral_constant<int, chRed>{});
    default:
        return Body(std::integral_constant<int, chAlpha>{});
    }
}

// A pixel as one word, and back; channel c is byte c of the pixel in memory order, at the
// bits ByteOrder gives it. Loops over words with shifts vectorise where byte reads beside a
// word store would not.
inline uint32_t Load(const uint8_t* P) {
    uint32_t W;
    std::memcpy(&W, P, 4);
    return W;
}
inline void Store(uint8_t* P, uint32_t W) {
    std::memcpy(P, &W, 4);
}
inline unsigned ShiftOf(int Channel) {
    return ByteOrder::LaneShift<uint32_t, 8>(static_cast<unsigned>(Channel));
}
inline uint8_t ByteOf(uint32_t W, int Channel) {
    return static_cast<uint8_t>(W >> ShiftOf(Channel));
}

// Kernel(Channel, Byte) for the selected channels, the byte itself for the others: every
// byte is written, so that a row of pixels stores without gaps and vectorises (byte by
// byte; a pixel put together in a local array and copied whole would not).
template <unsigned Bits, class TKernel> inline void MapChannels(uint8_t* P, TKernel&& Kernel) {
    for (int c = chBlue; c <= chAlpha; ++c) P[c] = Has<Bits>(c) ? Kernel(c, P[c]) : P[c];
}

// Keeps the compiler from making a vector loop of table lookups: without gathers it would
// assemble each vector from single loads, which costs more than the plain loop saves.
inline void Scalar(uint32_t& Value) {
#if defined(__GNUC__)
    asm("" : "+r"(Value));
#else
    static_cast<void>(Value);
#endif
}

// A row through per-channel tables of results (Levels.h).
template <unsigned Bits>
inline void LevelsRow(uint8_t* Line, const uint8_t* MaskLine, int32_t Width,
                      const TPixel& PositivePixel, const TLevels& Levels) {
    RowScan::EachPixel(Line, MaskLine, Width, PositivePixel, [&](uint8_t* P) {
        const uint32_t In = Load(P);
        uint32_t Out = 0;
        for (int c = chBlue; c <= chAlpha; ++c) {
            const uint8_t V = ByteOf(In, c);
            Out |= uint32_t(Has<Bits>(c) ? Levels[c][V] : V) << ShiftOf(c);
        }
        Scalar(Out);
        Store(P, Out);
    });
}

// The sum of the selected bytes of a pixel.
template <unsigned Bits> inline int32_t SelectedSum(const uint8_t* P) {
    int32_t Sum = 0;
    for (int c = chBlue; c <= chAlpha; ++c)
        if (Has<Bits>(c)) Sum += P[c];
    return Sum;
}

} // namespace PointRows

template <class TStep>
bool TRowLoops::SelectedPixels(TEffects& E, TBitmap* Bitmap, const TSelection& ASelection,
                               TStep&& Step) {
    // The step is held by value, so that each band's copy holds it (see BandRows).
    return PointRows::BySelection(ASelection, [&](auto Selected) {
        return BandRows(E, Bitmap, nullptr,
                        [&E, Step](uint8_t* Line, const uint8_t* MaskLine, int32_t W, int32_t) {
                            RowScan::EachPixel(Line, MaskLine, W, E.FPositivePixel,
                                               [&](uint8_t* P) { Step(decltype(Selected){}, P); });
                        });
    });
}

} // namespace effects
