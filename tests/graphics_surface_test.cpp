// Sizes, pixel formats and their conversion, palettes, Assign and single pixels.
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "image/Graphics.h"

using namespace effects;

namespace {

// Exercises a bitmap's storage through its public calls: resizing, changing the pixel format,
// replacing the palette, assigning, and reading and writing single pixels. Colours are checked
// through Canvas()->Pixels and the exact bytes through ScanLine, with Px32 and Word to read whole
// pixels. Much is repeated over this list of formats, which leaves out pfCustom because setting it
// raises an error. Tests of refused calls also compare a row address noted before, to show that
// the storage was left alone.
const TPixelFormat AllStored[] = {pfDevice, pf1bit,  pf4bit,  pf8bit,
                                  pf15bit,  pf16bit, pf24bit, pf32bit};

// Gives the four bytes in memory order: blue, green, red and the fourth byte. It is meant for
// pf32bit bitmaps and does not check the column.
std::array<uint8_t, 4> Px32(const TBitmap& B, int X, int Y) {
    std::array<uint8_t, 4> P{};
    std::memcpy(P.data(), B.ScanLine(Y) + 4 * X, 4);
    return P;
}

// Puts the low byte first by hand, so the result does not depend on the machine's byte order. For
// pf15bit and pf16bit only.
uint16_t Word(const TBitmap& B, int X, int Y) {
    const uint8_t* P = B.ScanLine(Y) + 2 * X;
    return static_cast<uint16_t>(P[0] | (P[1] << 8));
}

} // namespace

TEST(BitmapSize, NewBitmapIsEmptyPf32) {
    TBitmap B;
    EXPECT_TRUE(B.Empty());
    EXPECT_EQ(B.Width(), 0);
    EXPECT_EQ(B.Height(), 0);
    EXPECT_EQ(B.PixelFormat(), pf32bit);
    EXPECT_THROW(B.ScanLine(0), EInvalidGraphicOperation);
}

TEST(BitmapSize, ZeroDimensionIsEmpty) {
    TBitmap B;
    B.SetSize(0, 10);
    EXPECT_TRUE(B.Empty());
    // Empty means no pixels, not no size: the other dimension is still remembered.
    EXPECT_EQ(B.Height(), 10);
    B.SetSize(10, 0);
    EXPECT_TRUE(B.Empty());
    // The setters change one dimension each, so the bitmap passes through 3 x 0 before it becomes
    // 3 x 2.
    B.Width(3);
    B.Height(2);
    EXPECT_FALSE(B.Empty());
}

TEST(BitmapSize, EmptyBitmapsWithOneDimensionConvertAndCopy) {
    for (TPixelFormat F : AllStored) {
        TBitmap B;
        B.PixelFormat(F);
        B.SetSize(0, 3);
        EXPECT_TRUE(B.Empty());
        EXPECT_NO_THROW(B.ScanLine(2)); // rows of no bytes
        // Picks a format other than F, since setting the same one would convert nothing.
        B.PixelFormat(F == pf32bit ? pf24bit : pf32bit);
        TBitmap C;
        C.Assign(&B);
        EXPECT_EQ(C.Height(), 3);
        C.Canvas()->FillRect(Rect(0, 0, 5, 5));
        B.Canvas()->CopyRect(Rect(0, 0, 2, 2), C.Canvas(), Rect(0, 0, 2, 2));
        EXPECT_TRUE(C.Empty());
    }
}

