// Row conversions between 3-byte and 4-byte pixels, four pixels per step in 32-bit words
// (on little-endian machines; elsewhere a byte at a time). Exact: only bytes move.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace effects::io {

namespace rowconvert {
inline uint32_t Load(const uint8_t* P) {
    uint32_t V;
    std::memcpy(&V, P, 4);
    return V;
}
inline void Store(uint8_t* P, uint32_t V) {
    std::memcpy(P, &V, 4);
}
constexpr bool Little = std::endian::native == std::endian::little;
} // namespace rowconvert

// One colour of CMYK inks (0 no ink, 255 full) off white: each ink takes its share of what
// the black leaves, rounded to the nearest. The JPEG and TIFF readers' one conversion.
inline uint8_t OffWhite(uint32_t Ink, uint32_t Black) {
    return static_cast<uint8_t>(((255 - Ink) * (255 - Black) + 127) / 255);
}

// B, G, R to B, G, R, 255.
inline void BgrToBgra(const uint8_t* __restrict In, uint8_t* __restrict Out, size_t Width) {
    using namespace rowconvert;
    size_t x = 0;
    if constexpr (Little)
        for (; x + 4 <= Width; x += 4, In += 12, Out += 16) {
            const uint32_t W0 = Load(In), W1 = Load(In + 4), W2 = Load(In + 8);
            Store(Out, W0 | 0xFF000000u);
            Store(Out + 4, W0 >> 24 | W1 << 8 | 0xFF000000u);
            Store(Out + 8, W1 >> 16 | W2 << 16 | 0xFF000000u);
            Store(Out + 12, W2 >> 8 | 0xFF000000u);
        }
    for (; x < Width; ++x, In += 3, Out += 4)
        Out[0] = In[0], Out[1] = In[1], Out[2] = In[2], Out[3] = 0xFF;
}

// R, G, B to B, G, R, 255.
inline void RgbToBgra(const uint8_t* __restrict In, uint8_t* __restrict Out, size_t Width) {
    using namespace rowconvert;
    size_t x = 0;
    if constexpr (Little)
        for (; x + 4 <= Width; x += 4, In += 12, Out += 16) {
            // Each pixel's three bytes as R, G, B, * in a word, byte-swapped to *, B, G, R.
            const uint32_t W0 = Load(In), W1 = Load(In + 4), W2 = Load(In + 8);
            Store(Out, __builtin_bswap32(W0) >> 8 | 0xFF000000u);
            Store(Out + 4, __builtin_bswap32(W0 >> 24 | W1 << 8) >> 8 | 0xFF000000u);
            Store(Out + 8, __builtin_bswap32(W1 >> 16 | W2 << 16) >> 8 | 0xFF000000u);
            Store(Out + 12, __builtin_bswap32(W2 >> 8) >> 8 | 0xFF000000u);
        }
    for (; x < Width; ++x, In += 3, Out += 4)
        Out[0] = In[2], Out[1] = In[1], Out[2] = In[0], Out[3] = 0xFF;
}

// B, G, R, A to B, G, R.
inline void BgraToBgr(const uint8_t* __restrict In, uint8_t* __restrict Out, size_t Width) {
    using namespace rowconvert;
    size_t x = 0;
    if constexpr (Little)
        for (; x + 4 <= Width; x += 4, In += 16, Out += 12) {
            const uint32_t P0 = Load(In), P1 = Load(In + 4), P2 = Load(In + 8), P3 = Load(In + 12);
            Store(Out, (P0 & 0xFFFFFFu) | P1 << 24);
            Store(Out + 4, (P1 >> 8 & 0xFFFFu) | P2 << 16);
            Store(Out + 8, (P2 >> 16 & 0xFFu) | P3 << 8);
        }
    for (; x < Width; ++x, In += 4, Out += 3) Out[0] = In[0], Out[1] = In[1], Out[2] = In[2];
}

} // namespace effects::io
