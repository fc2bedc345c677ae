// The pixel scan: visiting order, the cursor contract and the mask test.
#include <gtest/gtest.h>

#include "FrameworkSupport.h"

using namespace effects;

using namespace fw;

namespace {

// Drives ScanBitmap and compares the visited pixels with an expected list. The fixture binds a
// recorder to OnScan, and a handler can steer the scan through the byte offset H, the row V and
// the continue flag. The masked tests add the choice between a passed mask, the component's
// MaskBitmap and no mask. The last group overrides ScanPixel and shows how the Moved flag decides
// whether the scan still advances by itself.
class PixelScan : public ::testing::Test {
protected:
    TEffects E{nullptr};
    TBitmap B;
    TScanRecorder R;

    // Assigns the event on every call. ScanBitmap takes Data before Mask, the reverse of the order
    // here.
    bool Scan(TBitmap* Mask = nullptr, void* Data = nullptr) {
        E.OnScan(R.Event());
        return E.ScanBitmap(&B, Data, Mask);
    }
};

TEST_F(PixelScan, EmptyBitmapIsRefusedAndKeepsItsFormat) {
    B.PixelFormat(pf24bit);
    EXPECT_FALSE(Scan());
    EXPECT_TRUE(R.Visits.empty());
    EXPECT_EQ(B.PixelFormat(), pf24bit);
}

TEST_F(PixelScan, WithoutHandlerOnlyConvertsTo32Bit) {
    B.PixelFormat(pf24bit);
    B.SetSize(3, 2);
    // In a 24-bit row byte 4 is 3 * 1 + 1, the green byte of pixel 1; after the conversion the
    // same byte is found at offset 5.
    B.ScanLine(1)[4] = 0x12;
    EXPECT_TRUE(E.ScanBitmap(&B, nullptr, nullptr));
    EXPECT_EQ(B.PixelFormat(), pf32bit);
    EXPECT_EQ(B.ScanLine(1)[4 * 1 + 1], 0x12); // pixel 1 of row 1, green byte
}

TEST_F(PixelScan, VisitsRowsTopDownLeftToRightWithPixelPointersAndData) {
    Make32(B, 3, 2);
    int Token = 0;
    EXPECT_TRUE(Scan(nullptr, &Token));
    const std::vector<TVisit> Expected{{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1}};
    EXPECT_EQ(R.Visits, Expected);
    for (size_t i = 0; i < R.Visits.size(); ++i) {
        // The references must point into the bitmap itself, in ascending byte order, so that a
        // handler can write through them.
        uint8_t* P = B.ScanLine(R.Visits[i].Y) + 4 * R.Visits[i].X;
        EXPECT_EQ(R.Refs[i], (TPixelRef{P, P + 1, P + 2, P + 3}));
        EXPECT_EQ(R.Datas[i], &Token);
    }
}

// One steering rule: what the handler does to the cursor and the visits that must follow from it.
struct TCursorCase {
    const char* Name;
    TScanRecorder::TAction Action;
    std::vector<TVisit> Expected;
};

TEST_F(PixelScan, HandlerSteersTheCursor) {
    // 3 x 5 bitmap: RowBytes 12, Height 5.
    const std::vector<TCursorCase> Cases{
        {"stop at first pixel", [](int32_t&, int32_t&, bool& C) { C = false; }, {{0, 0}}},
        {"jump below the last row", [](int32_t&, int32_t& V, bool&) { V = 5; }, {{0, 0}}},
        {"one call per row",
         [](int32_t& H, int32_t& V, bool&) {
             if (H == 0) {
                 // An offset equal to RowBytes means end of row, and the scan goes on at column 0
                 // of the row left in V. In row 4 the increment gives V = 5, the height, which
                 // ends the scan.
                 H = 12;
                 ++V;
             }
         },
         {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {0, 4}}},
        {"jump back to column 0 of row 3",
         [](int32_t& H, int32_t& V, bool&) {
             // Fires at the last pixel of row 0. The new position is itself visited next, with no
             // step added, so rows 1 and 2 are left out.
             if (H == 8 && V == 0) {
                 H = 0;
                 V = 3;
             }
         },
         {{0, 0}, {1, 0}, {2, 0}, {0, 3}, {1, 3}, {2, 3}, {0, 4}, {1, 4}, {2, 4}}},
        {"end of row continues at start of same row once",
         [](int32_t& H, int32_t& V, bool&) {
             // Static, so that the jump happens once. With V unchanged, H = 12 restarts row 1, and
             // without the counter the scan would return to pixel (1, 1) for ever.
             static int Done = 0;
             if (V == 1 && H == 4 && Done++ == 0) H = 12;
             // Ends the scan at the first pixel of row 2 to keep the expected list short.
             if (V == 2) V = 5;
         },
         {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {0, 1}, {1, 1}, {2, 1}, {0, 2}}},
        {"skip forward within the row",
         [](int32_t& H, int32_t& V, bool&) {
             // From (0, 4) straight to offset 8, which is column 2; column 1 of that row is
             // missing from the list.
             if (H == 0 && V == 4) H = 8;
         },
         {{0, 0},
          {1, 0},
          {2, 0},
          {0, 1},
          {1, 1},
          {2, 1},
          {0, 2},
          {1, 2},
          {2, 2},
          {0, 3},
          {1, 3},
          {2, 3},
          {0, 4},
          {2, 4}}},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        Make32(B, 3, 5);
        // Drops the visits of the previous case; the recorder keeps its address.
        R = TScanRecorder{};
        R.Action = Case.Action;
        EXPECT_TRUE(Scan());
        EXPECT_EQ(R.Visits, Case.Expected);
    }
}

// An offset must be a non-negative multiple of 4 and a row must not be negative. The check comes
// after the handler returns, so exactly one visit is on record when the exception arrives.
TEST_F(PixelScan, CursorMovedOutsideTheBitmapRaisesInsteadOfAddressingIt) {
    const std::vector<std::pair<const char*, TScanRecorder::TAction>> Cases{
        {"negative column", [](int32_t& H, int32_t&, bool&) { H = -4; }},
        {"misaligned column", [](int32_t& H, int32_t&, bool&) { H = 2; }},
        {"negative row", [](int32_t&, int32_t& V, bool&) { V = -1; }},
    };
    for (const auto& [Name, Action] : Cases) {
        SCOPED_TRACE(Name);
        Make32(B, 2, 2);
        R = TScanRecorder{};
        R.Action = Action;
        EXPECT_THROW(Scan(), EInvalidGraphicOperation);
        EXPECT_EQ(R.Visits.size(), 1u);
    }
}

// ---- the mask test

class MaskedScan : public PixelScan {
protected:
    void SetUp() override { E.Masked(true); }
};

// With no mask passed, MaskBitmap decides. It is read at the same coordinates without scaling, so
// its pixel (1, 0) removes pixel (1, 0) of the bitmap.
TEST_F(MaskedScan, LargerMaskBitmapIsConsultedInItsTopLeftArea) {
    E.MaskBitmap()->SetSize(4, 4);
    FillAll(*E.MaskBitmap(), Ones);
    SetPx(*E.MaskBitmap(), 1, 0, Zeros);
    SetPx(*E.MaskBitmap(), 3, 3, Zeros); // outside the bitmap: no effect
    Make32(B, 2, 2);
    EXPECT_TRUE(Scan());
    EXPECT_EQ(R.Visits, (std::vector<TVisit>{{0, 0}, {0, 1}, {1, 1}}));
}

// The mask is all Zeros, so applying it would give no visits at all. The 25 visits show that it is
// left out, and the last two checks that it is not stretched in place.
TEST_F(MaskedScan, MaskBitmapSmallerThanTheBitmapIsNotApplied) {
    E.MaskBitmap()->SetSize(4, 4);
    FillAll(*E.MaskBitmap(), Zeros);
    Make32(B, 5, 5);
    EXPECT_TRUE(Scan());
    EXPECT_EQ(R.Visits.size(), 25u);
    EXPECT_EQ(E.MaskBitmap()->Width(), 4);
    EXPECT_EQ(Px(*E.MaskBitmap(), 0, 0), Zeros);
}

TEST_F(MaskedScan, EqualSizedMaskSelectsPixelByPixel) {
    TBitmap Mask;
    Make32(Mask, 3, 2);
    FillAll(Mask, Zeros);
    SetPx(Mask, 2, 0, Ones);
    SetPx(Mask, 0, 1, Ones);
    Make32(B, 3, 2);
    EXPECT_TRUE(Scan(&Mask));
    EXPECT_EQ(R.Visits, (std::vector<TVisit>{{2, 0}, {0, 1}}));
}

TEST_F(MaskedScan, AllFourBytesCountAlphaIncluded) {
    TBitmap Mask;
    Make32(Mask, 2, 2);
    // One differing alpha bit is enough to miss the marker, although the colour is white.
    FillAll(Mask, TPixel{0xFF, 0xFF, 0xFF, 0xFE});
    Make32(B, 2, 2);
    EXPECT_TRUE(Scan(&Mask));
    EXPECT_TRUE(R.Visits.empty());

    // A custom marker selects exactly its value.
    SetPx(Mask, 1, 1, TPixel{1, 2, 3, 4});
    // The first scan recorded nothing, so the list needs no reset before this one.
    E.PositivePixel(TPixel{1, 2, 3, 4});
    EXPECT_TRUE(Scan(&Mask));
    EXPECT_EQ(R.Visits, (std::vector<TVisit>{{1, 1}}));
}

// Converting from 24 bits leaves alpha at 0, so white becomes FF FF FF 00 and does not equal the
// default marker. Such a mask selects its white pixels once PositivePixel is set to that value.
TEST_F(MaskedScan, A24BitMaskIsConvertedAndItsWhiteHasAlphaZero) {
    TBitmap Mask;
    Mask.PixelFormat(pf24bit);
    Mask.SetSize(2, 2); // white
    Make32(B, 2, 2);
    EXPECT_TRUE(Scan(&Mask));
    EXPECT_EQ(Mask.PixelFormat(), pf32bit);
    EXPECT_TRUE(R.Visits.empty());
    E.PositivePixel(TPixel{0xFF, 0xFF, 0xFF, 0});
    EXPECT_TRUE(Scan(&Mask));
    EXPECT_EQ(R.Visits.size(), 4u);
}

// The Ones in the passed mask are discarded: it is resized to 4 x 4 and refilled. The caller's
// bitmap is changed by this.
TEST_F(MaskedScan, PassedMaskSmallerThanTheBitmapIsRebuiltFromMaskBitmap) {
    // MaskBitmap is empty: the rebuilt mask is NegativePixel everywhere.
    TBitmap Mask;
    Make32(Mask, 2, 2);
    FillAll(Mask, Ones);
    Make32(B, 4, 4);
    EXPECT_TRUE(Scan(&Mask));
    EXPECT_TRUE(R.Visits.empty());
    // Asserted first because the loop below reads pixels up to (3, 3).
    ASSERT_EQ(Mask.Width(), 4);
    ASSERT_EQ(Mask.Height(), 4);
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 4; ++x) EXPECT_EQ(Px(Mask, x, y), Zeros);
}