TEST(BitmapSize, NewPixelsTakeTheBrushColourAndOldOnesStay) {
    TBitmap B;
    B.PixelFormat(pf24bit);
    B.SetSize(2, 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x) EXPECT_EQ(B.Canvas()->Pixels(x, y), clWhite);
    B.Canvas()->Pixels(1, 1, RGB(10, 20, 30));
    // Changing the brush leaves existing pixels alone; it only decides the colour of those that
    // the next SetSize adds.
    B.Canvas()->Brush()->Color(RGB(1, 2, 3));
    B.SetSize(3, 3);
    EXPECT_EQ(B.Canvas()->Pixels(0, 0), clWhite);
    EXPECT_EQ(B.Canvas()->Pixels(1, 1), RGB(10, 20, 30));
    EXPECT_EQ(B.Canvas()->Pixels(2, 0), RGB(1, 2, 3));
    EXPECT_EQ(B.Canvas()->Pixels(0, 2), RGB(1, 2, 3));
    // Shrinking keeps the top left pixel and drops the rest, so reading (1, 1) now counts as
    // outside.
    B.SetSize(1, 1);
    EXPECT_EQ(B.Canvas()->Pixels(0, 0), clWhite);
    EXPECT_EQ(B.Canvas()->Pixels(1, 1), CLR_INVALID);
}

TEST(BitmapSize, EveryFormatResizesKeepingTheTopLeft) {
    for (TPixelFormat F : AllStored) {
        SCOPED_TRACE(int(F));
        TBitmap B;
        B.PixelFormat(F);
        // With 9 columns the old row ends inside a byte in pf1bit and pf4bit. Growing must then
        // fill the rest of that byte with the brush colour and still keep the old pixels in it.
        B.SetSize(9, 3);
        EXPECT_EQ(B.PixelFormat(), F);
        B.Canvas()->Pixels(8, 2, clBlack);
        B.Canvas()->Brush()->Color(clBlack);
        B.SetSize(17, 4);
        for (int x = 0; x < 17; ++x) {
            const TColor Want = x < 9 ? clWhite : clBlack;
            EXPECT_EQ(B.Canvas()->Pixels(x, 0), Want) << x;
            EXPECT_EQ(B.Canvas()->Pixels(x, 3), clBlack) << x;
        }
        EXPECT_EQ(B.Canvas()->Pixels(8, 2), clBlack);
    }
}

TEST(BitmapSize, EmptyBitmapUsesTheFormatLastSet) {
    TBitmap B;
    B.PixelFormat(pf16bit);
    B.SetSize(4, 1);
    EXPECT_EQ(B.PixelFormat(), pf16bit);
    EXPECT_EQ(Word(B, 3, 0), 0xFFFF);
    B.SetSize(0, 0);
    // With no pixels there is nothing to convert: the format is noted and used by the next
    // SetSize.
    B.PixelFormat(pf8bit);
    B.SetSize(2, 2);
    EXPECT_EQ(B.PixelFormat(), pf8bit);
}

TEST(BitmapSize, RowsAreDwordAlignedAndHoldWidthTimesBytes) {
    struct Case {
        TPixelFormat F;
        int W;
        size_t Stride;
    };
    // A row is its bits rounded up to whole bytes and then to a multiple of 4. At pf1bit, 33
    // pixels take 5 bytes and so 8; at pf24bit, 3 pixels take 9 and so 12.
    const Case Cases[] = {{pf1bit, 33, 8}, {pf4bit, 9, 8},   {pf8bit, 3, 4},
                          {pf15bit, 3, 8}, {pf16bit, 2, 4},  {pf24bit, 3, 12},
                          {pf24bit, 1, 4}, {pf32bit, 3, 12}, {pfDevice, 3, 12}};
    for (const Case& C : Cases) {
        TBitmap B;
        B.PixelFormat(C.F);
        B.SetSize(C.W, 2);
        EXPECT_EQ(B.Stride(), C.Stride) << int(C.F);
        // Rows lie in memory from top to bottom, one stride apart.
        EXPECT_EQ(B.ScanLine(1) - B.ScanLine(0), static_cast<ptrdiff_t>(C.Stride));
    }
}

