// TIFF rows to BGRA: one loop for each colour, width of sample and kind of alpha, so that a
// row is a single pass with no decisions per sample.
#include "io/internal/TiffSamples.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "io/internal/RowConvert.h"

namespace effects::io {

namespace {

template <int Bits> uint32_t Sample(const uint8_t* In, size_t i) {
    if constexpr (Bits == 8) {
        return In[i];
    } else if constexpr (Bits == 16) {
        uint16_t V;
        std::memcpy(&V, In + 2 * i, 2);
        return V;
    } else {
        // Two samples in three bytes: the first takes a byte and the high half of the next.
        const uint8_t* P = In + (i * 3 >> 1);
        return i & 1 ? uint32_t(P[0] & 0x0F) << 8 | P[1] : uint32_t(P[0]) << 4 | P[1] >> 4;
    }
}

// To 8 bits, rounded to the nearest (v x 255 / max; no value falls on a half).
template <int Bits> uint32_t Reduce(uint32_t V) {
    if constexpr (Bits == 8)
        return V;
    else if constexpr (Bits == 16)
        return (V * 255u + 32895u) >> 16;
    else
        return (V * 255u + 2047u) / 4095u;
}

template <TTiffColour Colour, int Bits, TTiffAlpha Alpha>
void Convert(const uint8_t* __restrict In, uint8_t* __restrict Out, uint32_t Width,
             uint32_t Samples) {
    constexpr uint32_t Max = (1u << Bits) - 1;
    constexpr uint32_t Colours = Colour == TTiffColour::Gray  ? 1
                                 : Colour == TTiffColour::Rgb ? 3
                                                              : 4;
    size_t i = 0;
    for (uint32_t x = 0; x < Width; ++x, i += Samples) {
        uint32_t V[Colours];
        for (uint32_t c = 0; c < Colours; ++c) V[c] = Sample<Bits>(In, i + c);
        uint32_t A = Max;
        if constexpr (Alpha != TTiffAlpha::None) A = Sample<Bits>(In, i + Colours);
        // Straight colour from premultiplied at the file's precision: c x max / a to the
        // nearest (halves up), at most max; nothing where nothing is seen. Max x max + max / 2
        // stays within 32 bits for 16-bit samples.
        if constexpr (Alpha == TTiffAlpha::Premultiplied)
            for (uint32_t c = 0; c < Colours; ++c)
                V[c] = A ? std::min(Max, (V[c] * Max + A / 2) / A) : 0;
        for (uint32_t c = 0; c < Colours; ++c) V[c] = Reduce<Bits>(V[c]);
        uint32_t B, G, R;
        if constexpr (Colour == TTiffColour::Gray) {
            B = G = R = V[0];
        } else if constexpr (Colour == TTiffColour::Rgb) {
            R = V[0], G = V[1], B = V[2];
        } else {
            R = OffWhite(V[0], V[3]);
            G = OffWhite(V[1], V[3]);
            B = OffWhite(V[2], V[3]);
        }
        // One 32-bit store a pixel, bytes blue, green, red, alpha in memory.
        const uint8_t Pixel[4] = {uint8_t(B), uint8_t(G), uint8_t(R), uint8_t(Reduce<Bits>(A))};
        std::memcpy(Out + 4 * size_t(x), Pixel, 4);
    }
}

void RgbRow(const uint8_t* In, uint8_t* Out, uint32_t Width, uint32_t) {
    RgbToBgra(In, Out, Width);
}

template <TTiffColour Colour, int Bits> TTiffRow ForAlpha(TTiffAlpha Alpha) {
    switch (Alpha) {
    case TTiffAlpha::None:
        return Convert<Colour, Bits, TTiffAlpha::None>;
    case TTiffAlpha::Straight:
        return Convert<Colour, Bits, TTiffAlpha::Straight>;
    case TTiffAlpha::Premultiplied:
        return Convert<Colour, Bits, TTiffAlpha::Premultiplied>;
    }
    return nullptr;
}

template <TTiffColour Colour> TTiffRow ForBits(int Bits, TTiffAlpha Alpha) {
    return Bits == 8    ? ForAlpha<Colour, 8>(Alpha)
           : Bits == 12 ? ForAlpha<Colour, 12>(Alpha)
           : Bits == 16 ? ForAlpha<Colour, 16>(Alpha)
                        : nullptr;
}

} // namespace

TTiffRow TiffRowConversion(TTiffColour Colour, int Bits, uint32_t Samples, TTiffAlpha Alpha) {
    switch (Colour) {
    case TTiffColour::Gray:
        return ForBits<TTiffColour::Gray>(Bits, Alpha);
    case TTiffColour::Rgb:
        // The common case, four pixels at a time.
        if (Bits == 8 && Samples == 3 && Alpha == TTiffAlpha::None) return RgbRow;
        return ForBits<TTiffColour::Rgb>(Bits, Alpha);
    case TTiffColour::Cmyk:
        return ForBits<TTiffColour::Cmyk>(Bits, Alpha);
    }
    return nullptr;
}

void UnpremultiplyBgra(uint8_t* Row, uint32_t Width) {
    for (uint32_t x = 0; x < Width; ++x, Row += 4) {
        const uint32_t A = Row[3];
        for (int c = 0; c < 3; ++c)
            Row[c] = uint8_t(A ? std::min(255u, (Row[c] * 255u + A / 2) / A) : 0);
    }
}

} // namespace effects::io
