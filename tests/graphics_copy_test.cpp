// Rectangle copies: scaling without interpolation, AND on shrinking, clipping, formats.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "image/Graphics.h"

using namespace effects;

namespace {

// A pf32bit bitmap whose pixel (x, y) is Values[y * W + x], given as 0xAARRGGBB and stored as
// its bytes blue, green, red, alpha.
void Fill32(TBitmap& B, int W, int H, const std::vector<uint32_t>& Values) {
    // Every byte is written below, so a bitmap of the same size can be filled again between two
    // cases without traces of the last copy.
    B.PixelFormat(pf32bit);
    B.SetSize(W, H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            for (int c = 0; c < 4; ++c)
                B.ScanLine(y)[4 * x + c] =
                    static_cast<uint8_t>(Values[static_cast<size_t>(y * W + x)] >> (8 * c));
}

// The inverse of Fill32, for pf32bit bitmaps only, as it reads four bytes a pixel. The words start
// at zero because the bytes are ORed in, and each byte is widened to uint32_t first so that a top
// byte of 0x80 or more is not shifted into the sign bit of an int.
std::vector<uint32_t> Words(const TBitmap& B) {
    std::vector<uint32_t> V(static_cast<size_t>(B.Width() * B.Height()));
    for (int y = 0; y < B.Height(); ++y)
        for (int x = 0; x < B.Width(); ++x)
            for (int c = 0; c < 4; ++c)
                V[static_cast<size_t>(y * B.Width() + x)] |= uint32_t(B.ScanLine(y)[4 * x + c])
                                                             << (8 * c);
    return V;
}

constexpr uint32_t Z = 0x11111111; // untouched destination pixels

} // namespace

TEST(CopyRect, TwoByTwoOntoFourByFourGivesBlocks) {
    TBitmap S, D;
    Fill32(S, 2, 2, {0xFF102030, 0x80405060, 0x00708090, 0x01A0B0C0});
    Fill32(D, 4, 4, std::vector<uint32_t>(16, Z));
    D.Canvas()->CopyRect(Rect(0, 0, 4, 4), S.Canvas(), Rect(0, 0, 2, 2));
    const uint32_t A = 0xFF102030, B = 0x80405060, C = 0x00708090, E = 0x01A0B0C0;
    EXPECT_EQ(Words(D), (std::vector<uint32_t>{A, A, B, B, A, A, B, B, C, C, E, E, C, C, E, E}));
}

TEST(CopyRect, EnlargingByUnevenFactorsRepeatsWholeColumns) {
    TBitmap S, D;
    Fill32(S, 2, 1, {1, 2});
    Fill32(D, 5, 1, std::vector<uint32_t>(5, Z));
    // Destination column x shows source column x * 2 / 5 rounded down: 0, 0, 0, 1, 1. No
    // in-between values are made.
    D.Canvas()->CopyRect(Rect(0, 0, 5, 1), S.Canvas(), Rect(0, 0, 2, 1));
    EXPECT_EQ(Words(D), (std::vector<uint32_t>{1, 1, 1, 2, 2}));
}

TEST(CopyRect, ShrinkingCombinesByAnd) {
    TBitmap S, D;
    // Columns collapse in pairs, rows in pairs: each destination pixel is the AND of a 2 x 2
    // block.
    Fill32(S, 4, 2,
           {0xFF00FF0F, 0x0F0FFFFF, 0xFFFFFFFF, 0x12345678, //
            0xF0F0F0FF, 0xFFFFFFFF, 0x0000FFFF, 0xFFFFFFFF});
    Fill32(D, 2, 1, {Z, Z});
    D.Canvas()->CopyRect(Rect(0, 0, 2, 1), S.Canvas(), Rect(0, 0, 4, 2));
    // The words of all ones are left out because AND with them changes nothing. The results are
    // 0x0000F00F and 0x00005678.
    EXPECT_EQ(Words(D), (std::vector<uint32_t>{0xFF00FF0F & 0x0F0FFFFF & 0xF0F0F0FF,
                                               0x12345678 & 0x0000FFFF}));
    // Three columns onto two: the groups are {0} and {1, 2}.
    TBitmap T;
    Fill32(T, 2, 1, {Z, Z});
    // Group d starts at source column d * 3 / 2 rounded down, so the groups start at 0 and 1 and
    // the last one ends at 3. The second is 0x0F0FFFFF AND all ones.
    T.Canvas()->CopyRect(Rect(0, 0, 2, 1), S.Canvas(), Rect(0, 0, 3, 1));
    EXPECT_EQ(Words(T), (std::vector<uint32_t>{0xFF00FF0F, 0x0F0FFFFF}));
}

TEST(CopyRect, ShrinkingWhiteAndBlackGivesBlack) {
    // The classic effect of AND stretching: thin black lines survive shrinking.
    TBitmap S, D;
    S.PixelFormat(pf24bit);
    S.SetSize(8, 8);
    // Pixel (5, 6) lies in the block of columns 4 to 7 and rows 4 to 7, which becomes destination
    // pixel (1, 1). White is all ones and black all zeros, so a single black pixel decides its
    // block.
    S.Canvas()->Pixels(5, 6, clBlack);
    D.PixelFormat(pf24bit);
    D.SetSize(2, 2);
    D.Canvas()->CopyRect(Rect(0, 0, 2, 2), S.Canvas(), Rect(0, 0, 8, 8));
    EXPECT_EQ(D.Canvas()->Pixels(0, 0), clWhite);
    EXPECT_EQ(D.Canvas()->Pixels(1, 1), clBlack);
    EXPECT_EQ(D.Canvas()->Pixels(0, 1), clWhite);
}

TEST(CopyRect, ClipsBothRectanglesKeepingTheMapping) {
    TBitmap S, D;
    Fill32(S, 3, 1, {1, 2, 3});
    Fill32(D, 4, 1, {Z, Z, Z, Z});
    // Source starts one column left of the bitmap: destination column 0 would show it and
    // stays untouched; the rest map one to one.
    D.Canvas()->CopyRect(Rect(0, 0, 4, 1), S.Canvas(), Rect(-1, 0, 3, 1));
    EXPECT_EQ(Words(D), (std::vector<uint32_t>{Z, 1, 2, 3}));
    Fill32(D, 4, 1, {Z, Z, Z, Z});
    // The scale comes from the whole rectangles, before clipping. Column x shows source column (x
    // + 2) * 3 / 4 rounded down: 1 for column 0 and 2 for column 1, hence the values 2 and 3.
    D.Canvas()->CopyRect(Rect(-2, 0, 2, 1), S.Canvas(), Rect(0, 0, 3, 1)); // 3 onto 4
    EXPECT_EQ(Words(D), (std::vector<uint32_t>{2, 3, Z, Z}));
    Fill32(D, 4, 1, {Z, Z, Z, Z});
    // Three columns onto eight: the two visible ones are the first two of the rectangle, and 0 * 3
    // / 8 and 1 * 3 / 8 both give source column 0.
    D.Canvas()->CopyRect(Rect(2, 0, 10, 1), S.Canvas(), Rect(0, 0, 3, 1));
    EXPECT_EQ(Words(D), (std::vector<uint32_t>{Z, Z, 1, 1}));
}

TEST(CopyRect, HugeRectanglesMapWithoutOverflow) {
    TBitmap S, D;
    Fill32(S, 2, 2, {1, 2, 3, 4});
    Fill32(D, 2, 2, {Z, Z, Z, Z});
    // Source far larger than the bitmap, shrunk onto a huge destination: the visible part
    // maps one to one from the source's middle, where nothing is.
    D.Canvas()->CopyRect(Rect(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX), S.Canvas(),
                         Rect(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX));
    EXPECT_EQ(Words(D), (std::vector<uint32_t>{1, 2, 3, 4}));
    Fill32(D, 2, 2, {Z, Z, Z, Z});
    // Column 0 is 2^31 columns into a rectangle 2^32 - 1 wide, just past the half. Rows behave
    // alike, so all visible pixels show source pixel (1, 1), which is 4.
    D.Canvas()->CopyRect(Rect(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX), S.Canvas(),
                         Rect(0, 0, 2, 2));
    // Destination column 0 lies in the second half of the huge rectangle: source column 1.
    EXPECT_EQ(Words(D), (std::vector<uint32_t>{4, 4, 4, 4}));
    D.Canvas()->StretchDraw(Rect(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX), &S);
    EXPECT_EQ(Words(D), (std::vector<uint32_t>{4, 4, 4, 4}));
}

TEST(CopyRect, NoAreaCopiesNothing) {
    TBitmap S, D, Empty;
    Fill32(S, 2, 2, {1, 2, 3, 4});
    Fill32(D, 2, 2, {Z, Z, Z, Z});
    // One source has no width and the next is reversed: a reversed rectangle counts as having no
    // area and is not mirrored.
    D.Canvas()->CopyRect(Rect(0, 0, 2, 2), S.Canvas(), Rect(1, 1, 1, 2));
    D.Canvas()->CopyRect(Rect(0, 0, 2, 2), S.Canvas(), Rect(2, 2, 0, 0));
    D.Canvas()->CopyRect(Rect(0, 0, 2, 2), Empty.Canvas(), Rect(0, 0, 2, 2));
    D.Canvas()->CopyRect(Rect(0, 0, 2, 2), S.Canvas(), Rect(5, 5, 7, 7)); // all outside
    D.Canvas()->CopyRect(Rect(1, 1, 1, 1), S.Canvas(), Rect(0, 0, 2, 2));
    EXPECT_EQ(Words(D), (std::vector<uint32_t>{Z, Z, Z, Z}));
    // An empty destination stays empty; a copy does not make it grow.
    Empty.Canvas()->CopyRect(Rect(0, 0, 2, 2), S.Canvas(), Rect(0, 0, 2, 2));
    EXPECT_TRUE(Empty.Empty());
}

TEST(CopyRect, WithinOneBitmapOverlappingIsSafe) {
    TBitmap B;
    Fill32(B, 5, 1, {1, 2, 3, 4, 5});
    // Source and destination share pixels. Copying in place from left to right would carry the
    // first value along and give 1, 1, 1, 1, 1.
    B.Canvas()->CopyRect(Rect(1, 0, 5, 1), B.Canvas(), Rect(0, 0, 4, 1));
    EXPECT_EQ(Words(B), (std::vector<uint32_t>{1, 1, 2, 3, 4}));
    // The opposite shift, where copying in place from right to left would spread the last value
    // instead. Together the two rule out any fixed direction without a buffer.
    B.Canvas()->CopyRect(Rect(0, 0, 4, 1), B.Canvas(), Rect(1, 0, 5, 1));
    EXPECT_EQ(Words(B), (std::vector<uint32_t>{1, 2, 3, 4, 4}));
    // Column 1 is both the source of value 2 and a destination for value 1, so the source has to
    // be read before it is overwritten.
    B.Canvas()->CopyRect(Rect(0, 0, 5, 1), B.Canvas(), Rect(0, 0, 2, 1)); // scaled
    EXPECT_EQ(Words(B), (std::vector<uint32_t>{1, 1, 1, 2, 2}));
}

TEST(CopyRect, ConvertsColoursBetweenFormats) {
    TBitmap S;
    S.PixelFormat(pf24bit);
    S.SetSize(2, 1);
    S.Canvas()->Pixels(0, 0, RGB(255, 0, 0));
    S.Canvas()->Pixels(1, 0, RGB(0, 0, 0));
    const TPixelFormat Targets[] = {pf1bit,  pf4bit,  pf8bit,  pf15bit,
                                    pf16bit, pf24bit, pf32bit, pfDevice};
    for (TPixelFormat F : Targets) {
        TBitmap D;
        D.PixelFormat(F);
        D.SetSize(4, 2);
        D.Canvas()->CopyRect(Rect(0, 0, 4, 2), S.Canvas(), Rect(0, 0, 2, 1));
        // With only black and white to choose from, red goes to black: its squared distance is 255
        // * 255 to black and twice that to white.
        const TColor Red = F == pf1bit ? clBlack : RGB(255, 0, 0);
        // The source is doubled in both directions, so (1, 1) comes from the red pixel and (2, 0)
        // from the black one.
        EXPECT_EQ(D.Canvas()->Pixels(1, 1), Red) << int(F);
        EXPECT_EQ(D.Canvas()->Pixels(2, 0), clBlack) << int(F);
        if (F == pf32bit) {
            EXPECT_EQ(D.ScanLine(0)[3], 0); // from a format without alpha
        }
    }
    // 32-bit into 24-bit drops the alpha byte.
    TBitmap A, T;
    Fill32(A, 1, 1, {0xAA010203});
    T.PixelFormat(pf24bit);
    T.SetSize(1, 1);
    T.Canvas()->CopyRect(Rect(0, 0, 1, 1), A.Canvas(), Rect(0, 0, 1, 1));
    EXPECT_EQ(T.Canvas()->Pixels(0, 0), RGB(1, 2, 3));
}

TEST(CopyRect, OneToOneBetweenFormatsConvertsLikePixelFormat) {
    const TPixelFormat Formats[] = {pf1bit,  pf4bit,  pf8bit,  pf15bit,
                                    pf16bit, pf24bit, pf32bit, pfDevice};
    for (TPixelFormat From : Formats)
        for (TPixelFormat To : Formats) {
            TBitmap S;
            S.PixelFormat(pf24bit);
            S.SetSize(9, 2);
            for (int x = 0; x < 9; ++x)
                S.Canvas()->Pixels(
                    x, 1,
                    RGB(static_cast<uint8_t>(30 * x), 200, static_cast<uint8_t>(255 - 20 * x)));
            // Reducing the source first means that both ways to the target, the copy and the
            // PixelFormat call on Want, start from the same pixels, whatever was lost here.
            S.PixelFormat(From);
            TBitmap Want;
            Want.Assign(&S);
            Want.PixelFormat(To);
            TBitmap D;
            D.PixelFormat(To);
            D.SetSize(11, 3);
            // The offset of one column matters for pf1bit and pf4bit, where pixels share a byte:
            // source and destination are then not aligned, and the copy must shift bits and spare
            // the neighbour at column 0.
            D.Canvas()->CopyRect(Rect(1, 1, 10, 3), S.Canvas(), Rect(0, 0, 9, 2));
            for (int y = 0; y < 2; ++y)
                for (int x = 0; x < 9; ++x)
                    EXPECT_EQ(D.Canvas()->Pixels(x + 1, y + 1), Want.Canvas()->Pixels(x, y))
                        << int(From) << " -> " << int(To) << " at " << x << "," << y;
            EXPECT_EQ(D.Canvas()->Pixels(0, 0), clWhite);
            if (To == pf32bit) {
                // The source's fourth byte is zero as well when it is pf32bit, as it was converted
                // from pf24bit, so zero is right for every source format.
                EXPECT_EQ(D.ScanLine(1)[4 * 1 + 3], 0);
            }
        }
}

TEST(CopyRect, SameFormatIndexedCopiesIndices) {
    TBitmap S, D;
    for (TBitmap* B : {&S, &D}) {
        B->PixelFormat(pf4bit);
        B->SetSize(5, 1);
    }
    S.Canvas()->Pixels(3, 0, RGB(255, 0, 255));
    D.Canvas()->CopyRect(Rect(0, 0, 5, 1), S.Canvas(), Rect(0, 0, 5, 1));
    for (int x = 0; x < 5; ++x) EXPECT_EQ(D.Canvas()->Pixels(x, 0), S.Canvas()->Pixels(x, 0));
    // Columns 3 and 4 fall together. ANDing the index of the magenta pixel with that of white must
    // leave the first as it was.
    D.Canvas()->CopyRect(Rect(0, 0, 1, 1), S.Canvas(), Rect(3, 0, 5, 1)); // AND of indices
    EXPECT_EQ(D.Canvas()->Pixels(0, 0), RGB(255, 0, 255));
}

TEST(StretchDraw, EveryDestinationPixelIsOneSourcePixel) {
    TBitmap S, D;
    Fill32(S, 4, 2, {0xF0, 0x0F, 0x33, 0xCC, 0x01, 0x02, 0x04, 0x08});
    Fill32(D, 2, 1, {Z, Z});
    D.Canvas()->StretchDraw(Rect(0, 0, 2, 1), &S);
    // Unlike CopyRect, nothing is combined: columns 0 and 2 of row 0 are taken as they are. AND
    // over the first block would give 0 instead of 0xF0.
    EXPECT_EQ(Words(D), (std::vector<uint32_t>{0xF0, 0x33}));
    Fill32(D, 8, 2, std::vector<uint32_t>(16, Z));
    D.Canvas()->StretchDraw(Rect(0, 0, 8, 2), &S);
    EXPECT_EQ(Words(D), (std::vector<uint32_t>{0xF0, 0xF0, 0x0F, 0x0F, 0x33, 0x33, 0xCC, 0xCC, 0x01,
                                               0x01, 0x02, 0x02, 0x04, 0x04, 0x08, 0x08}));
    // Alpha is copied between 32-bit bitmaps; clipping applies.
    TBitmap A;
    Fill32(A, 1, 1, {0xAB123456});
    Fill32(D, 2, 2, std::vector<uint32_t>(4, Z));
    // One pixel is stretched over columns and rows 1 to 4, of which only (1, 1) is inside the
    // bitmap.
    D.Canvas()->StretchDraw(Rect(1, 1, 5, 5), &A);
    EXPECT_EQ(Words(D), (std::vector<uint32_t>{Z, Z, Z, 0xAB123456}));
    // A null or empty source draws nothing and raises nothing, so the first word is still
    // untouched.
    D.Canvas()->StretchDraw(Rect(0, 0, 1, 1), nullptr);
    TBitmap Empty;
    D.Canvas()->StretchDraw(Rect(0, 0, 1, 1), &Empty);
    EXPECT_EQ(Words(D)[0], Z);
}