// Each MaskBitmap pixel covers a 2 x 2 block of the rebuilt mask, so columns 0 and 1 are selected
// in both rows. The stretched copy goes into the passed mask, while MaskBitmap keeps its width of
// 2.
TEST_F(MaskedScan, PassedMaskSmallerThanTheBitmapGetsMaskBitmapStretched) {
    // A 2 x 1 MaskBitmap selecting its left half, stretched over a 4 x 2 bitmap.
    E.MaskBitmap()->PixelFormat(pf32bit);
    E.MaskBitmap()->SetSize(2, 1);
    SetPx(*E.MaskBitmap(), 0, 0, Ones);
    SetPx(*E.MaskBitmap(), 1, 0, Zeros);
    TBitmap Mask;
    Make32(Mask, 1, 1);
    Make32(B, 4, 2);
    EXPECT_TRUE(Scan(&Mask));
    EXPECT_EQ(R.Visits, (std::vector<TVisit>{{0, 0}, {1, 0}, {0, 1}, {1, 1}}));
    EXPECT_EQ(Mask.Width(), 4);
    EXPECT_EQ(E.MaskBitmap()->Width(), 2);
}

// A 1 x 1 mask would have to be converted and rebuilt if masking were on; here both its format and
// its size must survive.
TEST_F(MaskedScan, MaskIsIgnoredAndNotConvertedWhenMaskingIsOff) {
    E.Masked(false);
    TBitmap Mask;
    Mask.PixelFormat(pf24bit);
    Mask.Canvas()->Brush()->Color(clBlack);
    Mask.SetSize(1, 1);
    Make32(B, 3, 3);
    EXPECT_TRUE(Scan(&Mask));
    EXPECT_EQ(R.Visits.size(), 9u);
    EXPECT_EQ(Mask.PixelFormat(), pf24bit);
    EXPECT_EQ(Mask.Width(), 1);
}