TEST(BitmapSize, BadSizesRaiseAndLeaveTheBitmapAsItWas) {
    TBitmap B;
    B.PixelFormat(pf24bit);
    B.SetSize(3, 2);
    B.Canvas()->Pixels(2, 1, RGB(7, 8, 9));
    uint8_t* Row = B.ScanLine(1);
    const std::pair<int, int> Bad[] = {
        {-1, 2}, {3, -1}, {INT32_MIN, 2}, {100000, 100000}, {INT32_MAX, INT32_MAX}, {INT32_MAX, 1}};
    for (auto [W, H] : Bad) {
        SCOPED_TRACE(std::to_string(W) + " x " + std::to_string(H));
        EXPECT_THROW(B.SetSize(W, H), EInvalidGraphicOperation);
        EXPECT_EQ(B.Width(), 3);
        EXPECT_EQ(B.Height(), 2);
        EXPECT_EQ(B.PixelFormat(), pf24bit);
        EXPECT_EQ(B.ScanLine(1), Row);
        EXPECT_EQ(B.Canvas()->Pixels(2, 1), RGB(7, 8, 9));
    }
    EXPECT_THROW(B.Width(-5), EInvalidGraphicOperation);
    // The loop above has shown that this size raises; here only the text matters, which has to
    // tell a size out of range from a lack of memory.
    try {
        B.SetSize(100000, 100000);
    } catch (const EInvalidGraphicOperation& E) {
        EXPECT_NE(std::string(E.what()).find("too large"), std::string::npos) << E.what();
    }
}

TEST(BitmapSize, ScanLineOutsideRaises) {
    TBitmap B;
    B.SetSize(2, 2);
    EXPECT_NO_THROW(B.ScanLine(1));
    EXPECT_THROW(B.ScanLine(2), EInvalidGraphicOperation);
    EXPECT_THROW(B.ScanLine(-1), EInvalidGraphicOperation);
}

TEST(PixelFormat, White24To32IsFFFFFF00) {
    TBitmap B;
    B.PixelFormat(pf24bit);
    B.SetSize(3, 2);
    B.PixelFormat(pf32bit);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(Px32(B, x, y), (std::array<uint8_t, 4>{0xFF, 0xFF, 0xFF, 0x00}));
}

TEST(PixelFormat, SettingTheSameFormatKeepsEveryByte) {
    TBitmap B;
    B.SetSize(2, 1);
    uint8_t* P = B.ScanLine(0);
    // The fourth bytes, 4 and 200, are not zero on purpose: a real conversion would clear them, so
    // their survival shows that none took place.
    const uint8_t Bytes[8] = {1, 2, 3, 4, 5, 6, 7, 200};
    std::memcpy(P, Bytes, 8);
    B.PixelFormat(pf32bit);
    EXPECT_EQ(B.ScanLine(0), P);
    EXPECT_EQ(std::memcmp(B.ScanLine(0), Bytes, 8), 0);
}

TEST(PixelFormat, To24DropsTheFourthByte) {
    TBitmap B;
    B.SetSize(1, 1);
    const uint8_t Bytes[4] = {10, 20, 30, 40};
    std::memcpy(B.ScanLine(0), Bytes, 4);
    B.PixelFormat(pf24bit);
    EXPECT_EQ(B.ScanLine(0)[0], 10);
    EXPECT_EQ(B.ScanLine(0)[1], 20);
    EXPECT_EQ(B.ScanLine(0)[2], 30);
    // Going back to 32 bits gives a zero fourth byte: the 40 was lost on the way through pf24bit.
    B.PixelFormat(pf32bit);
    EXPECT_EQ(Px32(B, 0, 0), (std::array<uint8_t, 4>{10, 20, 30, 0}));
}

