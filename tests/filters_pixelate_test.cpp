/*
 * Checks the pixelate filter, which splits a bitmap into numbered ranges, one shape per grid cell,
 * and replaces the selected channels of each range by their mean. Small cases are worked by hand;
 * the sweeps save the source bytes, run the filter, then read the range numbers it left in the
 * effects object and feed both to a reference. Because that reference relies on the filter's own
 * numbers, a separate test derives the numbers of rectangular cells by arithmetic. Others cover
 * refusals, pixels outside the shapes, the limit of the channel sums, the row buffers, and
 * agreement between the direct loop and the overridable scan.
 */
#include <gtest/gtest.h>

#include "filters_support.h"

using namespace effects;

using namespace FilterTest;

namespace {

// Red = 20 x + y, the other channels markers.
void Ramp(TBitmap& B, int32_t W, int32_t H) {
    // The red value must fit a byte: in the 10 x 10 bitmap used below the largest is 20 * 9 + 9 =
    // 189.
    Flat(B, W, H, 0);
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x) {
            At(B, x, y, chBlue) = 7;
            At(B, x, y, chGreen) = 99;
            At(B, x, y, chRed) = static_cast<uint8_t>(20 * x + y);
            At(B, x, y, chAlpha) = 200;
        }
}

// The sweeps run over this list, so a shape added here is tested against the reference and on both
// routes.
const TRangeType AllShapes[] = {rtRect,      rtEllipse,   rtFrame,     rtStar5,
                                rtStar6,     rtTriangle0, rtTriangle1, rtTriangle2,
                                rtTriangle3, rtRhomb,     rtCross};

} // namespace

TEST(Pixelate, WorkedValues) {
    TEffects E(nullptr);
    // A 2 x 2 cell of 10, 11, 12, 14: 47 div 4.
    TBitmap B;
    Flat(B, 2, 2, 0);
    At(B, 0, 0, chGreen) = 10;
    At(B, 1, 0, chGreen) = 11;
    At(B, 0, 1, chGreen) = 12;
    At(B, 1, 1, chGreen) = 14;
    ASSERT_TRUE(E.Pixelate(&B, MakeSize(2, 2), chGreen));
    for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < 2; ++x) EXPECT_EQ(At(B, x, y, chGreen), 11);

    // 10 x 10 in 4 x 4 cells: 3 x 3 cells, the last column and row 2 pixels deep, each
    // averaged over its own pixels only.
    struct TCell {
        // X and Y name any pixel of the cell, not its corner; the test derives the corner from
        // them.
        int32_t X, Y, Mean;
    };
    // A cell's mean is 20 times its mean column plus its mean row, cut to an integer. The cell of
    // (0, 0) gives 20 * 1.5 + 1.5 = 31.5, so 31. The cell of (9, 9) has only columns and rows 8
    // and 9: 168 + 188 + 169 + 189 = 714, and 714 / 4 gives 178. Dividing by a full 16 pixels
    // would give 44.
    const TCell Cells[] = {{0, 0, 31}, {9, 0, 171}, {5, 9, 118}, {9, 9, 178}, {4, 4, 115}};
    TBitmap G;
    Ramp(G, 10, 10);
    ASSERT_TRUE(E.Pixelate(&G, MakeSize(4, 4), chRed));
    for (const TCell& C : Cells) {
        // Integer division rounds down to the cell's first column and row, so 9 becomes 8. The
        // loops below stop at 10 because the border cells are cut off there.
        const int32_t L = C.X / 4 * 4, T = C.Y / 4 * 4;
        for (int32_t y = T; y < std::min(T + 4, 10); ++y)
            for (int32_t x = L; x < std::min(L + 4, 10); ++x)
                EXPECT_EQ(At(G, x, y, chRed), C.Mean) << x << "," << y;
    }
    for (int32_t y = 0; y < 10; ++y)
        for (int32_t x = 0; x < 10; ++x) {
            EXPECT_EQ(At(G, x, y, chBlue), 7);
            EXPECT_EQ(At(G, x, y, chGreen), 99);
            EXPECT_EQ(At(G, x, y, chAlpha), 200);
        }
}

