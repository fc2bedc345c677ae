// The range scan: the drawn range map, its numbering and colour code, the cell
// rectangles, supplied maps and the reuse of RangeBitmap.
#include <gtest/gtest.h>

#include <map>

#include "FrameworkSupport.h"

using namespace effects;

using namespace fw;

namespace {

// Tests ScanRange, which divides a bitmap into cells and gives the handler a range index and a
// cell rectangle with each pixel. The index comes from the colour in a range map, either drawn
// into RangeBitmap or supplied by the caller, while the rectangle is computed from the pixel
// position and the cell size. White in the map belongs to no range, so such pixels are not
// visited. The recorder keeps the calls, and Grid turns them into a table for comparing positions.
struct TRangeVisit {
    int32_t X, Y, Index;
    TRect Rect;
};

struct TRangeRecorder {
    std::vector<TRangeVisit> Visits;
    std::vector<void*> Datas;
    std::function<void(int32_t&, int32_t&, bool&)> Action;
    void Handle(const TPixelRef&, int32_t& H, int32_t& V, int32_t Index, const TRect& R, void* Data,
                bool& Continue) {
        Visits.push_back({H / 4, V, Index, R});
        Datas.push_back(Data);
        if (Action) Action(H, V, Continue);
    }
    TScanRangeEvent Event() { return TScanRangeEvent::Bind<&TRangeRecorder::Handle>(this); }
    // Index of each visited pixel; -1 where none.
    std::vector<std::vector<int32_t>> Grid(int32_t W, int32_t H) const {
        // W and H must cover the visited pixels, as the coordinates index the table directly. The
        // filler -1 keeps an unvisited pixel apart from range 0.
        std::vector<std::vector<int32_t>> G(size_t(H), std::vector<int32_t>(size_t(W), -1));
        for (const auto& V : Visits) G[size_t(V.Y)][size_t(V.X)] = V.Index;
        return G;
    }
};

class RangeScan : public ::testing::Test {
protected:
    TEffects E{nullptr};
    TBitmap B;
    TRangeRecorder R;
    // A null Range makes ScanRange draw its own map. The mask is always null here, so a masked
    // test has to call ScanRange itself.
    bool Scan(tagSIZE Size, TBitmap* Range = nullptr, void* Data = nullptr) {
        E.OnScanRange(R.Event());
        return E.ScanRange(&B, Size, Data, Range, nullptr);
    }
};

TEST_F(RangeScan, RectCellsOnATransparentBackgroundCountFromZero) {
    Make32(B, 10, 5);
    int Token = 0;
    EXPECT_TRUE(Scan(MakeSize(4, 4), nullptr, &Token));
    ASSERT_EQ(R.Visits.size(), 50u);
    for (const auto& V : R.Visits) {
        // 10 x 5 pixels in 4 x 4 cells give 3 columns and 2 rows, counted row by row. Pixel (9, 4)
        // lies in column 2 of row 1: 1 * 3 + 2 = 5.
        EXPECT_EQ(V.Index, (V.Y / 4) * 3 + V.X / 4);
        EXPECT_EQ(V.Rect, Rect(V.X / 4 * 4, V.Y / 4 * 4, V.X / 4 * 4 + 4, V.Y / 4 * 4 + 4));
    }
    EXPECT_EQ(R.Visits.back().Index, 5);
    // Cells cut off by the bitmap still report their full size, here up to 12 and 8.
    EXPECT_EQ(R.Visits.back().Rect, Rect(8, 4, 12, 8));
    EXPECT_EQ(R.Datas.back(), &Token);
    // The map stays in RangeBitmap with the colour code red + 256 green + 65536 blue.
    TBitmap* Map = E.RangeBitmap();
    EXPECT_EQ(Map->PixelFormat(), pf32bit);
    ASSERT_EQ(Map->Width(), 10);
    EXPECT_EQ(Map->Canvas()->Pixels(9, 4), TColor(5));
}

TEST_F(RangeScan, BlackBackgroundIsRangeZeroAndCellsCountFromOne) {
    Make32(B, 10, 5);
    // An opaque background takes number 0 for itself, so the cells move up by one and the last one
    // becomes 6.
    E.TransparentRange(false);
    EXPECT_TRUE(Scan(MakeSize(4, 4)));
    ASSERT_EQ(R.Visits.size(), 50u);
    for (const auto& V : R.Visits) EXPECT_EQ(V.Index, (V.Y / 4) * 3 + V.X / 4 + 1);
}

TEST_F(RangeScan, FrameCellsLeaveTheirInsideToTheBackground) {
    Make32(B, 8, 4);
    E.RangeType(rtFrame);
    E.TransparentRange(false);
    EXPECT_TRUE(Scan(MakeSize(4, 4)));
    ASSERT_EQ(R.Visits.size(), 32u);
    for (const auto& V : R.Visits) {
        const int32_t cx = V.X % 4, cy = V.Y % 4;
        // In a 4 x 4 cell the inner 2 x 2 pixels are background. They are still visited, with
        // index 0 and the rectangle of the cell around them.
        const bool Border = cx == 0 || cx == 3 || cy == 0 || cy == 3;
        EXPECT_EQ(V.Index, Border ? V.X / 4 + 1 : 0);
        EXPECT_EQ(V.Rect, Rect(V.X / 4 * 4, 0, V.X / 4 * 4 + 4, 4));
    }
}

TEST_F(RangeScan, EveryShapeNumbersItsCellsAndStaysInside) {
    // 3 x 2 cells of 12 x 12: every shape covers some of its cell (the centre) and no
    // shape but the rectangle covers all of it (the corners stay out). Outlines end on
    // the first column and row past the cell, so a pixel on a cell's left or top edge
    // may carry the number of the cell to its left or above.
    for (int T = rtRect; T <= rtCross; ++T) {
        SCOPED_TRACE(T);
        Make32(B, 36, 24);
        E.RangeType(TRangeType(T));
        E.ShapePoints()->Offset(0);
        R = TRangeRecorder{};
        EXPECT_TRUE(Scan(MakeSize(12, 12)));
        std::map<int32_t, int> PerCell;
        for (const auto& V : R.Visits) {
            ASSERT_GE(V.Index, 0);
            ASSERT_LT(V.Index, 6);
            // Origin of the cell the index names, for a grid of 3 columns: index 4 gives (12, 12).
            // The upper bounds below include +12 for outlines that end one pixel past the cell.
            const int32_t OL = V.Index % 3 * 12, OT = V.Index / 3 * 12;
            EXPECT_TRUE(V.X >= OL && V.X <= OL + 12 && V.Y >= OT && V.Y <= OT + 12)
                << V.X << "," << V.Y << " in " << V.Index;
            // Origin of the cell the pixel lies in, which may differ from the one above. A pixel
            // (12, 5) carrying index 0 would still have to report Rect(12, 0, 24, 12).
            const int32_t GL = V.X / 12 * 12, GT = V.Y / 12 * 12;
            EXPECT_EQ(V.Rect, Rect(GL, GT, GL + 12, GT + 12));
            ++PerCell[V.Index];
        }
        // Every cell must own some pixels; after this the lookups in PerCell below find existing
        // entries.
        ASSERT_EQ(PerCell.size(), 6u);
        const auto G = R.Grid(36, 24);
        for (int32_t Cell = 0; Cell < 6; ++Cell) {
            const int32_t L = Cell % 3 * 12, Tp = Cell / 3 * 12;
            if (T == rtRect) {
                EXPECT_EQ(PerCell[Cell], 144);
            } else {
                EXPECT_LT(PerCell[Cell], 144);
                EXPECT_GT(PerCell[Cell], 8);
            }
            // The middle of a frame is transparent background and has no visit to compare.
            if (T != rtFrame) {
                EXPECT_EQ(G[size_t(Tp + 6)][size_t(L + 6)], Cell); // the middle
            }
        }
    }
}

TEST_F(RangeScan, EllipseCornersAreOutsideEveryRange) {
    Make32(B, 16, 8);
    E.RangeType(rtEllipse);
    EXPECT_TRUE(Scan(MakeSize(8, 8)));
    const auto G = R.Grid(16, 8);
    for (int32_t Cell = 0; Cell < 2; ++Cell) {
        const size_t L = size_t(Cell) * 8;
        // The four corner pixels lie outside the curve and keep the white background, so they must
        // be missing from the visits.
        EXPECT_EQ(G[0][L], -1);
        EXPECT_EQ(G[0][L + 7], -1);
        EXPECT_EQ(G[7][L], -1);
        EXPECT_EQ(G[7][L + 7], -1);
        EXPECT_EQ(G[4][L + 4], Cell);
    }
}

TEST_F(RangeScan, ShapePointsKeepTheLastCellDrawn) {
    Make32(B, 20, 10);
    E.RangeType(rtRhomb);
    EXPECT_TRUE(Scan(MakeSize(10, 5)));
    // The 20 x 10 bitmap has 2 x 2 cells, and the last one starts at (10, 5) with a size of 10 x
    // 5.
    EXPECT_EQ(E.ShapePoints()->Range(), MakeRange(10, 5, 10, 5));
    EXPECT_EQ(E.ShapePoints()->ShapeType(), stRhomb);
    E.RangeType(rtCross);
    EXPECT_TRUE(Scan(MakeSize(10, 5)));
    EXPECT_EQ(E.ShapePoints()->ShapeType(), stCross);
    EXPECT_EQ(E.ShapePoints()->Points().size(), 12u);
}

TEST_F(RangeScan, SuppliedMapOfTheRightSizeIsUsedAsItIs) {
    Make32(B, 3, 2);
    TBitmap Map;
    Map.PixelFormat(pf24bit);
    Map.SetSize(3, 2); // white: no range
    Map.Canvas()->Pixels(0, 0, RGB(1, 2, 3));
    Map.Canvas()->Pixels(2, 1, 0);
    // Would show if the map were redrawn; instead the supplied one is read unchanged and
    // RangeBitmap stays empty.
    E.RangeType(rtEllipse);
    EXPECT_TRUE(Scan(MakeSize(2, 2), &Map));
    ASSERT_EQ(R.Visits.size(), 2u);
    // The colour is decoded as red + 256 green + 65536 blue, here 1 + 512 + 196608 = 197121. The
    // number need not match any cell.
    EXPECT_EQ(R.Visits[0].Index, 1 + 256 * 2 + 65536 * 3);
    EXPECT_EQ(R.Visits[0].Rect, Rect(0, 0, 2, 2));
    // Black is range 0, a real range, unlike white.
    EXPECT_EQ(R.Visits[1].Index, 0);
    EXPECT_EQ(R.Visits[1].Rect, Rect(2, 0, 4, 2));
    EXPECT_TRUE(E.RangeBitmap()->Empty());
    EXPECT_EQ(Map.PixelFormat(), pf32bit);
}

TEST_F(RangeScan, SuppliedMapOfAnotherSizeIsIgnored) {
    Make32(B, 3, 2);
    TBitmap Map;
    Map.SetSize(2, 2);
    Map.Canvas()->Brush()->Color(clBlack);
    // An all-black map would give index 0 everywhere if it were used, so the indices 0 to 5 prove
    // that a new map was drawn.
    Map.Canvas()->FillRect(Rect(0, 0, 2, 2));
    EXPECT_TRUE(Scan(MakeSize(1, 1), &Map));
    ASSERT_EQ(R.Visits.size(), 6u);
    for (size_t i = 0; i < 6; ++i) EXPECT_EQ(R.Visits[i].Index, int32_t(i));
    EXPECT_EQ(E.RangeBitmap()->Width(), 3);
}

TEST_F(RangeScan, RangeBitmapIsReusedWithoutDrawing) {
    Make32(B, 6, 6);
    EXPECT_TRUE(Scan(MakeSize(3, 3)));
    const auto First = R.Grid(6, 6);
    R = TRangeRecorder{};
    E.RangeType(rtEllipse);
    // Passing RangeBitmap back in takes it as a supplied map of the right size. Neither the new
    // shape nor the new cell size changes the indices.
    EXPECT_TRUE(Scan(MakeSize(2, 2), E.RangeBitmap()));
    EXPECT_EQ(R.Grid(6, 6), First);
    EXPECT_EQ(R.Visits[0].Rect, Rect(0, 0, 2, 2)); // the rectangle follows ASize
}

TEST_F(RangeScan, CellSizeBelowOneIsRefusedWithoutDrawing) {
    Make32(B, 4, 4);
    for (tagSIZE S : {MakeSize(0, 2), MakeSize(2, 0), MakeSize(-1, 2), MakeSize(3, -5)}) {
        EXPECT_FALSE(Scan(S));
        // The second call supplies a map, so the size is checked even when nothing would have to
        // be drawn.
        EXPECT_FALSE(Scan(S, E.RangeBitmap()));
    }
    EXPECT_TRUE(E.RangeBitmap()->Empty());
    EXPECT_TRUE(R.Visits.empty());
}

TEST_F(RangeScan, MaskIsAppliedToTheScannedBitmap) {
    Make32(B, 4, 2);
    TBitmap Mask;
    Make32(Mask, 4, 2);
    FillAll(Mask, Zeros);
    SetPx(Mask, 3, 1, Ones);
    E.Masked(true);
    E.OnScanRange(R.Event());
    EXPECT_TRUE(E.ScanRange(&B, MakeSize(2, 2), nullptr, nullptr, &Mask));
    ASSERT_EQ(R.Visits.size(), 1u);
    // Pixel (3, 1) is in the second 2 x 2 cell; masked-out pixels do not affect the numbering.
    EXPECT_EQ(R.Visits[0].Index, 1);
    EXPECT_EQ(R.Visits[0].Rect, Rect(2, 0, 4, 2));
}

TEST_F(RangeScan, EmptyBitmapIsRefused) {
    EXPECT_FALSE(Scan(MakeSize(2, 2)));
    EXPECT_TRUE(E.RangeBitmap()->Empty());
}

TEST_F(RangeScan, HandlerStopsAndMovesTheCursor) {
    Make32(B, 4, 4);
    R.Action = [](int32_t& H, int32_t& V, bool&) {
        if (V == 0) {
            H = 12;
            V = 3;
        }
    };
    EXPECT_TRUE(Scan(MakeSize(2, 2)));
    ASSERT_EQ(R.Visits.size(), 2u);
    EXPECT_EQ(R.Visits[1].X, 3);
    // Pixel (3, 3) lies in column 1 of cell row 1, so its index is 1 * 2 + 1 = 3.
    EXPECT_EQ(R.Visits[1].Index, 3);
    R = TRangeRecorder{};
    R.Action = [](int32_t&, int32_t&, bool& C) { C = false; };
    EXPECT_TRUE(Scan(MakeSize(2, 2)));
    EXPECT_EQ(R.Visits.size(), 1u);
}

TEST_F(RangeScan, EdgeCellsReachBeyondTheBitmap) {
    Make32(B, 5, 1);
    EXPECT_TRUE(Scan(MakeSize(3, 7)));
    EXPECT_EQ(R.Visits.back().Rect, Rect(3, 0, 6, 7));
    // A cell far larger than the bitmap does not wrap its rectangle.
    R = TRangeRecorder{};
    EXPECT_TRUE(Scan(MakeSize(2147483647, 2147483647)));
    EXPECT_EQ(R.Visits.size(), 5u);
    // The right and bottom edges are 0 plus the largest int32_t value, which just fits. Rounding
    // up or adding one more pixel would overflow.
    EXPECT_EQ(R.Visits.back().Rect, Rect(0, 0, 2147483647, 2147483647));
}

TEST_F(RangeScan, NumbersWrapAfterWhiteWhichBelongsToNoRange) {
    // 1 x 1 cells, 4096 wide: cell FFFFFF is (4095, 4095) and numbering starts again at
    // (0, 4096). The handler jumps straight to row 4095.
    B.PixelFormat(pf32bit);
    // One row more than 4096, so that row 4096 holds the cells after the 24-bit numbers have run
    // out.
    B.SetSize(4096, 4097);
    R.Action = [](int32_t& H, int32_t& V, bool&) {
        if (V == 0) {
            // Jumps two pixels before the end of row 4095, which avoids recording about 16 million
            // visits. It fires once, since V is not 0 afterwards.
            H = 4 * 4094;
            V = 4095;
        }
    };
    EXPECT_TRUE(Scan(MakeSize(1, 1)));
    ASSERT_GE(R.Visits.size(), 4u);
    EXPECT_EQ(R.Visits[1].X, 4094);
    // 4095 * 4096 + 4094 = 0xFFFFFE, the last number before white. The next cell gets 0xFFFFFF,
    // which is white itself and therefore no range.
    EXPECT_EQ(R.Visits[1].Index, 0xFFFFFE);
    // (4095, 4095) is skipped.
    EXPECT_EQ(R.Visits[2].X, 0);
    EXPECT_EQ(R.Visits[2].Y, 4096);
    EXPECT_EQ(R.Visits[2].Index, 0);
    EXPECT_EQ(R.Visits[3].Index, 1);
    // The first pixel, the jump target and the whole of row 4096.
    EXPECT_EQ(R.Visits.size(), 2u + 4096u);
}

} // namespace