TEST(PixelFormat, PackingOf15And16Bits) {
    struct Case {
        TColor C;
        uint16_t W15, W16;
    };
    const Case Cases[] = {
        {RGB(255, 0, 0), 0x7C00, 0xF800},
        {RGB(0, 255, 0), 0x03E0, 0x07E0},
        {RGB(0, 0, 255), 0x001F, 0x001F},
        {clWhite, 0x7FFF, 0xFFFF},
        {clBlack, 0, 0},
        {RGB(8, 4, 8), (1 << 10) | (0 << 5) | 1, (1 << 11) | (1 << 5) | 1},
    };
    for (const Case& C : Cases) {
        for (TPixelFormat F : {pf15bit, pf16bit}) {
            TBitmap B;
            // The colour is first stored exactly in 24 bits, so the packing is done by the format
            // conversion and not by the pixel write.
            B.PixelFormat(pf24bit);
            B.SetSize(1, 1);
            B.Canvas()->Pixels(0, 0, C.C);
            B.PixelFormat(F);
            EXPECT_EQ(Word(B, 0, 0), F == pf15bit ? C.W15 : C.W16) << std::hex << C.C;
        }
    }
}

TEST(PixelFormat, ConversionRoundTrips) {
    // Colours each format holds exactly survive a trip through every wider format.
    struct Case {
        TPixelFormat F;
        TColor C;
    };
    // The values are ones that each format can give back. 132 is the 5-bit value 16 widened to
    // eight bits, 8 is the 5-bit value 1 and 4 is the 6-bit value 1; others would come back
    // rounded.
    const Case Cases[] = {
        {pf1bit, clBlack},           {pf1bit, clWhite},
        {pf4bit, RGB(128, 0, 128)},  {pf4bit, RGB(192, 192, 192)},
        {pf8bit, RGB(51, 102, 255)}, {pf15bit, RGB(255, 8, 132)},
        {pf16bit, RGB(255, 4, 132)}, {pf24bit, RGB(1, 2, 3)},
        {pfDevice, RGB(1, 2, 3)},
    };
    const TPixelFormat Wide[] = {pf24bit, pf32bit, pfDevice};
    for (const Case& C : Cases) {
        for (TPixelFormat Via : Wide) {
            TBitmap B;
            B.PixelFormat(C.F);
            B.SetSize(5, 2);
            B.Canvas()->Pixels(3, 1, C.C);
            // Checked before converting, so that a colour the format cannot hold is not blamed on
            // the trip.
            ASSERT_EQ(B.Canvas()->Pixels(3, 1), C.C) << int(C.F);
            B.PixelFormat(Via);
            EXPECT_EQ(B.Canvas()->Pixels(3, 1), C.C) << int(C.F) << " via " << int(Via);
            B.PixelFormat(C.F);
            EXPECT_EQ(B.Canvas()->Pixels(3, 1), C.C) << int(C.F) << " back from " << int(Via);
            EXPECT_EQ(B.Canvas()->Pixels(0, 0), clWhite);
        }
    }
}

TEST(PixelFormat, ToIndexedFormatsMapsToNearestEntry) {
    TBitmap B;
    B.PixelFormat(pf24bit);
    B.SetSize(3, 1);
    B.Canvas()->Pixels(0, 0, RGB(250, 5, 5));
    B.Canvas()->Pixels(1, 0, RGB(100, 100, 100));
    B.Canvas()->Pixels(2, 0, RGB(60, 60, 60));
    TBitmap C;
    // Each format starts from a new copy of the 24-bit original; converting C again and again
    // would match colours that were already reduced.
    C.Assign(&B);
    C.PixelFormat(pf8bit);
    ASSERT_NE(C.Palette(), nullptr);
    ASSERT_EQ(C.Colors().size(), 256u);
    EXPECT_EQ(C.Canvas()->Pixels(0, 0), RGB(255, 0, 0));
    EXPECT_EQ(C.Canvas()->Pixels(1, 0), RGB(102, 102, 102));
    // 60 lies between the cube's 51 and 102: one of the extra grays is nearer.
    const TColor G = C.Canvas()->Pixels(2, 0);
    EXPECT_EQ(GetRValue(G), GetGValue(G));
    // 51 is 9 away from 60, so a limit of 4 can only be met by one of the added grays.
    EXPECT_LE(std::abs(int(GetRValue(G)) - 60), 4);
    C.Assign(&B);
    C.PixelFormat(pf1bit);
    EXPECT_EQ(C.Colors().size(), 2u);
    // Squared distances for (250, 5, 5) are 62550 to black and 125025 to white. For gray 100 they
    // are 30000 and 72075, so both turn black.
    EXPECT_EQ(C.Canvas()->Pixels(0, 0), clBlack);
    EXPECT_EQ(C.Canvas()->Pixels(1, 0), clBlack);
    C.Assign(&B);
    C.PixelFormat(pf4bit);
    EXPECT_EQ(C.Colors().size(), 16u);
    EXPECT_EQ(C.Canvas()->Pixels(0, 0), RGB(255, 0, 0));
    EXPECT_EQ(C.Canvas()->Pixels(1, 0), RGB(128, 128, 128));
}