TEST(Pixelate, OneCellGivesTheMeanAndUnitCellsChangeNothing) {
    // Rectangles fill their cells completely, so the background must make no difference to either
    // result.
    for (bool Transparent : {true, false}) {
        SCOPED_TRACE(Transparent);
        TEffects E(nullptr);
        E.TransparentRange(Transparent);
        TBitmap B, Before;
        Random(B, 7, 5, 3);
        // The first call overwrites B, so the second part needs its own copy of the pixels.
        Before.Assign(&B);
        int32_t Sum[4] = {0, 0, 0, 0};
        for (int32_t y = 0; y < 5; ++y)
            for (int32_t x = 0; x < 7; ++x)
                for (int c = 0; c < 4; ++c) Sum[c] += At(B, x, y, c);
        // The cell is taller than the bitmap, 9 rows against 5, yet the mean is taken over the 7 *
        // 5 = 35 pixels that exist.
        ASSERT_TRUE(E.Pixelate(&B, AllChannels, MakeSize(7, 9)));
        for (int32_t y = 0; y < 5; ++y)
            for (int32_t x = 0; x < 7; ++x)
                for (int c = 0; c < 4; ++c) EXPECT_EQ(At(B, x, y, c), Sum[c] / 35);

        // With 1 x 1 cells each pixel is the mean of itself, so the bytes must not change.
        ASSERT_TRUE(E.Pixelate(&Before, AllChannels, MakeSize(1, 1)));
        TBitmap Again;
        // The same seed yields the same pixels, which recreates the original after both other
        // bitmaps have been filtered.
        Random(Again, 7, 5, 3);
        EXPECT_EQ(Bytes(Before), Bytes(Again));
    }
}

TEST(Pixelate, RefusalsLeaveTheBitmapUntouched) {
    struct TCase {
        const char* Name;
        TSelection Selection;
        tagSIZE Size;
    };
    const TCase Cases[] = {{"empty selection", NoChannels, {2, 2}},
                           {"cell width 0", AllChannels, {0, 2}},
                           {"cell height -1", AllChannels, {2, -1}}};
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        TEffects E(nullptr);
        TBitmap B;
        Random(B, 5, 4, 1);
        // A successful call converts to 32 bits, so a 24-bit bitmap shows whether the refusal came
        // before the conversion.
        B.PixelFormat(pf24bit);
        TBitmap Copy;
        Copy.Assign(&B);
        EXPECT_FALSE(E.Pixelate(&B, Case.Selection, Case.Size));
        EXPECT_EQ(B.PixelFormat(), pf24bit);
        // The format has been checked by now, so both bitmaps are converted alike and their bytes
        // can be compared.
        Copy.PixelFormat(pf32bit);
        B.PixelFormat(pf32bit);
        EXPECT_EQ(Bytes(B), Bytes(Copy));
    }
    // An empty bitmap is refused with either background, although selection and cell size are
    // valid.
    for (bool Transparent : {true, false}) {
        TEffects E(nullptr);
        E.TransparentRange(Transparent);
        TBitmap Empty;
        EXPECT_FALSE(E.Pixelate(&Empty, AllChannels, MakeSize(2, 2)));
    }
}

TEST(Pixelate, LeavesThePixelsIn32Bits) {
    TEffects E(nullptr);
    TBitmap B;
    Random(B, 6, 6, 8);
    B.PixelFormat(pf24bit);
    ASSERT_TRUE(E.Pixelate(&B, AllChannels, MakeSize(3, 3)));
    EXPECT_EQ(B.PixelFormat(), pf32bit);
    // The range bitmap outlives the call and has the size of the filtered bitmap; RangeNumbers in
    // the tests below depends on that.
    EXPECT_EQ(E.RangeBitmap()->Width(), 6);
    EXPECT_EQ(E.RangeBitmap()->Height(), 6);
}

TEST(Pixelate, RectCellsAreNumberedOnTheGrid) {
    // The reference numbers rectangular cells by arithmetic alone, with either background.
    uint32_t Seed = 70;
    for (bool Transparent : {true, false})
        for (auto [W, H, CX, CY] : {std::tuple{10, 10, 4, 4}, {13, 7, 5, 2}, {1, 9, 1, 4}}) {
            SCOPED_TRACE(testing::Message() << W << "x" << H << " cells " << CX << "x" << CY
                                            << " transparent " << Transparent);
            TEffects E(nullptr);
            E.TransparentRange(Transparent);
            TBitmap B;
            Random(B, W, H, ++Seed);
            const TBytes Src = Bytes(B);
            // Cut-off cells count as whole ones: 13 x 7 in cells of 5 x 2 has 3 columns and 4
            // rows.
            const int32_t Columns = CellsAlong(W, CX), Rows = CellsAlong(H, CY);
            std::vector<int32_t> Numbers;
            for (int32_t y = 0; y < H; ++y)
                for (int32_t x = 0; x < W; ++x)
                    Numbers.push_back((y / CY) * Columns + x / CX + (Transparent ? 0 : 1));
            ASSERT_TRUE(E.Pixelate(&B, AllChannels, MakeSize(CX, CY)));
            // The count passed is one higher on black, to make room for range 0. The closing
            // arguments are no mask, radius 0 and no fast mode, which leaves plain means without
            // any blurring between ranges.
            EXPECT_EQ(Bytes(B),
                      ReferenceBlocks(Src, W, H, Numbers, Columns * Rows + (Transparent ? 0 : 1),
                                      Columns, AllChannels, nullptr, 0, false));
        }
}

