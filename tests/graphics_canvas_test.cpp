// Drawing on the canvas: frames, ellipses and polygons, clipped to the bitmap.
#include <gtest/gtest.h>

#include <string>

#include "image/Graphics.h"

using namespace effects;

namespace {

// Draws shapes on small bitmaps in one brush and one pen colour and checks which pixels took which
// colour. Prepare sets up the bitmap; Picture turns it into text that is compared with the text
// Lines builds, so a failed test shows the shape. Shapes too large to write out are probed pixel
// by pixel or checked for symmetry and closed outlines.
constexpr TColor Brush = RGB(0, 0, 255);
constexpr TColor Pen = RGB(255, 0, 0);

// A white pf24bit bitmap with the test's brush and pen.
void Prepare(TBitmap& B, int W, int H, TPixelFormat F = pf24bit) {
    B.PixelFormat(F);
    B.SetSize(W, H);
    // Set after SetSize because new pixels take the brush colour: the other order would give a
    // blue background instead of a white one.
    B.Canvas()->Brush()->Color(Brush);
    B.Canvas()->Pen()->Color(Pen);
}

// One character per pixel: '.' white, 'b' brush, 'p' pen, '?' anything else.
std::string Picture(TBitmap& B) {
    std::string S;
    for (int y = 0; y < B.Height(); ++y) {
        for (int x = 0; x < B.Width(); ++x) {
            const TColor C = B.Canvas()->Pixels(x, y);
            S += C == clWhite ? '.' : C == Brush ? 'b' : C == Pen ? 'p' : '?';
        }
        S += '\n';
    }
    return S;
}

// Ends each row with a newline, the last one too, because Picture does the same and the strings
// are compared whole.
std::string Lines(std::initializer_list<const char*> L) {
    std::string S;
    for (const char* Line : L) (S += Line) += '\n';
    return S;
}

// Compares each pixel with its mirror image in both directions. With W = 5, column 1 is paired
// with column 3 and column 2 with itself.
bool Symmetric(TBitmap& B) {
    const int W = B.Width(), H = B.Height();
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const TColor C = B.Canvas()->Pixels(x, y);
            if (C != B.Canvas()->Pixels(W - 1 - x, y) || C != B.Canvas()->Pixels(x, H - 1 - y))
                return false;
        }
    return true;
}

} // namespace

TEST(FrameRect, BorderJustInsideInTheBrushColour) {
    TBitmap B;
    Prepare(B, 6, 5);
    // Right and bottom are exclusive, so the frame runs over columns 1 to 4 and rows 1 to 4.
    B.Canvas()->FrameRect(Rect(1, 1, 5, 5));
    EXPECT_EQ(Picture(B), Lines({"......", ".bbbb.", ".b..b.", ".b..b.", ".bbbb."}));
}

TEST(FrameRect, ClippedAndDegenerate) {
    TBitmap B;
    Prepare(B, 4, 3);
    // The frame's left side (column -1) and bottom side (row 9) fall outside. What stays is the
    // top side on row 1 and the right side in column 2.
    B.Canvas()->FrameRect(Rect(-1, 1, 3, 10));
    EXPECT_EQ(Picture(B), Lines({"....", "bbb.", "..b."}));
    TBitmap C;
    Prepare(C, 3, 3);
    C.Canvas()->FrameRect(Rect(1, 0, 2, 3)); // one column wide
    C.Canvas()->FrameRect(Rect(2, 2, 2, 3)); // no area: nothing
    EXPECT_EQ(Picture(C), Lines({".b.", ".b.", ".b."}));
}

TEST(Ellipse, InscribedWithOutlineAndInterior) {
    TBitmap B;
    Prepare(B, 9, 7);
    B.Canvas()->Ellipse(Rect(0, 0, 9, 7));
    EXPECT_EQ(Picture(B), Lines({
                              "...ppp...",
                              ".ppbbbpp.",
                              "pbbbbbbbp",
                              "pbbbbbbbp",
                              "pbbbbbbbp",
                              ".ppbbbpp.",
                              "...ppp...",
                          }));
}