TEST(PixelFormat, HalftoneMatchingIsExactNearest) {
    // The fast matcher must agree with a plain search over the table.
    TBitmap B;
    B.PixelFormat(pf24bit);
    B.SetSize(64, 64);
    // A fixed seed gives the same colours on every run. The unsigned product wraps by definition,
    // and the low eight bits are shifted away because they repeat soonest in such a generator.
    uint32_t Seed = 12345;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            Seed = Seed * 1103515245u + 12345u;
            B.Canvas()->Pixels(x, y, (Seed >> 8) & 0xFFFFFF);
        }
    TBitmap C;
    C.Assign(&B);
    C.PixelFormat(pf8bit);
    const auto Pal = C.Colors();
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            const TColor S = B.Canvas()->Pixels(x, y);
            int Best = INT32_MAX;
            for (const auto& E : Pal) {
                const int D = (E.peRed - GetRValue(S)) * (E.peRed - GetRValue(S)) +
                              (E.peGreen - GetGValue(S)) * (E.peGreen - GetGValue(S)) +
                              (E.peBlue - GetBValue(S)) * (E.peBlue - GetBValue(S));
                Best = std::min(Best, D);
            }
            const auto& E = Pal[C.ScanLine(y)[x]];
            const int D = (E.peRed - GetRValue(S)) * (E.peRed - GetRValue(S)) +
                          (E.peGreen - GetGValue(S)) * (E.peGreen - GetGValue(S)) +
                          (E.peBlue - GetBValue(S)) * (E.peBlue - GetBValue(S));
            // Compares distances and not indices, because two entries can be equally near and
            // either is then a correct choice.
            ASSERT_EQ(D, Best) << x << "," << y;
        }
}

TEST(PixelFormat, CustomIsRefusedAndChangesNothing) {
    TBitmap B;
    B.PixelFormat(pf24bit);
    B.SetSize(2, 2);
    uint8_t* Row = B.ScanLine(0);
    EXPECT_THROW(B.PixelFormat(pfCustom), EInvalidGraphicOperation);
    EXPECT_EQ(B.PixelFormat(), pf24bit);
    EXPECT_EQ(B.ScanLine(0), Row);
    TBitmap E;
    // The refusal also holds for an empty bitmap, where a format would otherwise just be noted.
    EXPECT_THROW(E.PixelFormat(pfCustom), EInvalidGraphicOperation);
    EXPECT_EQ(E.PixelFormat(), pf32bit);
}

TEST(PixelFormat, EmptyBitmapRecordsTheFormat) {
    TBitmap B;
    B.PixelFormat(pf15bit);
    EXPECT_TRUE(B.Empty());
    EXPECT_EQ(B.PixelFormat(), pf15bit);
}

