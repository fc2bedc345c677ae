#include <gtest/gtest.h>

#include "filters_support.h"

using namespace effects;

using namespace FilterTest;

namespace {

// A bitmap of Columns x Rows cells of CX x CY pixels whose red channel is flat per cell,
// cell i (in reading order) holding Means[i]; other channels are markers.
void Cells(TBitmap& B, int32_t Columns, int32_t Rows, int32_t CX, int32_t CY,
           std::initializer_list<int> Means) {
    Flat(B, Columns * CX, Rows * CY, 0);
    const int* M = Means.begin();
    for (int32_t y = 0; y < Rows * CY; ++y)
        for (int32_t x = 0; x < Columns * CX; ++x) {
            At(B, x, y, chBlue) = 7;
            At(B, x, y, chGreen) = 99;
            At(B, x, y, chAlpha) = 200;
            At(B, x, y, chRed) = static_cast<uint8_t>(M[(y / CY) * Columns + x / CX]);
        }
}

} // namespace

TEST(RoughBlur, WorkedValues) {
    struct TCase {
        const char* Name;
        int32_t Columns, Rows; // the grid
        int32_t DrawWidth;     // pixels per drawn cell column
        tagSIZE Cell;          // the cell size asked for
        std::initializer_list<int> Means;
        std::initializer_list<int> Expected; // per cell, reading order
    };
    const TCase Cases[] = {
        // Every cell reaches the far end of the row through the linear numbering.
        {"3 x 1 cells", 3, 1, 2, {2, 2}, {10, 20, 40}, {70 / 3, 70 / 3, 70 / 3}},
        // One column (cells wider than the bitmap): ranges I-2..I+2 weigh 1, 2, 3, 2, 1.
        {"one column",
         1,
         5,
         2,
         {3, 2},
         {0, 50, 100, 150, 200},
         {200 / 6, 500 / 8, 900 / 9, 1100 / 8, 1000 / 6}},
        // Cell 3 opens the second row: its run K = 3 takes cell 2 from the row above.
        {"first cell of a row",
         3,
         2,
         2,
         {2, 2},
         {0, 10, 20, 30, 40, 50},
         {100 / 5, 150 / 6, 150 / 6, 150 / 6, 150 / 6, 150 / 5}},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        TEffects E(nullptr);
        TBitmap B;
        Cells(B, Case.Columns, Case.Rows, Case.DrawWidth, Case.Cell.cy, Case.Means);
        ASSERT_TRUE(E.RoughBlur(&B, Case.Cell, 1, false, chRed));
        const int* Want = Case.Expected.begin();
        for (int32_t y = 0; y < B.Height(); ++y)
            for (int32_t x = 0; x < B.Width(); ++x) {
                const int32_t I = (y / Case.Cell.cy) * Case.Columns + x / Case.DrawWidth;
                EXPECT_EQ(At(B, x, y, chRed), Want[I]) << x << "," << y;
                EXPECT_EQ(At(B, x, y, chBlue), 7);
                EXPECT_EQ(At(B, x, y, chGreen), 99);
                EXPECT_EQ(At(B, x, y, chAlpha), 200);
            }
    }
}

TEST(RoughBlur, FastVisitsOnlyTheOuterAndMiddleRowsOfCells) {
    // One column of 5 cells, R = 2: without Fast K = I-2 .. I+2; with Fast K = I-2, I, I+2.
    for (bool Fast : {false, true}) {
        SCOPED_TRACE(Fast);
        TEffects E(nullptr);
        TBitmap B;
        Cells(B, 1, 5, 1, 1, {0, 0, 0, 0, 250});
        ASSERT_TRUE(E.RoughBlur(&B, MakeSize(1, 1), 2, Fast, chRed));
        // Cell 2, runs of J = K-2 .. K+2 clipped to 0..4: K=0: 0..2, K=1: 0..3, K=2: 0..4,
        // K=3: 1..4, K=4: 2..4, holding 0, 0, 250, 250, 250 over 3, 4, 5, 4, 3 cells.
        // Fast drops K = 1 and K = 3.
        const int Expected = Fast ? 500 / 11 : 750 / 19;
        EXPECT_EQ(At(B, 0, 2, chRed), Expected);
    }
}