TEST(Ellipse, SymmetricForEverySmallSize) {
    for (int W = 1; W <= 12; ++W)
        for (int H = 1; H <= 12; ++H) {
            // A fresh bitmap for each size, so nothing drawn earlier can fill a gap.
            TBitmap B;
            Prepare(B, W, H);
            B.Canvas()->Ellipse(Rect(0, 0, W, H));
            ASSERT_TRUE(Symmetric(B)) << W << " x " << H << "\n" << Picture(B);
            // Every row and column of the rectangle is touched, the corners are not.
            const std::string P = Picture(B);
            // A picture row takes W + 1 characters with its newline, so row y starts at y * (W +
            // 1).
            for (int y = 0; y < H; ++y)
                EXPECT_NE(P.substr(static_cast<size_t>(y * (W + 1)), static_cast<size_t>(W)),
                          std::string(static_cast<size_t>(W), '.'))
                    << W << " x " << H << "\n"
                    << P;
            // At a width or height of 1 or 2 the outline may itself cover the corners. One corner
            // is enough, as symmetry was asserted above.
            if (W > 2 && H > 2) {
                EXPECT_EQ(B.Canvas()->Pixels(0, 0), clWhite);
            }
        }
}

TEST(Ellipse, OutlineIsClosedAroundTheInterior) {
    // No interior pixel touches a white pixel: the pen surrounds the brush.
    TBitmap B;
    Prepare(B, 40, 25);
    B.Canvas()->Ellipse(Rect(3, 2, 37, 23));
    // The loops leave out the bitmap's border so that all four neighbours exist. A read outside
    // gives CLR_INVALID, which is not white and would pass unnoticed.
    for (int y = 1; y < 24; ++y)
        for (int x = 1; x < 39; ++x) {
            if (B.Canvas()->Pixels(x, y) != Brush) continue;
            EXPECT_NE(B.Canvas()->Pixels(x - 1, y), clWhite);
            EXPECT_NE(B.Canvas()->Pixels(x + 1, y), clWhite);
            EXPECT_NE(B.Canvas()->Pixels(x, y - 1), clWhite);
            EXPECT_NE(B.Canvas()->Pixels(x, y + 1), clWhite);
        }
    // The rectangle spans columns 3 to 36, so row 12, its middle row, must have the pen exactly at
    // 3 and 36 and white at 2 and 37.
    EXPECT_EQ(B.Canvas()->Pixels(20, 12), Brush);
    EXPECT_EQ(B.Canvas()->Pixels(3, 12), Pen);
    EXPECT_EQ(B.Canvas()->Pixels(36, 12), Pen);
    EXPECT_EQ(B.Canvas()->Pixels(2, 12), clWhite);
    EXPECT_EQ(B.Canvas()->Pixels(37, 12), clWhite);
}

TEST(Ellipse, ClippedMatchesTheUnclippedPart) {
    TBitmap Full, Part;
    Prepare(Full, 30, 30);
    Prepare(Part, 12, 10);
    Full.Canvas()->Ellipse(Rect(0, 0, 30, 30));
    // The same 30 x 30 rectangle moved by (-10, -12), so pixel (x, y) here is (x + 10, y + 12) in
    // the full drawing. Clipping must not change the curve.
    Part.Canvas()->Ellipse(Rect(-10, -12, 20, 18));
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 12; ++x)
            EXPECT_EQ(Part.Canvas()->Pixels(x, y), Full.Canvas()->Pixels(x + 10, y + 12));
    // Huge rectangles are fine.
    Part.Canvas()->Ellipse(Rect(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX));
    // The rectangle is 2^32 - 1 wide, more than an int holds, and (5, 5) lies next to its centre,
    // far from the outline.
    EXPECT_EQ(Part.Canvas()->Pixels(5, 5), Brush);
    TBitmap Empty;
    Empty.Canvas()->Ellipse(Rect(0, 0, 5, 5));
    EXPECT_TRUE(Empty.Empty());
}

TEST(Polygon, TriangleFillAndOutline) {
    TBitmap B;
    Prepare(B, 7, 5);
    // Polygon points are pixels that get drawn, so the base on row 4 shows. The sides move out by
    // 3 columns in 4 rows: 0.75, 1.5 and 2.25 round to 1, 2 and 2, which is why rows 2 and 3 look
    // alike.
    B.Canvas()->Polygon({Point(3, 0), Point(6, 4), Point(0, 4)});
    const std::string P = Picture(B);
    EXPECT_EQ(P, Lines({
                     "...p...",
                     "..pbp..",
                     ".pbbbp.",
                     ".pbbbp.",
                     "ppppppp",
                 }))
        << P;
}