TEST(PixelFormat, IndexedToIndexedKeepsColours) {
    TBitmap B;
    B.PixelFormat(pf4bit);
    B.SetSize(3, 1);
    B.Canvas()->Pixels(0, 0, RGB(255, 0, 255));
    B.Canvas()->Pixels(1, 0, clBlack);
    // The tables of the two formats differ, so the pixels have to be matched by colour; copying
    // the indices would change what they show.
    B.PixelFormat(pf8bit);
    EXPECT_EQ(B.Canvas()->Pixels(0, 0), RGB(255, 0, 255));
    EXPECT_EQ(B.Canvas()->Pixels(1, 0), clBlack);
    EXPECT_EQ(B.Canvas()->Pixels(2, 0), clWhite);
    B.PixelFormat(pf1bit);
    EXPECT_EQ(B.Canvas()->Pixels(1, 0), clBlack);
    EXPECT_EQ(B.Canvas()->Pixels(2, 0), clWhite);
}

TEST(Palette, WriteTakesOwnershipAndKeepsBytes) {
    TBitmap B;
    B.PixelFormat(pf8bit);
    B.SetSize(2, 1);
    B.ScanLine(0)[0] = 1;
    B.ScanLine(0)[1] = 7;
    TMaxLogPalette L;
    L.palNumEntries = 2;
    L.palPalEntry[0] = {1, 2, 3, 0};
    L.palPalEntry[1] = {4, 5, 6, 0};
    HPALETTE P = CreatePalette(&L);
    ASSERT_NE(P, nullptr);
    B.Palette(P);
    // The bitmap hands back the very handle it was given, and the test does not delete it: it
    // belongs to the bitmap now.
    EXPECT_EQ(B.Palette(), P);
    EXPECT_EQ(B.ScanLine(0)[0], 1);
    EXPECT_EQ(B.ScanLine(0)[1], 7);
    EXPECT_EQ(B.Colors().size(), 2u);
    EXPECT_EQ(B.Canvas()->Pixels(0, 0), RGB(4, 5, 6));
    // An index past the table reads as black.
    EXPECT_EQ(B.Canvas()->Pixels(1, 0), clBlack);
    // Null takes the palette away. The bytes stay, and the index 7 that was past the two entries
    // now finds one in the default table. P must not be used from here on.
    B.Palette(nullptr);
    EXPECT_EQ(B.Palette(), nullptr);
    EXPECT_EQ(B.Colors().size(), 256u); // the format's default table
    EXPECT_EQ(B.ScanLine(0)[1], 7);
}

TEST(Palette, CreatePaletteRefusesBadRecords) {
    TMaxLogPalette L;
    L.palNumEntries = 0;
    EXPECT_EQ(CreatePalette(&L), nullptr);
    // 0 and 257 lie just outside the 1 to 256 entries that an 8-bit index can reach.
    L.palNumEntries = 257;
    EXPECT_EQ(CreatePalette(&L), nullptr);
    // A valid count again, so that the version is the only thing left to refuse.
    L.palNumEntries = 3;
    L.palVersion = 0x200;
    EXPECT_EQ(CreatePalette(&L), nullptr);
    EXPECT_EQ(CreatePalette(nullptr), nullptr);
}

TEST(Assign, IndependentCopyOfEverything) {
    TBitmap A;
    A.PixelFormat(pf8bit);
    A.SetSize(3, 2);
    A.ScanLine(1)[2] = 42;
    TMaxLogPalette L;
    L.palNumEntries = 1;
    L.palPalEntry[0] = {9, 9, 9, 0};
    A.Palette(CreatePalette(&L));
    TBitmap B;
    // The target starts with another size and format, so Assign has to replace both.
    B.SetSize(10, 10);
    B.Assign(&A);
    EXPECT_EQ(B.Width(), 3);
    EXPECT_EQ(B.Height(), 2);
    EXPECT_EQ(B.PixelFormat(), pf8bit);
    EXPECT_EQ(B.ScanLine(1)[2], 42);
    // Each bitmap needs a handle of its own: with a shared one, clearing A's palette below would
    // take B's away too.
    EXPECT_NE(B.Palette(), A.Palette());
    EXPECT_EQ(B.Colors(), A.Colors());
    B.ScanLine(1)[2] = 1;
    EXPECT_EQ(A.ScanLine(1)[2], 42);
    A.Palette(nullptr);
    EXPECT_EQ(B.Colors().size(), 1u);
    // Assigning a bitmap to itself must not release the pixels before they are copied.
    B.Assign(&B);
    EXPECT_EQ(B.ScanLine(1)[2], 1);
    TBitmap Empty;
    Empty.PixelFormat(pf16bit);
    // An empty source still passes on its format.
    B.Assign(&Empty);
    EXPECT_TRUE(B.Empty());
    EXPECT_EQ(B.PixelFormat(), pf16bit);
}