TEST(RoughBlur, RefusalsLeaveTheBitmapUntouched) {
    struct TCase {
        const char* Name;
        TSelection Selection;
        tagSIZE Size;
        TRadius Radius;
    };
    const TCase Cases[] = {{"empty selection", NoChannels, {2, 2}, 1},
                           {"cell width 0", AllChannels, {0, 2}, 1},
                           {"cell height 0", AllChannels, {2, 0}, 1},
                           {"radius 0", AllChannels, {2, 2}, 0},
                           {"radius 6", AllChannels, {2, 2}, 6}};
    for (const TCase& Case : Cases)
        for (bool Fast : {false, true}) {
            SCOPED_TRACE(testing::Message() << Case.Name << " fast " << Fast);
            TEffects E(nullptr);
            TBitmap B;
            Random(B, 5, 4, 1);
            const TBytes Before = Bytes(B);
            EXPECT_FALSE(E.RoughBlur(&B, Case.Selection, Case.Size, Case.Radius, Fast));
            EXPECT_EQ(Bytes(B), Before);
        }
    TEffects E(nullptr);
    TBitmap Empty;
    EXPECT_FALSE(E.RoughBlur(&Empty, AllChannels, MakeSize(2, 2), 1, false));
}

TEST(RoughBlur, BlackBackgroundTakesPartAsRangeZero) {
    // Frames on black: range 0 is every cell's inside. Cell 1's run K = 1 reaches range 0.
    TEffects E(nullptr);
    E.RangeType(rtFrame);
    E.TransparentRange(false);
    TBitmap B;
    Flat(B, 12, 4, 0);
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 12; ++x)
            At(B, x, y, chRed) =
                static_cast<uint8_t>((x % 4 == 0 || x % 4 == 3 || y == 0 || y == 3) ? 90 : 30);
    ASSERT_TRUE(E.RoughBlur(&B, MakeSize(4, 4), 1, false, chRed));
    // Means: range 0 = 30, ranges 1..3 = 90; RangeCount 4, C = 3. Range 1: K = 1 gives
    // J = 0..2, K = 4 gives J = 3 (4 ends the run): 30 + 90 + 90 + 90 over 4. Range 0:
    // K = 0 gives J = 0, 1; K = 3 gives J = 2, 3: the same four means.
    EXPECT_EQ(At(B, 0, 0, chRed), 300 / 4);
    EXPECT_EQ(At(B, 1, 1, chRed), 300 / 4);
    EXPECT_EQ(At(B, 5, 0, chRed), 300 / 4); // range 2: K = 2 gives J = 1..3, K = 5 nothing
}

TEST(RoughBlur, MatchesTheReferenceForShapesBackgroundsMasksAndRadii) {
    const std::pair<int32_t, int32_t> Sizes[] = {{1, 1}, {9, 1}, {1, 9}, {11, 13}, {23, 17}};
    const tagSIZE CellSizes[] = {{1, 1}, {2, 3}, {4, 4}, {30, 5}};
    const TRangeType Shapes[] = {rtRect, rtEllipse, rtFrame, rtStar5, rtTriangle1, rtCross};
    uint32_t Seed = 300;
    for (auto [W, H] : Sizes)
        for (tagSIZE Cell : CellSizes)
            for (TRangeType Shape : Shapes)
                for (bool Transparent : {true, false})
                    for (int R = 1; R <= 5; ++R)
                        for (bool Fast : {false, true}) {
                            const bool Masked = (Seed & 1) != 0;
                            const TSelection Sel =
                                Seed % 3 ? AllChannels : TSelection{true, false, true, false};
                            SCOPED_TRACE(testing::Message()
                                         << W << "x" << H << " cells " << Cell.cx << "x" << Cell.cy
                                         << " shape " << int(Shape) << " transparent "
                                         << Transparent << " r" << R << " fast " << Fast
                                         << " masked " << Masked);
                            TEffects E(nullptr);
                            E.RangeType(Shape);
                            E.TransparentRange(Transparent);
                            TBitmap B;
                            Random(B, W, H, ++Seed);
                            std::vector<bool> Mask;
                            if (Masked) Mask = RandomMask(E, W, H, ++Seed);
                            const TBytes Src = Bytes(B);
                            ASSERT_TRUE(E.RoughBlur(&B, Sel, Cell, static_cast<TRadius>(R), Fast));
                            const int32_t Columns = CellsAlong(W, Cell.cx);
                            const int32_t Count =
                                Columns * CellsAlong(H, Cell.cy) + (Transparent ? 0 : 1);
                            ASSERT_EQ(Bytes(B),
                                      ReferenceBlocks(Src, W, H, RangeNumbers(E), Count, Columns,
                                                      Sel, Masked ? &Mask : nullptr, R, Fast));
                        }
}