// Differs from the case of a passed mask that is too small: there an empty MaskBitmap selects
// nothing, here it selects everything.
TEST_F(MaskedScan, EmptyMaskBitmapMeansNoMasking) {
    Make32(B, 2, 3);
    EXPECT_TRUE(Scan());
    EXPECT_EQ(R.Visits.size(), 6u);
}

TEST_F(MaskedScan, CursorMovesFetchTheMaskRowAnew) {
    TBitmap Mask;
    Make32(Mask, 2, 3);
    FillAll(Mask, Zeros);
    SetPx(Mask, 0, 0, Ones);
    SetPx(Mask, 1, 2, Ones);
    SetPx(Mask, 0, 1, Ones); // skipped by the jump
    Make32(B, 2, 3);
    R.Action = [](int32_t& H, int32_t& V, bool&) {
        if (V == 0) {
            // Goes to pixel (1, 2). Row 0 of the mask has Zeros in column 1, so a scan still using
            // that row would reject the pixel.
            H = 4;
            V = 2;
        }
    };
    EXPECT_TRUE(Scan(&Mask));
    EXPECT_EQ(R.Visits, (std::vector<TVisit>{{0, 0}, {1, 2}}));
}

} // namespace

namespace {

// A descendant's ScanPixel is called for every selected pixel instead of the base one.
class TStepEffects : public TEffects {
public:
    using TEffects::TEffects;
    std::vector<TVisit> Steps;
    // Replaces the base step when set. The OnScan handler is then not called, because it is
    // reached through the base ScanPixel.
    std::function<void(int32_t& H, int32_t& V, bool& Moved)> Override;

protected:
    void ScanPixel(const TPixelRef& PixelRef, int32_t& HorzIndex, int32_t& VertIndex, void* Data,
                   bool& Continue, bool& Moved) override {
        // Recorded before the step runs, so Steps holds the position as it was passed in.
        Steps.push_back({HorzIndex / 4, VertIndex});
        if (Override)
            Override(HorzIndex, VertIndex, Moved);
        else
            TEffects::ScanPixel(PixelRef, HorzIndex, VertIndex, Data, Continue, Moved);
    }
};

TEST(PixelScanStep, OverriddenStepIsCalledForEverySelectedPixel) {
    TStepEffects E(nullptr);
    TScanRecorder R;
    E.OnScan(R.Event());
    TBitmap B;
    Make32(B, 3, 2);
    EXPECT_TRUE(E.ScanBitmap(&B, nullptr, nullptr));
    EXPECT_EQ(E.Steps.size(), 6u);
    // Equal lists show that the base step hands the same positions on to the OnScan handler.
    EXPECT_EQ(R.Visits, E.Steps);
}

// With Moved left false the scan still adds its own 4 bytes: H = 4 becomes 8, and column 2 comes
// next instead of column 1.
TEST(PixelScanStep, CursorChangedWithoutReportingAMoveContinuesFromThere) {
    TStepEffects E(nullptr);
    TBitmap B;
    Make32(B, 4, 2);
    E.Override = [](int32_t& H, int32_t& V, bool&) {
        if (H == 0 && V == 0) H = 4; // the next pixel is the one after column 1
    };
    EXPECT_TRUE(E.ScanBitmap(&B, nullptr, nullptr));
    EXPECT_EQ(E.Steps,
              (std::vector<TVisit>{{0, 0}, {2, 0}, {3, 0}, {0, 1}, {1, 1}, {2, 1}, {3, 1}}));

    E.Steps.clear();
    // Far enough left that the automatic step cannot bring it back into the row: -8 + 4 is still
    // negative.
    E.Override = [](int32_t& H, int32_t&, bool&) { H = -8; };
    EXPECT_THROW(E.ScanBitmap(&B, nullptr, nullptr), EInvalidGraphicOperation);
    EXPECT_EQ(E.Steps.size(), 1u);
}

TEST(PixelScanStep, StepThatReportsAMoveSteersLikeAHandler) {
    TStepEffects E(nullptr);
    TBitmap B;
    Make32(B, 2, 3);
    E.Override = [](int32_t& H, int32_t& V, bool& Moved) {
        if (V == 0) {
            H = 4;
            V = 2;
            // Suppresses the automatic step, so the cursor is taken exactly as set and (1, 2) is
            // visited itself.
            Moved = true;
        }
    };
    EXPECT_TRUE(E.ScanBitmap(&B, nullptr, nullptr));
    EXPECT_EQ(E.Steps, (std::vector<TVisit>{{0, 0}, {1, 2}}));
}

} // namespace