TEST(Pixelate, MatchesTheReferenceForEveryShapeBackgroundAndMask) {
    const std::pair<int32_t, int32_t> Sizes[] = {{1, 1}, {9, 1}, {1, 9}, {11, 13}, {23, 17}};
    // The 30 x 30 cell is larger than every bitmap in the list, so the whole picture falls into a
    // single, cut-off cell.
    const tagSIZE CellSizes[] = {{1, 1}, {2, 3}, {4, 4}, {7, 5}, {30, 30}};
    const TSelection Sels[] = {AllChannels, {false, true, false, true}};
    uint32_t Seed = 100;
    for (auto [W, H] : Sizes)
        for (tagSIZE Cell : CellSizes)
            for (TRangeType Shape : AllShapes)
                for (bool Transparent : {true, false})
                    for (bool Masked : {false, true})
                        for (const TSelection& Sel : Sels) {
                            SCOPED_TRACE(testing::Message()
                                         << W << "x" << H << " cells " << Cell.cx << "x" << Cell.cy
                                         << " shape " << int(Shape) << " transparent "
                                         << Transparent << " masked " << Masked);
                            TEffects E(nullptr);
                            E.RangeType(Shape);
                            E.TransparentRange(Transparent);
                            TBitmap B;
                            Random(B, W, H, ++Seed);
                            std::vector<bool> Mask;
                            // The seed advances once more for the mask, so mask and pixels do not
                            // come from the same sequence.
                            if (Masked) Mask = RandomMask(E, W, H, ++Seed);
                            // The filter works in place, so the source has to be saved before the
                            // call.
                            const TBytes Src = Bytes(B);
                            ASSERT_TRUE(E.Pixelate(&B, Sel, Cell));
                            const int32_t Columns = CellsAlong(W, Cell.cx);
                            const int32_t Count =
                                Columns * CellsAlong(H, Cell.cy) + (Transparent ? 0 : 1);
                            // RangeNumbers can only be read after the call, since it is the call
                            // that draws the ranges. This comparison therefore tests averaging,
                            // selection and mask for the numbers found, not whether a shape is
                            // drawn correctly.
                            ASSERT_EQ(Bytes(B),
                                      ReferenceBlocks(Src, W, H, RangeNumbers(E), Count, Columns,
                                                      Sel, Masked ? &Mask : nullptr, 0, false));
                        }
}

TEST(Pixelate, PixelsOutsideTheShapes) {
    // Ellipses leave the cell corners out: skipped on white, their own range 0 on black.
    for (bool Transparent : {true, false}) {
        SCOPED_TRACE(Transparent);
        TEffects E(nullptr);
        E.RangeType(rtEllipse);
        E.TransparentRange(Transparent);
        TBitmap B;
        Flat(B, 16, 8, 0);
        // Neighbouring pixels alternate between 0 and 200, so averaging changes them and a skipped
        // pixel is recognised by its old value.
        for (int32_t y = 0; y < 8; ++y)
            for (int32_t x = 0; x < 16; ++x)
                At(B, x, y, chRed) = static_cast<uint8_t>((x + y) % 2 ? 200 : 0);
        ASSERT_TRUE(E.Pixelate(&B, MakeSize(8, 8), chRed));
        const std::vector<int32_t> Numbers = RangeNumbers(E);
        // A pixel in no range reads as -1 on white. On black it belongs to range 0, which is
        // averaged like any other.
        ASSERT_EQ(Numbers[0], Transparent ? -1 : 0);
        ASSERT_EQ(Numbers[1], Numbers[0]);
        ASSERT_EQ(Numbers[8 * 16 - 1], Numbers[0]);
        // On black the corners of both cells share range 0, so (0, 0), (1, 0) and (15, 7) end up
        // with one common value, though they began as 0, 200 and 0.
        EXPECT_EQ(At(B, 0, 0, chRed), Transparent ? 0 : At(B, 15, 7, chRed));
        EXPECT_EQ(At(B, 1, 0, chRed), Transparent ? 200 : At(B, 15, 7, chRed));
    }
}