TEST(RoughBlur, MaskedOutPixelsAreNeitherGatheredNorWritten) {
    TEffects E(nullptr);
    TBitmap B;
    Cells(B, 2, 1, 2, 1, {100, 0});
    // Pixel (1, 0) holds 200 and is masked out: cell 0's mean is that of (0, 0) alone.
    At(B, 1, 0, chRed) = 200;
    TBitmap* M = E.MaskBitmap();
    Flat(*M, 4, 1, 0xFF);
    for (int c = 0; c < 4; ++c) At(*M, 1, 0, c) = 0;
    E.Masked(true);
    ASSERT_TRUE(E.RoughBlur(&B, MakeSize(2, 1), 1, false, chRed));
    // Means 100 and 0; cell 0: J = 0, 1 and 1 -> 100 / 3; cell 1: J = 0 and 0, 1 -> 200 / 3.
    EXPECT_EQ(At(B, 0, 0, chRed), 100 / 3);
    EXPECT_EQ(At(B, 1, 0, chRed), 200);
    EXPECT_EQ(At(B, 2, 0, chRed), 200 / 3);
}

namespace {

// Not TEffects itself, so its block filters always run through the range scans and steps.
class TDescendant : public TEffects {
public:
    using TEffects::TEffects;
};

} // namespace

TEST(RoughBlur, RowLoopAndScanGiveTheSameBytes) {
    const std::pair<int32_t, int32_t> Sizes[] = {{1, 1}, {9, 1}, {1, 9}, {23, 17}};
    const tagSIZE CellSizes[] = {{1, 1}, {2, 3}, {4, 4}, {30, 5}};
    const TRangeType Shapes[] = {rtRect, rtEllipse, rtFrame, rtStar6, rtRhomb};
    uint32_t Seed = 9500;
    for (auto [W, H] : Sizes)
        for (tagSIZE Cell : CellSizes)
            for (TRangeType Shape : Shapes)
                for (bool Transparent : {true, false})
                    for (int R : {1, 2, 5})
                        for (bool Fast : {false, true}) {
                            SCOPED_TRACE(testing::Message()
                                         << W << "x" << H << " cells " << Cell.cx << "x" << Cell.cy
                                         << " shape " << int(Shape) << " transparent "
                                         << Transparent << " r" << R << " fast " << Fast);
                            TEffects Direct(nullptr);
                            TDescendant Scanned(nullptr);
                            for (TCustomEffects* E : {static_cast<TCustomEffects*>(&Direct),
                                                      static_cast<TCustomEffects*>(&Scanned)}) {
                                E->RangeType(Shape);
                                E->TransparentRange(Transparent);
                            }
                            TBitmap B1, B2;
                            Random(B1, W, H, ++Seed);
                            B2.Assign(&B1);
                            ASSERT_TRUE(Direct.RoughBlur(&B1, AllChannels, Cell,
                                                         static_cast<TRadius>(R), Fast));
                            ASSERT_TRUE(Scanned.RoughBlur(&B2, AllChannels, Cell,
                                                          static_cast<TRadius>(R), Fast));
                            ASSERT_EQ(Bytes(B1), Bytes(B2));
                        }
}
