// Size arithmetic: clipping, fitting a box to proportions, cut-outs and scaled copies.
#include <gtest/gtest.h>

#include "FrameworkSupport.h"

using namespace effects;

using namespace fw;

namespace {

// The size and the position are both in and out values. An overhang on the left or top is cut from
// the size and moves the position to 0; what passes the right or bottom edge only shortens the
// size.
TEST(ComputeSize, ClipsThePlacedRectangleToTheArea) {
    struct TCase {
        tagSIZE Source, Target;
        int32_t X, Y;
        bool Result;
        tagSIZE Clipped;
        int32_t CX, CY;
    };
    // In the first row, 5 columns from -2 leave 3 at X 0, and 5 rows from 8 leave 2 below the
    // limit of 10. A rectangle wholly outside still gives true, with a side of 0: the result
    // refuses a bad area, not an empty cut.
    const TCase Cases[] = {
        {{5, 5}, {10, 10}, -2, 8, true, {3, 2}, 0, 8},
        {{5, 5}, {10, 10}, 12, 0, true, {0, 5}, 12, 0},
        {{5, 5}, {10, 10}, 2, 3, true, {5, 5}, 2, 3},
        {{5, 5}, {10, 10}, -7, -9, true, {0, 0}, 0, 0},
        {{20, 4}, {10, 10}, -3, 9, true, {10, 1}, 0, 9},
        // The left and top clipping happen before the area is refused.
        {{5, 5}, {0, 10}, -3, 1, false, {2, 5}, 0, 1},
        {{5, 5}, {10, -1}, 1, -2, false, {5, 3}, 1, 0},
        // Far positions and sizes do not wrap.
        {{2147483647, 5}, {10, 10}, 5, 0, true, {5, 5}, 5, 0},
        {{-2147483647 - 1 + 1, 5}, {10, 10}, -5, 0, true, {0, 5}, 0, 0},
    };
    TEffects E(nullptr);
    for (const auto& C : Cases) {
        // ComputeSize writes through its references, so each case works on copies of the constant
        // table.
        tagSIZE S = C.Source;
        int32_t X = C.X, Y = C.Y;
        EXPECT_EQ(E.ComputeSize(S, C.Target, X, Y), C.Result);
        EXPECT_EQ(S, C.Clipped);
        EXPECT_EQ(X, C.CX);
        EXPECT_EQ(Y, C.CY);
    }
}

// The box is overwritten with the fitted size. For 200 x 100 in 50 x 50 the width stays 50 and the
// height becomes 100 * 50 / 200 = 25.
TEST(AdjustSize, KeepsTheRelativelyLargerSideAndShrinksTheOther) {
    struct TCase {
        tagSIZE Source, Box;
        bool Result;
        tagSIZE Adjusted;
    };
    // False marks a fit without pixels, yet the box is still written: 1000 x 1 in 10 x 10 gives a
    // height of 1 * 10 / 1000 = 0. In the last row 70000 * 60000 is 4200000000, past the signed
    // 32-bit range, and divided by 100000 it gives 42000.
    const TCase Cases[] = {
        {{200, 100}, {50, 50}, true, {50, 25}},
        {{100, 200}, {50, 50}, true, {25, 50}},
        {{100, 100}, {30, 60}, true, {30, 30}},
        {{100, 50}, {20, 10}, true, {20, 10}},
        {{3, 2}, {300, 300}, true, {300, 200}}, // larger than the source
        {{1000, 1}, {10, 10}, false, {10, 0}},
        {{0, 5}, {10, 10}, false, {0, 10}},
        {{5, 0}, {10, 10}, false, {10, 0}},
        {{0, 0}, {10, 10}, false, {10, 10}},
        {{10, 10}, {0, 10}, false, {0, 10}},
        {{10, 10}, {10, -1}, false, {10, -1}},
        // Products beyond 32 bits are exact.
        {{100000, 70000}, {60000, 60000}, true, {60000, 42000}},
    };
    TEffects E(nullptr);
    for (const auto& C : Cases) {
        tagSIZE Box = C.Box;
        EXPECT_EQ(E.AdjustSize(C.Source, Box), C.Result);
        EXPECT_EQ(Box, C.Adjusted);
    }
}

TEST(ComputeBitmap, CutsOutTheVisiblePartOfThePlacedSource) {
    TEffects E(nullptr);
    TBitmap Source, Target;
    Make32(Source, 5, 5);
    int32_t X = -2, Y = 8;
    EXPECT_TRUE(E.ComputeBitmap(&Source, &Target, MakeSize(10, 10), X, Y));
    EXPECT_EQ(X, 0);
    EXPECT_EQ(Y, 8);
    ASSERT_EQ(Target.Width(), 3);
    ASSERT_EQ(Target.Height(), 2);
    EXPECT_EQ(Target.PixelFormat(), pf32bit);
    // Two columns were cut on the left, so target column 0 shows source column 2. No rows were cut
    // at the top, so y needs no shift.
    for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < 3; ++x) EXPECT_EQ(Px(Target, x, y), Px(Source, x + 2, y));
}

