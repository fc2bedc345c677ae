// BMP file images: what is written for each format, and reading it back.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "image/Graphics.h"
#include "image/internal/PixelCodec.h"

using namespace effects;

namespace {

// Puts the value together from single bytes, so the result does not depend on the processor's byte
// order. At + 4 must not pass the end of the stream; there is no check.
uint32_t U32(const TMemoryStream& S, int64_t At) {
    const auto* P = static_cast<const uint8_t*>(S.Memory()) + At;
    return uint32_t(P[0]) | (uint32_t(P[1]) << 8) | (uint32_t(P[2]) << 16) | (uint32_t(P[3]) << 24);
}
uint16_t U16(const TMemoryStream& S, int64_t At) {
    const auto* P = static_cast<const uint8_t*>(S.Memory()) + At;
    return static_cast<uint16_t>(P[0] | (P[1] << 8));
}

// A bitmap of format F with a few distinct colours the format holds exactly.
void Sample(TBitmap& B, TPixelFormat F, int W = 5, int H = 3) {
    B.PixelFormat(F);
    B.SetSize(W, H);
    const TColor Colours[] = {clBlack, RGB(255, 0, 0), RGB(0, 255, 0), RGB(0, 0, 255),
                              RGB(255, 255, 0)};
    // Half the pixels keep what SetSize left, in a chequered pattern. The others step through the
    // five colours with a shift of two per row: (1, 0) is red and (0, 1) green, so swapped rows or
    // columns do not look alike.
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            if ((x + y) % 2) B.Canvas()->Pixels(x, y, Colours[(x + 2 * y) % 5]);
}

// The sizes must agree first, as the loops use those of A to read both bitmaps.
void ExpectSamePixels(TBitmap& A, TBitmap& B) {
    ASSERT_EQ(A.Width(), B.Width());
    ASSERT_EQ(A.Height(), B.Height());
    for (int y = 0; y < A.Height(); ++y)
        for (int x = 0; x < A.Width(); ++x)
            EXPECT_EQ(A.Canvas()->Pixels(x, y), B.Canvas()->Pixels(x, y)) << x << "," << y;
}

} // namespace

TEST(BmpWrite, HeadersForEveryFormat) {
    struct Case {
        TPixelFormat F;
        uint16_t Bits;
        uint32_t Compression;
        uint32_t Colours;
    };
    // pf16bit alone is written with masks, because plain 16-bit data is read as 5-5-5. pfDevice is
    // stored as 24 bits.
    const Case Cases[] = {{pf1bit, 1, 0, 2},   {pf4bit, 4, 0, 16},  {pf8bit, 8, 0, 256},
                          {pf15bit, 16, 0, 0}, {pf16bit, 16, 3, 0}, {pf24bit, 24, 0, 0},
                          {pf32bit, 32, 0, 0}, {pfDevice, 24, 0, 0}};
    for (const Case& C : Cases) {
        SCOPED_TRACE(int(C.F));
        TBitmap B;
        Sample(B, C.F, 7, 3);
        TMemoryStream S;
        B.SaveToStream(&S);
        const uint32_t Masks = C.Compression == 3 ? 12 : 0;
        // 54 is the 14-byte file header plus the 40-byte info header; each colour takes 4 bytes.
        // At 8 bits that makes 54 + 1024 = 1078.
        const uint32_t Offset = 54 + Masks + 4 * C.Colours;
        // Rounds the row up to whole 32-bit words. Seven pixels of 24 bits are 168 bits, and (168
        // + 31) / 32 * 4 = 24 bytes, 3 of them padding.
        const uint32_t Row = (7 * C.Bits + 31) / 32 * 4;
        EXPECT_EQ(S.Size(), Offset + 3 * Row);
        EXPECT_EQ(U16(S, 0), 0x4D42);
        EXPECT_EQ(U32(S, 2), S.Size());
        EXPECT_EQ(U32(S, 10), Offset);
        EXPECT_EQ(U32(S, 14), 40u);
        EXPECT_EQ(U32(S, 18), 7u);
        EXPECT_EQ(U32(S, 22), 3u);
        EXPECT_EQ(U16(S, 26), 1);
        EXPECT_EQ(U16(S, 28), C.Bits);
        EXPECT_EQ(U32(S, 30), C.Compression);
        EXPECT_EQ(U32(S, 46), C.Colours);
        if (C.Compression == 3) {
            EXPECT_EQ(U32(S, 54), 0xF800u);
            EXPECT_EQ(U32(S, 58), 0x07E0u);
            EXPECT_EQ(U32(S, 62), 0x001Fu);
        }
        // Saving leaves the stream at the end of the file, so that more can be written after it.
        EXPECT_EQ(S.Position(), S.Size());
    }
}