TEST(Pixelate, SumsStayExactPastTheSignedLimitAndRefuseBeyondTheUnsignedOne) {
    // 4200 x 4000 = 16 800 000 white pixels in one range: past 2^31 / 255, within 2^32 / 255.
    TEffects E(nullptr);
    // White makes each pixel add the maximum of 255, so the sum is 16 800 000 * 255 = 4 284 000
    // 000, just under 2^32 = 4 294 967 296. The bitmap is 100 rows higher than the cell, and those
    // rows form a second range, checked through the last pixel.
    TBitmap B;
    Flat(B, 4200, 4100, 255);
    ASSERT_TRUE(E.Pixelate(&B, MakeSize(4200, 4000), chBlue));
    EXPECT_EQ(At(B, 0, 0, chBlue), 255);
    EXPECT_EQ(At(B, 4199, 4099, chBlue), 255);
    // One range of 17 220 000 pixels would not sum exactly: refused before any write.
    At(B, 0, 0, chBlue) = 0;
    // The single zero tells a refusal from a written result: a completed mean would put 254 into
    // both pixels checked below.
    EXPECT_FALSE(E.Pixelate(&B, MakeSize(4200, 4100), chBlue));
    EXPECT_EQ(At(B, 0, 0, chBlue), 0);
    EXPECT_EQ(At(B, 1, 0, chBlue), 255);
}

TEST(Pixelate, RowDataHelpers) {
    // The using-declarations make the helpers callable from the test, as a descendant's own code
    // would call them.
    struct TOpen : TEffects {
        using TEffects::AllocateRowData;
        using TEffects::ReleaseRowData;
        using TEffects::TEffects;
    } E(nullptr);
    TRowData R;
    R[chRed] = {5, 6};
    // A count of 0 is refused and leaves the arrays as they were, which the size of 2 confirms.
    EXPECT_FALSE(E.AllocateRowData(R, 0, AllChannels));
    EXPECT_EQ(R[chRed].size(), 2u);
    // Blue and alpha are selected and get three zeros each, ready for summing. The other arrays
    // are not cleared, so a caller must not take them for empty.
    EXPECT_TRUE(E.AllocateRowData(R, 3, {true, false, false, true}));
    EXPECT_EQ(R[chBlue], TIntArray({0, 0, 0}));
    EXPECT_TRUE(R[chGreen].empty());
    EXPECT_EQ(R[chRed], TIntArray({5, 6})); // not selected: left alone
    EXPECT_EQ(R[chAlpha], TIntArray({0, 0, 0}));
    E.ReleaseRowData(R);
    // Releasing empties all the arrays, also red, which was never part of the selection.
    for (const TIntArray& A : R) EXPECT_TRUE(A.empty());
}

namespace {

// Not TEffects itself, so its block filters always run through the range scans and steps.
class TDescendant : public TEffects {
public:
    using TEffects::TEffects;
};

} // namespace

TEST(Pixelate, RowLoopAndScanGiveTheSameBytesAndMap) {
    const std::pair<int32_t, int32_t> Sizes[] = {{1, 1}, {9, 1}, {1, 9}, {23, 17}};
    const tagSIZE CellSizes[] = {{1, 1}, {2, 3}, {7, 5}, {30, 30}};
    uint32_t Seed = 9000;
    for (auto [W, H] : Sizes)
        for (tagSIZE Cell : CellSizes)
            for (TRangeType Shape : AllShapes)
                for (bool Transparent : {true, false}) {
                    SCOPED_TRACE(testing::Message()
                                 << W << "x" << H << " cells " << Cell.cx << "x" << Cell.cy
                                 << " shape " << int(Shape) << " transparent " << Transparent);
                    TEffects Direct(nullptr);
                    TDescendant Scanned(nullptr);
                    // Both objects need the same shape and background before filtering; the
                    // pointers to the common base let one loop set them.
                    for (TCustomEffects* E : {static_cast<TCustomEffects*>(&Direct),
                                              static_cast<TCustomEffects*>(&Scanned)}) {
                        E->RangeType(Shape);
                        E->TransparentRange(Transparent);
                    }
                    TBitmap B1, B2;
                    Random(B1, W, H, ++Seed);
                    B1.PixelFormat(pf24bit);
                    // B2 takes over the 24-bit format as well, so each route has to convert for
                    // itself.
                    B2.Assign(&B1);
                    const TSelection Sel{true, false, true, true};
                    ASSERT_TRUE(Direct.Pixelate(&B1, Sel, Cell));
                    ASSERT_TRUE(Scanned.Pixelate(&B2, Sel, Cell));
                    EXPECT_EQ(B1.PixelFormat(), B2.PixelFormat());
                    ASSERT_EQ(Bytes(B1), Bytes(B2));
                    EXPECT_EQ(Direct.RangeBitmap()->PixelFormat(),
                              Scanned.RangeBitmap()->PixelFormat());
                    // The range bitmap stays readable through the effects object, so the direct
                    // loop must leave the same map, in the same format, as the scan, and not just
                    // the same picture.
                    EXPECT_EQ(Bytes(*Direct.RangeBitmap()), Bytes(*Scanned.RangeBitmap()));
                }
}