TEST(Pixels, ReadAndWriteInEveryFormat) {
    for (TPixelFormat F : AllStored) {
        TBitmap B;
        B.PixelFormat(F);
        B.SetSize(10, 3);
        // Column 9 is the last one and shares its byte with column 8 in pf1bit and pf4bit, so the
        // write must leave the other pixel's bits alone.
        B.Canvas()->Pixels(9, 2, clBlack);
        EXPECT_EQ(B.Canvas()->Pixels(9, 2), clBlack) << int(F);
        EXPECT_EQ(B.Canvas()->Pixels(8, 2), clWhite) << int(F);
        EXPECT_EQ(B.Canvas()->Pixels(10, 2), CLR_INVALID);
        EXPECT_EQ(B.Canvas()->Pixels(-1, 0), CLR_INVALID);
        B.Canvas()->Pixels(-1, 0, clBlack); // ignored
        B.Canvas()->Pixels(0, 3, clBlack);
        EXPECT_EQ(B.Canvas()->Pixels(0, 2), clWhite);
    }
}

TEST(Pixels, ThirtyTwoBitWritesAlphaZero) {
    TBitmap B;
    B.SetSize(1, 1);
    // Fills the pixel with a value other than zero, so a fourth byte of 0 can only come from the
    // write.
    std::memset(B.ScanLine(0), 0x77, 4);
    B.Canvas()->Pixels(0, 0, RGB(1, 2, 3));
    EXPECT_EQ(Px32(B, 0, 0), (std::array<uint8_t, 4>{3, 2, 1, 0}));
}

TEST(FillRect, ClipsAndUsesTheBrush) {
    TBitmap B;
    B.PixelFormat(pf24bit);
    B.SetSize(4, 4);
    B.Canvas()->Brush()->Color(clBlack);
    // Clipped to columns 0 and 1 and rows 2 and 3.
    B.Canvas()->FillRect(Rect(-5, 2, 2, 100));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(B.Canvas()->Pixels(x, y), (x < 2 && y >= 2) ? clBlack : clWhite);
    B.Canvas()->FillRect(Rect(3, 3, 1, 1)); // reversed: nothing
    EXPECT_EQ(B.Canvas()->Pixels(2, 2), clWhite);
    B.Canvas()->FillRect(Rect(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX));
    EXPECT_EQ(B.Canvas()->Pixels(3, 0), clBlack);
}

TEST(FillRect, SubByteFormatsTouchOnlyTheirPixels) {
    for (TPixelFormat F : {pf1bit, pf4bit}) {
        TBitmap B;
        B.PixelFormat(F);
        B.SetSize(11, 1);
        B.Canvas()->Brush()->Color(clBlack);
        // Columns 3 to 8 begin and end inside a byte. In pf1bit they are the last five bits of
        // byte 0 and the first of byte 1; in pf4bit both ends share a byte with a pixel that has
        // to stay white.
        B.Canvas()->FillRect(Rect(3, 0, 9, 1));
        for (int x = 0; x < 11; ++x)
            EXPECT_EQ(B.Canvas()->Pixels(x, 0), (x >= 3 && x < 9) ? clBlack : clWhite) << x;
    }
}
