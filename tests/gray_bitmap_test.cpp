// 8-bit bitmaps with a gray colour table.
#include <gtest/gtest.h>

#include "image/GrayBitmap.h"

using namespace effects;

TEST(GrayBitmap, NewOneIsEmptyPf8bitWithTheGrayTable) {
    // No size is set here: a new bitmap has its format and its 256 entries before it holds pixels.
    TGrayBitmap G;
    EXPECT_TRUE(G.Empty());
    EXPECT_EQ(G.PixelFormat(), pf8bit);
    ASSERT_NE(G.Palette(), nullptr);
    const auto C = G.Colors();
    ASSERT_EQ(C.size(), 256u);
    EXPECT_EQ(C[0], (TPaletteEntry{0, 0, 0, 0}));
    EXPECT_EQ(C[128], (TPaletteEntry{128, 128, 128, 0}));
    EXPECT_EQ(C[255], (TPaletteEntry{255, 255, 255, 0}));
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(C[static_cast<size_t>(i)].peRed, i);
        EXPECT_EQ(C[static_cast<size_t>(i)].peFlags, 0);
    }
}

TEST(GrayBitmap, SizedThreeByTwoHoldsThreeBytesARow) {
    TGrayBitmap G;
    G.Width(3);
    G.Height(2);
    EXPECT_EQ(G.Width(), 3);
    EXPECT_EQ(G.Height(), 2);
    EXPECT_EQ(G.PixelFormat(), pf8bit);
    // The byte is an index. The canvas reads it through entry 200 of the gray table, so it comes
    // back as RGB(200, 200, 200).
    G.ScanLine(1)[2] = 200;
    EXPECT_EQ(G.Canvas()->Pixels(2, 1), RGB(200, 200, 200));
    // New pixels are white: the gray table's entry 255.
    EXPECT_EQ(G.ScanLine(0)[0], 255);
}

TEST(GrayBitmap, UpdatePaletteKeepsTheBytes) {
    TGrayBitmap G;
    G.SetSize(4, 1);
    // The bytes are 7, 67, 127 and 187: all fit in eight bits, so the cast loses nothing and the
    // same formula serves for the check.
    for (int x = 0; x < 4; ++x) G.ScanLine(0)[x] = static_cast<uint8_t>(60 * x + 7);
    G.UpdatePalette();
    for (int x = 0; x < 4; ++x) EXPECT_EQ(G.ScanLine(0)[x], 60 * x + 7);
}

TEST(GrayBitmap, DeleteThenUpdateRestoresTheTable) {
    TGrayBitmap G;
    // Taken before the deletion, as the reference for both comparisons below.
    const auto Gray = G.Colors();
    G.DeletePalette();
    EXPECT_EQ(G.Palette(), nullptr);
    EXPECT_NE(G.Colors(), Gray);
    G.UpdatePalette();
    EXPECT_EQ(G.Colors(), Gray);
}

TEST(GrayBitmap, UpdatePaletteConvertsOtherFormatsFirst) {
    TGrayBitmap G;
    G.PixelFormat(pf24bit);
    G.SetSize(2, 1);
    G.Canvas()->Pixels(0, 0, RGB(51, 51, 51));
    // Black is the pixel checked at the end: its index must be 0, which the gray table reads as
    // black too.
    G.Canvas()->Pixels(1, 0, clBlack);
    G.UpdatePalette();
    EXPECT_EQ(G.PixelFormat(), pf8bit);
    EXPECT_EQ(G.Colors().size(), 256u);
    EXPECT_EQ(G.Colors()[128].peRed, 128);
    // The bytes are the halftone indices of the old colours, now read as gray levels.
    EXPECT_EQ(G.ScanLine(0)[1], 0);
}

TEST(GrayBitmap, UserTableIsReplacedByUpdate) {
    TGrayBitmap G;
    TMaxLogPalette L;
    // The entries themselves do not matter here; the test looks at their number alone, which goes
    // from 2 back to 256.
    L.palNumEntries = 2;
    G.Palette(CreatePalette(&L));
    EXPECT_EQ(G.Colors().size(), 2u);
    G.UpdatePalette();
    EXPECT_EQ(G.Colors().size(), 256u);
}
