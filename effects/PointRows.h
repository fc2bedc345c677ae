// What the row loops of the point operations share: one compiled loop per selection, and
// whole pixels put together and stored at once. Private to the library.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#include "RowScan.h"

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

// Kernel(Channel, Byte) for the selected channels, the byte itself for the others; the
// pixel is written whole, so a row of it stores without gaps.
template <unsigned Bits, class TKernel> inline void MapChannels(uint8_t* P, TKernel&& Kernel) {
    uint8_t Out[4];
    for (int c = chBlue; c <= chAlpha; ++c) Out[c] = Has<Bits>(c) ? Kernel(c, P[c]) : P[c];
    std::memcpy(P, Out, 4);
}

// A row through per-channel tables of results (Levels.h).
template <unsigned Bits>
inline void LevelsRow(uint8_t* Line, const uint8_t* MaskLine, int32_t Width,
                      const TPixel& PositivePixel, const TLevels& Levels) {
    RowScan::EachPixel(Line, MaskLine, Width, PositivePixel, [&](uint8_t* P) {
        MapChannels<Bits>(P, [&](int c, uint8_t V) { return Levels[c][V]; });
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
