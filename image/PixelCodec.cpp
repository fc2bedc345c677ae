/*
 * Reads and writes single pixels and runs of pixels in the storage layouts a bitmap can have, and
 * converts between them. Two exchange forms are used: a raw value, which is the pixel as stored,
 * and four bytes in the order blue, green, red, fourth byte. DecodeRow turns stored pixels into
 * the four-byte form; EncodeRow goes back, using EncodePixel and PutRaw for the formats it does
 * not copy directly. For indexed formats the way back needs a TColorMatcher built on the
 * destination's colour table. The row functions check neither column nor row length, so callers
 * must clip first.
 */
#include "internal/PixelCodec.h"

#include <algorithm>
#include <cstring>

#include "internal/Checked.h"

namespace effects {

namespace pixelcodec {

int BitsPerPixel(TPixelFormat F) {
    switch (F) {
    case pf1bit:
        return 1;
    case pf4bit:
        return 4;
    case pf8bit:
        return 8;
    case pf15bit:
    case pf16bit:
        return 16;
    case pfDevice: // kept like pf24bit: the layout a 24-bit display device uses
    case pf24bit:
        return 24;
    case pf32bit:
        return 32;
    case pfCustom:
        break;
    }
    // pfCustom, or a value outside the enumeration, has no storable size and yields 0.
    return 0;
}

int64_t RowBytes(int64_t Width, TPixelFormat F) {
    return Checked::RowBytes(Width, BitsPerPixel(F));
}

bool IsIndexed(TPixelFormat F) {
    return F == pf1bit || F == pf4bit || F == pf8bit;
}

namespace {

// Builds 216 colour-cube entries followed by 40 grays, 256 in all. The loop order puts cube colour
// (r, g, b) at index 36 r + 6 g + b, and Nearest computes indices from that, so the order must not
// change.
std::vector<TPaletteEntry> MakeHalftone() {
    std::vector<TPaletteEntry> P;
    P.reserve(256);
    for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 6; ++g)
            for (int b = 0; b < 6; ++b)
                P.push_back({static_cast<uint8_t>(51 * r), static_cast<uint8_t>(51 * g),
                             static_cast<uint8_t>(51 * b), 0});
    for (int k = 0; k < 5; ++k)
        for (int j = 1; j <= 8; ++j) {
            // Eight grays between neighbouring cube levels, which are 51 apart: for k = 0 they are
            // 6, 11, 17, 23, 28, 34, 40 and 45. Multiples of 51 are left out because the cube
            // already holds them.
            const auto V = static_cast<uint8_t>(51 * k + (51 * j * 2 + 9) / 18);
            P.push_back({V, V, V, 0});
        }
    return P;
}

// The 16 colours of the classic VGA table.
std::vector<TPaletteEntry> MakeVga() {
    static const uint8_t C[16][3] = {
        {0, 0, 0},     {128, 0, 0},     {0, 128, 0},     {128, 128, 0},  {0, 0, 128}, {128, 0, 128},
        {0, 128, 128}, {192, 192, 192}, {128, 128, 128}, {255, 0, 0},    {0, 255, 0}, {255, 255, 0},
        {0, 0, 255},   {255, 0, 255},   {0, 255, 255},   {255, 255, 255}};
    std::vector<TPaletteEntry> P;
    for (const auto& c : C) P.push_back({c[0], c[1], c[2], 0});
    return P;
}

// The extra grays of the halftone table, in index order (they are ascending).
const std::array<uint8_t, 40>& HalftoneGrays() {
    static const std::array<uint8_t, 40> G = [] {
        std::array<uint8_t, 40> A{};
        const auto& P = HalftonePalette();
        // The grays start at 216, right after the 6 x 6 x 6 cube; red alone is enough since the
        // three channels are equal.
        for (size_t i = 0; i < 40; ++i) A[i] = P[216 + i].peRed;
        return A;
    }();
    return G;
}

inline int Sq(int V) {
    return V * V;
}

} // namespace

const std::vector<TPaletteEntry>& HalftonePalette() {
    static const std::vector<TPaletteEntry> P = MakeHalftone();
    return P;
}

// The returned references are to static tables, so they stay valid after the call; formats without
// indices get the empty one.
const std::vector<TPaletteEntry>& DefaultPalette(TPixelFormat F) {
    static const std::vector<TPaletteEntry> Mono = {{0, 0, 0, 0}, {255, 255, 255, 0}};
    static const std::vector<TPaletteEntry> Vga = MakeVga();
    static const std::vector<TPaletteEntry> None;
    switch (F) {
    case pf1bit:
        return Mono;
    case pf4bit:
        return Vga;
    case pf8bit:
        return HalftonePalette();
    default:
        return None;
    }
}

// The halftone table is recognised by its contents, so an installed palette with the same 256
// entries also takes the arithmetic path in Nearest.
TColorMatcher::TColorMatcher(const std::vector<TPaletteEntry>& Entries)
    : FEntries(Entries), FHalftone(Entries == HalftonePalette()) {
    FKeys.fill(0xFFFFFFFFu); // no colour has this key: the top byte is never set
}

// Returns the index of the entry with the smallest squared RGB distance. The halftone case is
// computed directly; other tables go through a cache in front of Search. That cache is written
// without locking, so threads must not share one matcher.
uint32_t TColorMatcher::Nearest(uint8_t R, uint8_t G, uint8_t B) {
    if (FHalftone) {
        // Rounds each channel to the nearest multiple of 51: 25 gives level 0, 26 gives level 1
        // and 255 gives level 5.
        const int r = (R + 25) / 51, g = (G + 25) / 51, b = (B + 25) / 51;
        const int DCube = Sq(R - 51 * r) + Sq(G - 51 * g) + Sq(B - 51 * b);
        // Distance to a gray is convex in its level: only the two levels around the mean
        // can be nearest.
        const auto& Grays = HalftoneGrays();
        const int Sum = R + G + B;
        const auto It = std::lower_bound(Grays.begin(), Grays.end(), (Sum + 2) / 3);
        int Best = -1, DBest = DCube;
        // Tries the last gray below the rounded mean and the first one at or above it, or just one
        // of them at either end of the list. For (97, 97, 97) the cube offers 102 at distance 75,
        // but gray 96 is at distance 3, so the result is 216 + 15 = 231.
        for (auto J = It == Grays.begin() ? It : It - 1; J != Grays.end() && J <= It; ++J) {
            const int D = Sq(R - *J) + Sq(G - *J) + Sq(B - *J);
            // The strict comparison lets the cube colour win a tie.
            if (D < DBest) {
                DBest = D;
                Best = static_cast<int>(J - Grays.begin());
            }
        }
        return Best < 0 ? static_cast<uint32_t>(36 * r + 6 * g + b)
                        : static_cast<uint32_t>(216 + Best);
    }
    const uint32_t Key = uint32_t(R) | (uint32_t(G) << 8) | (uint32_t(B) << 16);
    // The top 12 bits of the product choose one of 4096 slots. Colours that share a slot simply
    // replace each other; the full key is compared, so a collision costs a new search and never a
    // wrong index.
    const uint32_t Slot = ((Key * 2654435761u) >> 20) & 4095u;
    if (FKeys[Slot] == Key) return FValues[Slot];
    const uint32_t I = Search(R, G, B);
    FKeys[Slot] = Key;
    // The index fits in a byte because Search looks at no more than 256 entries.
    FValues[Slot] = static_cast<uint8_t>(I);
    return I;
}

// Linear scan; among equally near or duplicate entries the lowest index wins, and an empty table
// gives 0.
uint32_t TColorMatcher::Search(uint8_t R, uint8_t G, uint8_t B) const {
    uint32_t Best = 0;
    int DBest = INT32_MAX;
    for (size_t i = 0; i < FEntries.size() && i < 256; ++i) {
        const auto& E = FEntries[i];
        const int D = Sq(R - E.peRed) + Sq(G - E.peGreen) + Sq(B - E.peBlue);
        if (D < DBest) {
            DBest = D;
            Best = static_cast<uint32_t>(i);
        }
    }
    return Best;
}

uint32_t GetRaw(TPixelFormat F, const uint8_t* Row, int32_t X) {
    switch (F) {
    case pf1bit:
        // The leftmost pixel is the highest bit: X = 10 reads byte 1 shifted right by 5.
        return (Row[X >> 3] >> (7 - (X & 7))) & 1u;
    case pf4bit:
        // Even columns are in the high half of the byte, odd ones in the low half.
        return (X & 1) ? Row[X >> 1] & 0x0Fu : uint32_t(Row[X >> 1] >> 4);
    case pf8bit:
        return Row[X];
    case pf15bit:
    case pf16bit:
        // Multi-byte pixels are assembled low byte first, so the result does not depend on the
        // machine's byte order.
        return uint32_t(Row[2 * X]) | (uint32_t(Row[2 * X + 1]) << 8);
    case pfDevice:
    case pf24bit: {
        const uint8_t* P = Row + 3 * static_cast<size_t>(X);
        return uint32_t(P[0]) | (uint32_t(P[1]) << 8) | (uint32_t(P[2]) << 16);
    }
    case pf32bit: {
        const uint8_t* P = Row + 4 * static_cast<size_t>(X);
        return uint32_t(P[0]) | (uint32_t(P[1]) << 8) | (uint32_t(P[2]) << 16) |
               (uint32_t(P[3]) << 24);
    }
    case pfCustom:
        break;
    }
    return 0;
}

// The inverse of GetRaw; bits of Raw beyond the pixel's size are ignored. For pf1bit and pf4bit
// the byte is read, changed and written back to keep its neighbours, so two threads must not write
// pixels that share a byte.
void PutRaw(TPixelFormat F, uint8_t* Row, int32_t X, uint32_t Raw) {
    switch (F) {
    case pf1bit: {
        const auto Bit = static_cast<uint8_t>(0x80u >> (X & 7));
        if (Raw & 1u)
            Row[X >> 3] |= Bit;
        else
            Row[X >> 3] &= static_cast<uint8_t>(~Bit);
        break;
    }
    case pf4bit: {
        uint8_t& Byte = Row[X >> 1];
        if (X & 1)
            Byte = static_cast<uint8_t>((Byte & 0xF0u) | (Raw & 0x0Fu));
        else
            Byte = static_cast<uint8_t>((Byte & 0x0Fu) | ((Raw & 0x0Fu) << 4));
        break;
    }
    case pf8bit:
        Row[X] = static_cast<uint8_t>(Raw);
        break;
    case pf15bit:
    case pf16bit:
        Row[2 * X] = static_cast<uint8_t>(Raw);
        Row[2 * X + 1] = static_cast<uint8_t>(Raw >> 8);
        break;
    case pfDevice:
    case pf24bit: {
        uint8_t* P = Row + 3 * static_cast<size_t>(X);
        P[0] = static_cast<uint8_t>(Raw);
        P[1] = static_cast<uint8_t>(Raw >> 8);
        P[2] = static_cast<uint8_t>(Raw >> 16);
        break;
    }
    case pf32bit: {
        uint8_t* P = Row + 4 * static_cast<size_t>(X);
        P[0] = static_cast<uint8_t>(Raw);
        P[1] = static_cast<uint8_t>(Raw >> 8);
        P[2] = static_cast<uint8_t>(Raw >> 16);
        P[3] = static_cast<uint8_t>(Raw >> 24);
        break;
    }
    case pfCustom:
        break;
    }
}

// Fills columns X0 up to but excluding X1; an empty or reversed range writes nothing.
void FillRaw(TPixelFormat F, uint8_t* Row, int32_t X0, int32_t X1, uint32_t Raw) {
    if (X1 <= X0) return;
    switch (F) {
    case pf8bit:
        std::memset(Row + X0, static_cast<int>(Raw & 0xFFu), static_cast<size_t>(X1 - X0));
        return;
    case pf32bit: {
        uint8_t Bytes[4];
        // Encoding one pixel through PutRaw keeps the byte order defined in one place.
        PutRaw(F, Bytes, 0, Raw);
        uint8_t* P = Row + 4 * static_cast<size_t>(X0);
        for (int32_t x = X0; x < X1; ++x, P += 4) std::memcpy(P, Bytes, 4);
        return;
    }
    case pfDevice:
    case pf24bit: {
        uint8_t* P = Row + 3 * static_cast<size_t>(X0);
        const auto B0 = static_cast<uint8_t>(Raw), B1 = static_cast<uint8_t>(Raw >> 8),
                   B2 = static_cast<uint8_t>(Raw >> 16);
        for (int32_t x = X0; x < X1; ++x, P += 3) {
            P[0] = B0;
            P[1] = B1;
            P[2] = B2;
        }
        return;
    }
    default:
        // Going pixel by pixel preserves the neighbours in partly covered bytes at both ends of a
        // run.
        for (int32_t x = X0; x < X1; ++x) PutRaw(F, Row, x, Raw);
    }
}

// Gives the raw value that PutRaw expects. Only pf32bit keeps A. Channels arrive blue first here,
// while Nearest takes red first. An indexed format without a matcher yields index 0.
uint32_t EncodePixel(TPixelFormat F, uint8_t B, uint8_t G, uint8_t R, uint8_t A,
                     TColorMatcher* Matcher) {
    switch (F) {
    case pf1bit:
    case pf4bit:
    case pf8bit:
        return Matcher ? Matcher->Nearest(R, G, B) : 0;
    case pf15bit:
        return (Reduce5(R) << 10) | (Reduce5(G) << 5) | Reduce5(B);
    case pf16bit:
        return (Reduce5(R) << 11) | (Reduce6(G) << 5) | Reduce5(B);
    case pfDevice:
    case pf24bit:
        return uint32_t(B) | (uint32_t(G) << 8) | (uint32_t(R) << 16);
    case pf32bit:
        return uint32_t(B) | (uint32_t(G) << 8) | (uint32_t(R) << 16) | (uint32_t(A) << 24);
    case pfCustom:
        break;
    }
    return 0;
}

// Writes 4 * Count bytes to Out, which must not overlap the source row. The fourth byte is copied
// for pf32bit and is 0 for the other formats.
void DecodeRow(const TFormatView& V, const uint8_t* Row, int32_t X0, int32_t Count, uint8_t* Out) {
    if (Count <= 0) return;
    switch (V.Format) {
    case pf32bit:
        std::memcpy(Out, Row + 4 * static_cast<size_t>(X0), 4 * static_cast<size_t>(Count));
        return;
    case pfDevice:
    case pf24bit: {
        const uint8_t* P = Row + 3 * static_cast<size_t>(X0);
        for (int32_t i = 0; i < Count; ++i, P += 3, Out += 4) {
            Out[0] = P[0];
            Out[1] = P[1];
            Out[2] = P[2];
            Out[3] = 0;
        }
        return;
    }
    case pf15bit:
    case pf16bit: {
        const bool Is16 = V.Format == pf16bit;
        for (int32_t i = 0; i < Count; ++i, Out += 4) {
            const uint32_t W = GetRaw(V.Format, Row, X0 + i);
            if (Is16) {
                Out[0] = Expand5(W & 31u);
                Out[1] = Expand6((W >> 5) & 63u);
                Out[2] = Expand5((W >> 11) & 31u);
            } else {
                Out[0] = Expand5(W & 31u);
                Out[1] = Expand5((W >> 5) & 31u);
                Out[2] = Expand5((W >> 10) & 31u);
            }
            Out[3] = 0;
        }
        return;
    }
    case pf1bit:
    case pf4bit:
    case pf8bit: {
        // A null palette counts as an empty table, so every index then decodes to black.
        const size_t N = V.Palette ? V.Palette->size() : 0;
        for (int32_t i = 0; i < Count; ++i, Out += 4) {
            const uint32_t I = GetRaw(V.Format, Row, X0 + i);
            if (I < N) {
                const TPaletteEntry& E = (*V.Palette)[I];
                Out[0] = E.peBlue;
                Out[1] = E.peGreen;
                Out[2] = E.peRed;
            } else {
                Out[0] = Out[1] = Out[2] = 0;
            }
            Out[3] = 0;
        }
        return;
    }
    case pfCustom:
        break;
    }
    // A format that cannot be stored still fills Out, with zeros, so the caller never reads stale
    // bytes.
    std::memset(Out, 0, 4 * static_cast<size_t>(Count));
}

// Takes 4 * Count bytes from In and writes them from column X0 on; the fourth byte survives only
// in pf32bit. Matcher matters only for indexed formats, and reusing one across rows keeps its
// cached colours.
void EncodeRow(TPixelFormat F, const uint8_t* In, int32_t Count, uint8_t* Row, int32_t X0,
               TColorMatcher* Matcher) {
    if (Count <= 0) return;
    switch (F) {
    case pf32bit:
        std::memcpy(Row + 4 * static_cast<size_t>(X0), In, 4 * static_cast<size_t>(Count));
        return;
    case pfDevice:
    case pf24bit: {
        uint8_t* P = Row + 3 * static_cast<size_t>(X0);
        for (int32_t i = 0; i < Count; ++i, P += 3, In += 4) {
            P[0] = In[0];
            P[1] = In[1];
            P[2] = In[2];
        }
        return;
    }
    default:
        for (int32_t i = 0; i < Count; ++i, In += 4)
            PutRaw(F, Row, X0 + i, EncodePixel(F, In[0], In[1], In[2], In[3], Matcher));
    }
}

} // namespace pixelcodec

} // namespace effects
