// Insert: clipping, the opaque copy, the alpha blend, masking in target coordinates.
#include <gtest/gtest.h>

#include <climits>

#include "effects/Effects.h"
#include "geometry_support.h"

using namespace effects;

using namespace GeoTest;

// The 4 x 3 source starts one column left of the target, so source columns 1 to 3 land on target
// columns 0 to 2. It starts at row 2 of 4, so source rows 0 and 1 land on rows 2 and 3 and source
// row 2 falls off the bottom.
TEST(GeometryInsert, OnlyTheOverlapIsWrittenAtTheClippedPlace) {
    TEffects E(nullptr);
    TBitmap S, T;
    Pattern(S, 4, 3);
    Flat(T, 5, 4, Old);
    ASSERT_TRUE(E.Insert(&S, &T, -1, 2, false));
    ASSERT_EQ(T.Width(), 5);
    ASSERT_EQ(T.Height(), 4);
    EXPECT_EQ(Px(T, 0, 2), Px(S, 1, 0));
    EXPECT_EQ(Px(T, 2, 3), Px(S, 3, 1));
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 5; ++x) {
            // Tests the whole target, so a write outside the clipped rectangle shows as a pixel
            // that is no longer Old.
            const bool Written = x <= 2 && y >= 2;
            EXPECT_EQ(Px(T, x, y), Written ? Px(S, x + 1, y - 2) : Old) << x << "," << y;
        }
}

TEST(GeometryInsert, OpaqueInsertOfAnEqualSizedSourceCopiesIt) {
    TEffects E(nullptr);
    TBitmap S, T;
    Pattern(S, 3, 3);
    // The target starts in another format on purpose: the opaque insert must bring it to 32 bits,
    // and only then can the byte comparison with the source hold.
    T.PixelFormat(pf24bit);
    T.SetSize(3, 3);
    ASSERT_TRUE(E.Insert(&S, &T, 0, 0, false));
    EXPECT_EQ(T.PixelFormat(), pf32bit);
    EXPECT_EQ(Bytes(T), Bytes(S));
}

TEST(GeometryInsert, BlendWeighsTheTargetByTheSourceAlpha) {
    struct TCase {
        uint8_t Target, Source, Alpha, Expected;
    };
    // Alpha is the weight of the target, not of the source: 0 gives the source colour and 255
    // keeps the target colour. The quotient is cut, not rounded up: {0, 255, 1} gives 254 * 255 /
    // 255 = 254, and the first row gives 38300 / 255 = 150.
    const TCase Cases[] = {
        {200, 100, 128, 150}, // (200 * 128 + 127 * 100) div 255
        {200, 100, 0, 100},   {200, 100, 255, 200}, {0, 255, 1, 254},
        {255, 0, 254, 254},   {255, 255, 77, 255},  {0, 0, 200, 0},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(testing::Message()
                     << int(C.Target) << " " << int(C.Source) << " " << int(C.Alpha));
        TEffects E(nullptr);
        TBitmap S, T;
        Flat(S, 1, 1, TPixel{C.Source, C.Source, C.Source, C.Alpha});
        // The second target pixel lies outside the insert and must stay as it is. Its alpha of 9
        // occurs in no case, so the blended pixel's alpha can only have come from the source.
        Flat(T, 2, 1, TPixel{C.Target, C.Target, C.Target, 9});
        ASSERT_TRUE(E.Insert(&S, &T, 1, 0, true));
        EXPECT_EQ(Px(T, 1, 0), (TPixel{C.Expected, C.Expected, C.Expected, C.Alpha}));
        EXPECT_EQ(Px(T, 0, 0), (TPixel{C.Target, C.Target, C.Target, 9}));
    }
}

// A 24-bit source counts as alpha 0, which gives the target no weight, so the blend yields the
// plain source colour with alpha 0. RGB takes red first while TPixel holds blue first, hence the
// reversed expectations.
TEST(GeometryInsert, SourceWithoutAlphaBlendsLikeAnOpaqueCopyAndKeepsItsFormat) {
    TEffects E(nullptr);
    TBitmap S, T;
    S.PixelFormat(pf24bit);
    S.SetSize(2, 2);
    S.Canvas()->Pixels(0, 0, RGB(1, 2, 3));
    S.Canvas()->Pixels(1, 1, RGB(200, 100, 50));
    Flat(T, 2, 2, Old);
    ASSERT_TRUE(E.Insert(&S, &T, 0, 0, true));
    EXPECT_EQ(S.PixelFormat(), pf24bit);
    EXPECT_EQ(Px(T, 0, 0), (TPixel{3, 2, 1, 0}));
    EXPECT_EQ(Px(T, 1, 1), (TPixel{50, 100, 200, 0}));
}