TEST(Polygon, RectangleOutlineOnTheCorners) {
    TBitmap B;
    Prepare(B, 6, 5);
    // Unlike a Rect, the far corner is included: column 4 and row 3 carry the pen.
    B.Canvas()->Polygon({Point(1, 1), Point(4, 1), Point(4, 3), Point(1, 3)});
    EXPECT_EQ(Picture(B), Lines({"......", ".pppp.", ".pbbp.", ".pppp.", "......"}));
}

TEST(Polygon, AlternateRuleLeavesTheStarsCentreOpen) {
    TBitmap B;
    Prepare(B, 41, 41);
    // A pentagram: its centre is crossed twice, so the even-odd rule leaves it unfilled.
    B.Canvas()->Polygon({Point(20, 0), Point(32, 40), Point(0, 14), Point(40, 14), Point(8, 40)});
    EXPECT_EQ(B.Canvas()->Pixels(20, 22), clWhite);
    // On row 8 the two edges from the top point are at x = 17.6 and 22.4, so column 20 is within
    // the tip, where the edges enclose it once.
    EXPECT_EQ(B.Canvas()->Pixels(20, 8), Brush); // top point
    EXPECT_EQ(B.Canvas()->Pixels(5, 16), Brush); // left point
    EXPECT_EQ(B.Canvas()->Pixels(20, 0), Pen);
    EXPECT_EQ(B.Canvas()->Pixels(0, 0), clWhite);
}

TEST(Polygon, PointsOutsideAndManyPoints) {
    TBitmap B;
    Prepare(B, 5, 5);
    // The whole outline lies outside the bitmap, so only the fill may show, with no pen pixel
    // along the border.
    B.Canvas()->Polygon({Point(-1000000, -1000000), Point(1000000, -1000000),
                         Point(1000000, 1000000), Point(-1000000, 1000000)});
    EXPECT_EQ(Picture(B), Lines({"bbbbb", "bbbbb", "bbbbb", "bbbbb", "bbbbb"}));
    TBitmap C;
    Prepare(C, 5, 5);
    // The differences between these coordinates exceed the range of int, so edge arithmetic needs
    // a wider type.
    C.Canvas()->Polygon({Point(INT32_MIN, INT32_MIN), Point(INT32_MAX, INT32_MIN),
                         Point(INT32_MAX, INT32_MAX), Point(INT32_MIN, INT32_MAX)});
    EXPECT_EQ(C.Canvas()->Pixels(2, 2), Brush);
    // Twelve points, as the cross outline has.
    TBitmap X;
    Prepare(X, 9, 9);
    X.Canvas()->Polygon({Point(0, 3), Point(3, 3), Point(3, 0), Point(5, 0), Point(5, 3),
                         Point(8, 3), Point(8, 5), Point(5, 5), Point(5, 8), Point(3, 8),
                         Point(3, 5), Point(0, 5)});
    EXPECT_EQ(Picture(X), Lines({"...ppp...", "...pbp...", "...pbp...", "ppppbpppp", "pbbbbbbbp",
                                 "ppppbpppp", "...pbp...", "...pbp...", "...ppp..."}))
        << Picture(X);
    // Fewer than three points draw nothing.
    TBitmap D;
    Prepare(D, 3, 3);
    D.Canvas()->Polygon({Point(0, 0), Point(2, 2)});
    EXPECT_EQ(Picture(D), Lines({"...", "...", "..."}));
}

TEST(Drawing, IndexedAnd16BitTargets) {
    for (TPixelFormat F : {pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf32bit, pfDevice}) {
        TBitmap B;
        B.PixelFormat(F);
        B.SetSize(9, 7);
        // Black is a colour that even pf1bit holds exactly. It is set after SetSize, so the
        // background is still white.
        B.Canvas()->Brush()->Color(clBlack);
        B.Canvas()->Pen()->Color(clBlack);
        B.Canvas()->Ellipse(Rect(0, 0, 9, 7));
        EXPECT_EQ(B.Canvas()->Pixels(4, 3), clBlack) << int(F);
        EXPECT_EQ(B.Canvas()->Pixels(0, 0), clWhite) << int(F);
        if (F == pf32bit) {
            // Byte 3 of pixel 4 in row 3: drawing into 32 bits writes a zero fourth byte.
            EXPECT_EQ(B.ScanLine(3)[4 * 4 + 3], 0);
        }
    }
}