TEST(BmpWrite, RowsAreBottomUpWithZeroPadding) {
    TBitmap B;
    B.PixelFormat(pf24bit);
    B.SetSize(1, 2);
    B.Canvas()->Pixels(0, 0, RGB(1, 2, 3)); // top row
    B.Canvas()->Pixels(0, 1, RGB(4, 5, 6));
    TMemoryStream S;
    B.SaveToStream(&S);
    const auto* P = static_cast<const uint8_t*>(S.Memory()) + 54;
    // The bottom pixel comes first, as blue, green, red and one zero, since a row of 3 bytes is
    // padded to 4.
    const uint8_t Want[8] = {6, 5, 4, 0, 3, 2, 1, 0};
    EXPECT_EQ(std::memcmp(P, Want, 8), 0);
}

TEST(BmpWrite, AtTheStreamsPosition) {
    TBitmap B;
    Sample(B, pf24bit);
    TMemoryStream S;
    // Three bytes in front move the file away from the start of the stream. Its stored pixel
    // offset still counts from the B, so the reader must add the position at which it began.
    S.Write("abc", 3);
    B.SaveToStream(&S);
    EXPECT_EQ(static_cast<const char*>(S.Memory())[3], 'B');
    S.Position(3);
    TBitmap C;
    C.LoadFromStream(&S);
    ExpectSamePixels(B, C);
    EXPECT_EQ(S.Position(), S.Size());
}

TEST(BmpWrite, EmptyBitmapOrNoStreamRaises) {
    TBitmap B;
    TMemoryStream S;
    EXPECT_THROW(B.SaveToStream(&S), EInvalidGraphicOperation);
    // The refusal has to come before any header is written, or the stream would keep half a file.
    EXPECT_EQ(S.Size(), 0);
    B.SetSize(1, 1);
    EXPECT_THROW(B.SaveToStream(nullptr), EInvalidGraphicOperation);
}

TEST(BmpRoundTrip, EveryFormatComesBackPixelForPixel) {
    for (TPixelFormat F : {pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit}) {
        SCOPED_TRACE(int(F));
        // These widths lie on both sides of byte and word limits: 8 pixels of 1 bit fill a byte, 9
        // need a second one, and 33 need a second 32-bit word.
        for (int W : {1, 2, 3, 7, 8, 9, 33}) {
            TBitmap B;
            Sample(B, F, W, 4);
            TMemoryStream S;
            B.SaveToStream(&S);
            S.Position(0);
            TBitmap C;
            C.LoadFromStream(&S);
            EXPECT_EQ(C.PixelFormat(), F);
            ExpectSamePixels(B, C);
            // The stored bytes themselves come back, not just the colours.
            const size_t Used = (static_cast<size_t>(W) * pixelcodec::BitsPerPixel(F) + 7) / 8;
            for (int y = 0; y < B.Height(); ++y)
                EXPECT_EQ(std::memcmp(B.ScanLine(y), C.ScanLine(y), Used), 0) << W << " " << y;
        }
    }
}

TEST(BmpRoundTrip, ThirtyTwoBitsKeepTheFourthByte) {
    TBitmap B;
    // No format is set, so the test relies on the default one having four bytes per pixel; the
    // copy below fills exactly two pixels.
    B.SetSize(2, 1);
    const uint8_t Bytes[8] = {1, 2, 3, 0x80, 4, 5, 6, 0xFF};
    std::memcpy(B.ScanLine(0), Bytes, 8);
    TMemoryStream S;
    B.SaveToStream(&S);
    S.Position(0);
    TBitmap C;
    C.LoadFromStream(&S);
    EXPECT_EQ(std::memcmp(C.ScanLine(0), Bytes, 8), 0);
}

TEST(BmpRoundTrip, PaletteComesBack) {
    TBitmap B;
    B.PixelFormat(pf8bit);
    B.SetSize(2, 2);
    TMaxLogPalette L;
    L.palNumEntries = 256;
    for (int i = 0; i < 256; ++i) {
        const auto V = static_cast<uint8_t>(i);
        // Green runs against red and blue, so the 256 entries all differ and a shifted table or a
        // swapped green channel shows. Entry 77 is 77, 178, 77, as checked at the end.
        L.palPalEntry[i] = {V, static_cast<uint8_t>(255 - i), V, 0};
    }
    B.Palette(CreatePalette(&L));
    B.ScanLine(1)[1] = 77;
    TMemoryStream S;
    B.SaveToStream(&S);
    S.Position(0);
    TBitmap C;
    C.LoadFromStream(&S);
    EXPECT_EQ(C.Colors(), B.Colors());
    EXPECT_EQ(C.ScanLine(1)[1], 77);
    EXPECT_EQ(C.Canvas()->Pixels(1, 1), RGB(77, 178, 77));
}