TEST(GeometryInsert, NoOverlapOrAnEmptyBitmapReturnsFalseAndTouchesNothing) {
    struct TCase {
        int32_t X, Y, SW, SH, TW, TH;
    };
    // The first four rows sit exactly one step past each edge: x = 5 on a width of 5, or x = -4
    // for a source 4 wide. Then come an empty source and an empty target. The extreme offsets
    // would overflow 32 bits if the source size were simply added to INT32_MAX.
    const TCase Cases[] = {
        {5, 0, 4, 3, 5, 4},         {0, 4, 4, 3, 5, 4},         {-4, 0, 4, 3, 5, 4},
        {0, -3, 4, 3, 5, 4},        {0, 0, 0, 3, 5, 4},         {0, 0, 4, 3, 0, 4},
        {INT32_MAX, 0, 4, 3, 5, 4}, {INT32_MIN, 0, 4, 3, 5, 4}, {0, INT32_MAX, 4, 3, 5, 4},
        {0, INT32_MIN, 4, 3, 5, 4},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(testing::Message() << C.X << "," << C.Y << " " << C.SW << "x" << C.SH
                                        << " into " << C.TW << "x" << C.TH);
        TEffects E(nullptr);
        TBitmap S, T;
        Pattern(S, C.SW, C.SH);
        T.PixelFormat(pf24bit);
        T.SetSize(C.TW, C.TH);
        // An empty target has no pixel to mark; the others are 5 x 4 and do hold (1, 1).
        if (!T.Empty()) T.Canvas()->Pixels(1, 1, RGB(7, 8, 9));
        const auto Before = Bytes(T);
        EXPECT_FALSE(E.Insert(&S, &T, C.X, C.Y, false));
        // A successful insert turns the target into 32 bits, so an unchanged 24-bit format shows
        // that the overlap is decided before the conversion.
        EXPECT_EQ(T.PixelFormat(), pf24bit);
        EXPECT_EQ(T.Width(), C.TW);
        EXPECT_EQ(Bytes(T), Before);
    }
}

TEST(GeometryInsert, MaskIsReadWhereThePixelLandsInTheTarget) {
    TEffects E(nullptr);
    // Target-sized mask that selects the target's even columns.
    SetMask(E, 5, 4, [](int32_t X, int32_t) { return X % 2 == 0; });
    TBitmap S, T;
    Pattern(S, 3, 2);
    Flat(T, 5, 4, Old);
    ASSERT_TRUE(E.Insert(&S, &T, 1, 1, false));
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 5; ++x) {
            // The source covers target columns 1 to 3, of which the mask selects only column 2. A
            // mask read in source coordinates would select source columns 0 and 2 instead, and so
            // write target columns 1 and 3.
            const bool Inside = x >= 1 && x <= 3 && y >= 1 && y <= 2;
            EXPECT_EQ(Px(T, x, y), Inside && x % 2 == 0 ? Px(S, x - 1, y - 1) : Old)
                << x << "," << y;
        }
    EXPECT_TRUE(E.Masked());
}

TEST(GeometryInsert, SameBitmapReadsThePixelsAsTheyWere) {
    TEffects E(nullptr);
    TBitmap B, Original;
    Pattern(B, 4, 2);
    // The copy is needed because the insert overwrites its own source. Moving the pixels in place
    // from left to right would spread column 0 over the whole row.
    Original.Assign(&B);
    ASSERT_TRUE(E.Insert(&B, &B, 1, 0, false));
    for (int32_t y = 0; y < 2; ++y) {
        EXPECT_EQ(Px(B, 0, y), Px(Original, 0, y));
        for (int32_t x = 1; x < 4; ++x) EXPECT_EQ(Px(B, x, y), Px(Original, x - 1, y));
    }
}

TEST(GeometryInsert, UserPairHandlerIsNotCalledAndComesBack) {
    TEffects E(nullptr);
    TUserHandlers U;
    E.OnScanPair(U.PairEvent());
    TBitmap S, T;
    Pattern(S, 2, 2);
    Flat(T, 3, 3, Old);
    ASSERT_TRUE(E.Insert(&S, &T, 1, 1, true));
    EXPECT_EQ(U.Calls, 0);
    // PairEvent binds anew on each call, so this compares the bound object and method, not one
    // stored event.
    EXPECT_EQ(E.OnScanPair(), U.PairEvent());
}