TEST(ComputeBitmap, PlacedOutsideTheAreaLeavesAnEmptyTarget) {
    TEffects E(nullptr);
    TBitmap Source, Target;
    Make32(Source, 5, 5);
    // The target starts with pixels, so that finding it empty proves the call cleared it.
    Make32(Target, 2, 2);
    int32_t X = 12, Y = 0;
    EXPECT_TRUE(E.ComputeBitmap(&Source, &Target, MakeSize(10, 10), X, Y));
    EXPECT_TRUE(Target.Empty());
    // A refused area leaves the target alone.
    Make32(Target, 2, 2);
    // X goes back inside the area, which leaves the zero width as the only reason for the refusal.
    X = 0;
    EXPECT_FALSE(E.ComputeBitmap(&Source, &Target, MakeSize(0, 10), X, Y));
    EXPECT_EQ(Target.Width(), 2);
}

TEST(CopyBitmap, ScalesIntoTheFittedBoxWithTheSourceFormat) {
    TEffects E(nullptr);
    TBitmap Source, Target;
    Make32(Source, 2, 1);
    // A format other than the source's shows that the copy takes over the source's format.
    Target.PixelFormat(pf24bit);
    EXPECT_TRUE(E.CopyBitmap(&Source, &Target, MakeSize(8, 8)));
    EXPECT_EQ(Target.PixelFormat(), pf32bit);
    ASSERT_EQ(Target.Width(), 8);
    ASSERT_EQ(Target.Height(), 4);
    // 2 x 1 grows to 8 x 4, so each source pixel covers 4 columns and its one row fills all 4
    // rows, without blending.
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 8; ++x) EXPECT_EQ(Px(Target, x, y), Px(Source, x / 4, 0));
}

TEST(CopyBitmap, DegenerateBoxes) {
    TEffects E(nullptr);
    TBitmap Source, Target;
    EXPECT_FALSE(E.CopyBitmap(&Source, &Target, MakeSize(4, 4))); // empty source
    Make32(Source, 1000, 1);
    Make32(Target, 3, 3);
    // The fit is 10 x 0. CopyBitmap reports false and also empties the target, unlike a refused
    // area in ComputeBitmap.
    EXPECT_FALSE(E.CopyBitmap(&Source, &Target, MakeSize(10, 10)));
    EXPECT_TRUE(Target.Empty());
    Make32(Target, 3, 3);
    EXPECT_FALSE(E.CopyBitmap(&Source, &Target, MakeSize(-5, 10)));
    EXPECT_TRUE(Target.Empty());
}

TEST(ScaleBitmap, ReplacesTheBitmapByAScaledCopy) {
    TEffects E(nullptr);
    auto* B = new TBitmap;
    Make32(*B, 4, 2);
    // Remembers the address, to show that neither a request for the present size nor a refused one
    // exchanges the object.
    TBitmap* Same = B;
    EXPECT_TRUE(E.ScaleBitmap(B, MakeSize(4, 2)));
    EXPECT_EQ(B, Same);
    EXPECT_FALSE(E.ScaleBitmap(B, MakeSize(0, 2)));
    EXPECT_EQ(B, Same);
    EXPECT_TRUE(E.ScaleBitmap(B, MakeSize(2, 2))); // fits to 2 x 1
    EXPECT_EQ(B->Width(), 2);
    EXPECT_EQ(B->Height(), 1);
    delete B;

    B = new TBitmap;
    Make32(*B, 1000, 1);
    // The fit is 10 x 0 here too, but ScaleBitmap reports success and leaves an empty bitmap.
    EXPECT_TRUE(E.ScaleBitmap(B, MakeSize(10, 10)));
    EXPECT_TRUE(B->Empty());
    delete B;

    B = new TBitmap;
    EXPECT_FALSE(E.ScaleBitmap(B, MakeSize(3, 3)));
    delete B;
}

// The outer methods reach the inner ones through the virtual table.
class TFixedBox : public TEffects {
public:
    using TEffects::TEffects;
    bool AdjustSize(tagSIZE, tagSIZE& TargetSize) override {
        TargetSize = MakeSize(1, 1);
        return true;
    }
    // 1 x 2 differs from the 1 x 1 of AdjustSize, so the resulting size tells which of the two
    // overrides was used.
    bool ComputeSize(tagSIZE& SourceSize, tagSIZE, int32_t& X, int32_t& Y) override {
        SourceSize = MakeSize(1, 2);
        X = Y = 0;
        return true;
    }
};

TEST(SizeFitting, OverridesOfTheInnerMethodsChangeTheOuterOnes) {
    TFixedBox E(nullptr);
    auto* B = new TBitmap;
    Make32(*B, 4, 4);
    // Without the override, 4 x 4 would fit the box as 3 x 3.
    EXPECT_TRUE(E.ScaleBitmap(B, MakeSize(3, 3)));
    EXPECT_EQ(B->Width(), 1);
    EXPECT_EQ(B->Height(), 1);
    delete B;
    TBitmap Source, Target;
    Make32(Source, 4, 4);
    int32_t X = 0, Y = 0;
    // The source lies wholly inside the area, so without the override the cut-out would stay 4 x
    // 4.
    EXPECT_TRUE(E.ComputeBitmap(&Source, &Target, MakeSize(9, 9), X, Y));
    EXPECT_EQ(Target.Width(), 1);
    EXPECT_EQ(Target.Height(), 2);
}

} // namespace
