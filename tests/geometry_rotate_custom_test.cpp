// Rotation by any angle: sizes, the exact source pixels, the short cuts, the rounding
// mode, masks that turn with the picture, and the angles that have no turn.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "effects/Effects.h"
#include "effects/internal/GeometryKernels.h"
#include "geometry_support.h"

using namespace effects;

using namespace GeoTest;

namespace {

// π as the rotation holds it on every platform: in x87 extended precision (see
// GeometryKernels::Extended), which is also what the expected angles below round to.
constexpr long double Pi = 0xc90fdaa22168c235p-62L;
constexpr long double ThreeHalfPi = 0x96cbe3f9990e91a8p-61L;
using GeometryKernels::Extended;

// Opens the angle helpers to the tests.
class TOpenEffects : public TEffects {
public:
    using TEffects::ComputeRotatedSize;
    using TEffects::ComputeSourcePoint;
    using TEffects::NormalizeAngle;
    using TEffects::ReduceAngle;
    using TEffects::TEffects;
};

tagSIZE RotatedSize(int32_t W, int32_t H, long double Angle) {
    TOpenEffects E(nullptr);
    TBitmap S, T;
    Pattern(S, W, H);
    EXPECT_TRUE(E.RotateCustom(&S, &T, Angle, nullptr));
    return MakeSize(T.Width(), T.Height());
}

} // namespace

TEST(GeometryRotateCustom, TargetIsTheBoundingBoxOfTheTurnedPicture) {
    struct TCase {
        int32_t W, H;
        long double Angle;
        int32_t TW, TH;
    };
    const TCase Cases[] = {
        {100, 50, Pi / 4, 106, 106}, {5, 4, 3 * Pi / 4, 6, 6}, {3, 3, Pi / 4, 4, 4},
        {100, 50, Pi / 6, 112, 93},  {1, 1, 1.0L, 1, 1},       {10, 1, -Pi / 3, 6, 9},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(testing::Message() << C.W << "x" << C.H << " at " << double(C.Angle));
        EXPECT_EQ(RotatedSize(C.W, C.H, C.Angle), MakeSize(C.TW, C.TH));
    }
}

TEST(GeometryRotateCustom, ThreeByThreeAtAQuarterPiTakesTheWorkedSourcePixels) {
    TEffects E(nullptr);
    TBitmap S, T;
    Pattern(S, 3, 3);
    ASSERT_TRUE(E.RotateCustom(&S, &T, Pi / 4, &Background));
    ASSERT_EQ(T.Width(), 4);
    ASSERT_EQ(T.Height(), 4);
    EXPECT_EQ(T.PixelFormat(), pf32bit);
    EXPECT_EQ(Px(T, 2, 2), Px(S, 1, 1));
    EXPECT_EQ(Px(T, 2, 0), Px(S, 2, 0));
    EXPECT_EQ(Px(T, 0, 2), Px(S, 0, 0));
    EXPECT_EQ(Px(T, 3, 2), Px(S, 2, 2));
    EXPECT_EQ(Px(T, 0, 0), Background);
    EXPECT_EQ(Px(T, 3, 0), Background);
}

TEST(GeometryRotateCustom, SourcePointsMatchTheInverseTurnAwayFromTies) {
    // The computed form against the plain inverse turn, in every quadrant; points whose
    // exact value lies close to a half are skipped, as there the form's rounding decides.
    // The angles next to 0, π and 2π have a tiny reduced sine, where the quadrant form
    // alone would cancel away its digits on a large picture.
    struct TCase {
        long double Theta;
        int32_t W, H;
    };
    const TCase Cases[] = {
        {0.3L, 27, 23},
        {1.2L, 27, 23},
        {2.0L, 27, 23},
        {3.5L, 27, 23},
        {4.4L, 27, 23},
        {5.5L, 27, 23},
        {6.2L, 27, 23},
        {1e-14L, 400, 300},
        {Pi - 1e-14L, 400, 300},
        {Pi + 1e-14L, 400, 300},
        {2 * Pi - 1e-14L, 400, 300},
        {2 * Pi, 400, 300},
    };
    TOpenEffects E(nullptr);
    for (const TCase& C : Cases) {
        SCOPED_TRACE(double(C.Theta));
        long double A = C.Theta;
        const uint8_t Q = E.ReduceAngle(A);
        const TPoint SC{C.W / 2 - 3, C.H / 2 - 5}, TC{C.W / 2, C.H / 2};
        int Checked = 0, Wrong = 0;
        for (int32_t y = 0; y < C.H; ++y)
            for (int32_t x = 0; x < C.W; ++x) {
                const long double Dx = x - TC.X, Dy = TC.Y - y;
                const long double M = Dx * cosl(C.Theta) + Dy * sinl(C.Theta);
                const long double L = -Dx * sinl(C.Theta) + Dy * cosl(C.Theta);
                const long double Sx = SC.X + M, Sy = SC.Y - L;
                if (fabsl(Sx - floorl(Sx) - 0.5L) < 1e-6L || fabsl(Sy - floorl(Sy) - 0.5L) < 1e-6L)
                    continue;
                TPoint P;
                E.ComputeSourcePoint(TPoint{x, y}, SC, TC, Q, A, P);
                if (P != TPoint{int32_t(lroundl(Sx)), int32_t(lroundl(Sy))}) ++Wrong;
                ++Checked;
            }
        EXPECT_EQ(Wrong, 0);
        EXPECT_GT(Checked, C.W * C.H * 3 / 4);
    }
}

TEST(GeometryRotateCustom, ShortCutAnglesGiveTheQuarterTurnsAndTheCopy) {
    using TOp = bool (TEffects::*)(TBitmap*, TBitmap*, PPixel);
    struct TCase {
        const char* Name;
        long double Angle;
        TOp Turn; // null: a copy
    };
    const TCase Cases[] = {
        {"pi/2", Pi / 2, &TEffects::RotateLeft},
        {"-pi/2", -Pi / 2, &TEffects::RotateRight},
        {"3pi/2", 3 * Pi / 2, &TEffects::RotateRight},
        {"pi", Pi, &TEffects::RotateAndMirror},
        {"-pi", -Pi, &TEffects::RotateAndMirror},
        {"double pi/2", std::numbers::pi / 2, &TEffects::RotateLeft},
        {"5pi/2", 5 * Pi / 2, &TEffects::RotateLeft},
        {"0", 0.0L, nullptr},
        {"-0", -0.0L, nullptr},
        {"2pi", 2 * Pi, nullptr},
        {"-2pi", -2 * Pi, nullptr},
        {"4pi", 4 * Pi, nullptr},
        {"double 2pi", 2 * std::numbers::pi, nullptr},
        {"tiny", 1e-17L, nullptr},
        {"tiny negative", -1e-18L, nullptr},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        // Masking with a background: the quarter turns' use of it shows too.
        TEffects E(nullptr), F(nullptr);
        for (TEffects* X : {&E, &F})
            SetMask(*X, 5, 3, [](int32_t Px_, int32_t Py) { return (Px_ + 2 * Py) % 3 != 0; });
        TBitmap S, T, Expected;
        Pattern(S, 5, 3);
        ASSERT_TRUE(E.RotateCustom(&S, &T, C.Angle, &Background));
        if (C.Turn) {
            ASSERT_TRUE((F.*C.Turn)(&S, &Expected, &Background));
        } else {
            Flat(Expected, 5, 3, Background);
            ASSERT_TRUE(F.Insert(&S, &Expected, 0, 0, false));
        }
        ASSERT_EQ(T.Width(), Expected.Width());
        ASSERT_EQ(T.Height(), Expected.Height());
        EXPECT_EQ(Bytes(T), Bytes(Expected));
    }
}

TEST(GeometryRotateCustom, CallersRoundingModeIsRestoredAndDoesNotChangeTheResult) {
    TEffects E(nullptr);
    TBitmap S, Nearest, Upward;
    Pattern(S, 9, 7);
    ASSERT_TRUE(E.RotateCustom(&S, &Nearest, 0.7L, &Background));
    const int Saved = fegetround();
    for (int Mode : {FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
        ASSERT_EQ(fesetround(Mode), 0);
        const bool Ok = E.RotateCustom(&S, &Upward, 0.7L, &Background);
        const int After = fegetround();
        fesetround(Saved);
        EXPECT_TRUE(Ok);
        EXPECT_EQ(After, Mode);
        EXPECT_EQ(Bytes(Upward), Bytes(Nearest));
    }
    // The worked ties of the 3 x 3 case also fall the same way.
    TBitmap S3, T3;
    Pattern(S3, 3, 3);
    fesetround(FE_UPWARD);
    E.RotateCustom(&S3, &T3, Pi / 4, &Background);
    fesetround(Saved);
    EXPECT_EQ(Px(T3, 0, 2), Px(S3, 0, 0));

    TOpenEffects O(nullptr);
    tagSIZE Size;
    fesetround(FE_DOWNWARD);
    ASSERT_TRUE(O.ComputeRotatedSize(MakeSize(100, 50), Size, Pi / 4));
    const int After = fegetround();
    fesetround(Saved);
    EXPECT_EQ(After, FE_DOWNWARD);
    EXPECT_EQ(Size, MakeSize(106, 106));
}

TEST(GeometryRotateCustom, AnglesWithoutATurnReturnFalseAndTouchNothing) {
    for (long double Angle : {std::numeric_limits<long double>::quiet_NaN(),
                              std::numeric_limits<long double>::infinity(),
                              -std::numeric_limits<long double>::infinity()}) {
        SCOPED_TRACE(double(Angle));
        TEffects E(nullptr);
        TBitmap S, T;
        S.PixelFormat(pf24bit);
        S.SetSize(3, 2);
        S.Canvas()->Pixels(1, 1, RGB(4, 5, 6));
        T.PixelFormat(pf24bit);
        T.SetSize(2, 2);
        const auto SourceBytes = Bytes(S), TargetBytes = Bytes(T);
        EXPECT_FALSE(E.RotateCustom(&S, &T, Angle, &Background));
        EXPECT_EQ(S.PixelFormat(), pf24bit);
        EXPECT_EQ(T.PixelFormat(), pf24bit);
        EXPECT_EQ(T.Width(), 2);
        EXPECT_EQ(Bytes(S), SourceBytes);
        EXPECT_EQ(Bytes(T), TargetBytes);
    }
}

TEST(GeometryRotateCustom, NormalizeAndReduceTheAngle) {
    TOpenEffects E(nullptr);
    struct TCase {
        long double Angle, Normal;
        uint8_t Quadrant;
        long double Reduced;
    };
    const TCase Cases[] = {
        {0.5L, 0.5L, 0, 0.5L},
        {Pi / 2, Pi / 2, 1, Pi - Pi / 2},
        {2.0L, 2.0L, 1, Extended(Pi - 2.0L)},
        {Pi, Pi, 2, 0.0L},
        {4.0L, 4.0L, 2, Extended(4.0L - Pi)},
        {ThreeHalfPi, ThreeHalfPi, 3, Extended(2 * Pi - ThreeHalfPi)},
        {-1.0L, Extended(-1.0L + 2 * Pi), 3, Extended(2 * Pi - Extended(-1.0L + 2 * Pi))},
        {7.0L, Extended(7.0L - 2 * Pi), 0, Extended(7.0L - 2 * Pi)},
        {-13.0L, Extended(Extended(Extended(-13.0L + 2 * Pi) + 2 * Pi) + 2 * Pi), 3,
         Extended(2 * Pi - Extended(Extended(Extended(-13.0L + 2 * Pi) + 2 * Pi) + 2 * Pi))},
        // Step by step, one extended operation each.
        {20.0L, Extended(Extended(Extended(20.0L - 2 * Pi) - 2 * Pi) - 2 * Pi), 0,
         Extended(Extended(Extended(20.0L - 2 * Pi) - 2 * Pi) - 2 * Pi)},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(double(C.Angle));
        long double A = C.Angle;
        E.NormalizeAngle(A);
        EXPECT_EQ(A, C.Normal);
        const uint8_t Q = E.ReduceAngle(A);
        EXPECT_EQ(Q, C.Quadrant);
        EXPECT_EQ(A, C.Reduced);
    }
    // A negative angle that rounds to 2π on its addition keeps it, and reduces in
    // quadrant 0: half the platform's epsilon lies below half a step of long double at 2π
    // (a step is 4 epsilons there), whether long double has 64 bits of mantissa (x86) or
    // 113 (ARM64, s390x).
    long double A = -std::numeric_limits<long double>::epsilon() / 2;
    E.NormalizeAngle(A);
    EXPECT_EQ(A, 2 * Pi);
    EXPECT_EQ(E.ReduceAngle(A), 0);
    EXPECT_EQ(A, 2 * Pi);
}

TEST(GeometryRotateCustom, HugeAnglesAreReducedByOneRemainder) {
    TOpenEffects E(nullptr);
    for (long double Angle :
         {1e30L, -1e30L, 12345678.9L, std::numeric_limits<long double>::max()}) {
        SCOPED_TRACE(double(Angle));
        long double A = Angle;
        E.NormalizeAngle(A);
        EXPECT_GE(A, 0);
        EXPECT_LE(A, 2 * Pi);
        long double R = fmodl(Angle, 2 * Pi);
        if (R < 0) R = Extended(R + 2 * Pi);
        EXPECT_EQ(A, R);
        // And the rotation runs.
        TBitmap S, T;
        Pattern(S, 4, 3);
        EXPECT_TRUE(E.RotateCustom(&S, &T, Angle, nullptr));
    }
}

TEST(GeometryRotateCustom, BackgroundFillsTheUncoveredCornersOrTheyKeepTheResizedTarget) {
    TEffects E(nullptr);
    TBitmap S, T;
    Pattern(S, 3, 3);
    ASSERT_TRUE(E.RotateCustom(&S, &T, Pi / 4, &Background));
    int Uncovered = 0;
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 4; ++x)
            if (Px(T, x, y) == Background) ++Uncovered;
    EXPECT_GT(Uncovered, 0);

    TBitmap K;
    Flat(K, 4, 4, Old);
    ASSERT_TRUE(E.RotateCustom(&S, &K, Pi / 4, nullptr));
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 4; ++x)
            EXPECT_EQ(Px(K, x, y), Px(T, x, y) == Background ? Old : Px(T, x, y));
}

TEST(GeometryRotateCustom, EmptySourceReturnsFalseAndFormatsEndIn32Bits) {
    TEffects E(nullptr);
    TBitmap S, T;
    S.SetSize(0, 5);
    EXPECT_FALSE(E.RotateCustom(&S, &T, Pi / 4, &Background));

    TBitmap S24;
    S24.PixelFormat(pf24bit);
    S24.SetSize(4, 4);
    T.PixelFormat(pf8bit);
    ASSERT_TRUE(E.RotateCustom(&S24, &T, 0.4L, nullptr));
    EXPECT_EQ(S24.PixelFormat(), pf32bit);
    EXPECT_EQ(T.PixelFormat(), pf32bit);
}

namespace {

// The 3 x 3 case at π/4 under a mask that leaves out source pixel (0, 0): its landing
// place (0, 2) keeps the background, the other worked pixels arrive.
void ExpectMaskTurnedWithThePicture(TEffects& E) {
    TBitmap S, T;
    Pattern(S, 3, 3);
    ASSERT_TRUE(E.RotateCustom(&S, &T, Pi / 4, &Background));
    ASSERT_EQ(T.Width(), 4);
    EXPECT_EQ(Px(T, 0, 2), Background);
    EXPECT_EQ(Px(T, 2, 2), Px(S, 1, 1));
    EXPECT_EQ(Px(T, 2, 0), Px(S, 2, 0));
    EXPECT_EQ(Px(T, 3, 2), Px(S, 2, 2));
    EXPECT_EQ(Px(T, 0, 0), Background);
    EXPECT_TRUE(E.Masked());
}

} // namespace

TEST(GeometryRotateCustom, MaskOfTheSourceSizeTurnsWithThePicture) {
    TEffects E(nullptr);
    SetMask(E, 3, 3, [](int32_t X, int32_t Y) { return X != 0 || Y != 0; });
    ExpectMaskTurnedWithThePicture(E);
    EXPECT_EQ(E.MaskBitmap()->Width(), 3);
}

TEST(GeometryRotateCustom, MaskOfAnotherSizeIsStretchedToTheSourceBeforeItTurns) {
    // Twice the source's size: the 2 x 2 block at the top-left collapses onto source
    // pixel (0, 0).
    TEffects E(nullptr);
    SetMask(E, 6, 6, [](int32_t X, int32_t Y) { return X >= 2 || Y >= 2; });
    ExpectMaskTurnedWithThePicture(E);
    EXPECT_EQ(E.MaskBitmap()->Width(), 6);

    // Smaller than the source: each mask pixel covers a block of it.
    TEffects F(nullptr);
    SetMask(F, 1, 1, [](int32_t, int32_t) { return false; });
    TBitmap S, T;
    Pattern(S, 3, 3);
    ASSERT_TRUE(F.RotateCustom(&S, &T, Pi / 4, &Background));
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 4; ++x) EXPECT_EQ(Px(T, x, y), Background);
}

TEST(GeometryRotateCustom, SameBitmapAsSourceAndTargetGivesTheTurnedPicture) {
    for (long double Angle : {0.0L, Pi / 2, 0.9L, 4.0L}) {
        SCOPED_TRACE(double(Angle));
        TEffects E(nullptr);
        TBitmap B, Expected;
        Pattern(B, 5, 4);
        ASSERT_TRUE(E.RotateCustom(&B, &Expected, Angle, &Background));
        ASSERT_TRUE(E.RotateCustom(&B, &B, Angle, &Background));
        EXPECT_EQ(B.Width(), Expected.Width());
        EXPECT_EQ(B.Height(), Expected.Height());
        EXPECT_EQ(Bytes(B), Bytes(Expected));
    }
}

TEST(GeometryRotateCustom, UserHandlersAndMaskedComeBack) {
    TEffects E(nullptr);
    TUserHandlers U;
    E.OnScanPair(U.PairEvent());
    E.OnScan(U.ScanEvent());
    SetMask(E, 4, 4, [](int32_t X, int32_t) { return X > 0; });
    TBitmap S, T;
    Pattern(S, 4, 4);
    ASSERT_TRUE(E.RotateCustom(&S, &T, 1.0L, &Background));
    EXPECT_EQ(U.Calls, 0);
    EXPECT_EQ(E.OnScanPair(), U.PairEvent());
    EXPECT_EQ(E.OnScan(), U.ScanEvent());
    EXPECT_TRUE(E.Masked());
}

TEST(GeometryRotateCustom, AnglesThatNormaliseToOrJustBelowAFullTurnCopyThePicture) {
    // Their reduced sine is tiny or even negative, and the general formulas would move
    // pixels by their own rounding error.
    for (long double Angle :
         {-1e-30L, -1e-18L, -1e-17L, static_cast<long double>(2 * std::numbers::pi)}) {
        SCOPED_TRACE(double(Angle));
        TEffects E(nullptr);
        TBitmap S, T;
        Pattern(S, 400, 398);
        ASSERT_TRUE(E.RotateCustom(&S, &T, Angle, &Background));
        ASSERT_EQ(T.Width(), 400);
        ASSERT_EQ(T.Height(), 398);
        EXPECT_EQ(Bytes(T), Bytes(S));
    }
}

TEST(GeometryRotateCustom, QuickSourcePointsEqualTheQuadrantFormBitForBit) {
    // The component decides most points in double and leaves those near a half to the
    // quadrant form; the answers must be those of the quadrant form everywhere, also on
    // angles whose sines and cosines put many points on or next to exact ties.
    TOpenEffects E(nullptr);
    int NearTies = 0;
    for (long double Theta :
         {Pi / 6, Pi / 4, Pi / 3, 3 * Pi / 4, 5 * Pi / 6, 7 * Pi / 6, 5 * Pi / 4, 11 * Pi / 6,
          0.001L, 1.0L, 2.5L, 4.0L, 5.0L, 6.28L, 1e-11L, Pi - 1e-11L, 2 * Pi - 3e-12L}) {
        SCOPED_TRACE(double(Theta));
        long double A = Theta;
        const uint8_t Q = E.ReduceAngle(A);
        const GeometryKernels::TTrig G = GeometryKernels::TrigOf(A);
        for (const auto& [SC, TC] : {std::pair{TPoint{50, 40}, TPoint{61, 57}},
                                     std::pair{TPoint{1999, 1500}, TPoint{2482, 2299}}}) {
            int Wrong = 0;
            for (int32_t y = TC.Y - 60; y < TC.Y + 60; ++y)
                for (int32_t x = TC.X - 60; x < TC.X + 60; ++x) {
                    TPoint Quick;
                    E.ComputeSourcePoint(TPoint{x, y}, SC, TC, Q, A, Quick);
                    const TPoint Exact = GeometryKernels::SourcePoint(TPoint{x, y}, SC, TC, Q, G);
                    if (Quick != Exact) ++Wrong;
                    const long double Dx = x - TC.X, Dy = TC.Y - y;
                    const long double M = Dx * cosl(Theta) + Dy * sinl(Theta);
                    if (fabsl(M - floorl(M) - 0.5L) < 1e-9L) ++NearTies;
                }
            EXPECT_EQ(Wrong, 0);
        }
    }
    EXPECT_GT(NearTies, 300);
}

TEST(GeometryRotateCustom, WalkedRowsEqualTheQuadrantFormBitForBit) {
    // The row loop walks each row's source points in fixed point and leaves those near a
    // half to the quadrant form. Every column of the sampled rows, walked in the loop's
    // strips of 2048 or along whole rows (where the walk strays farthest), must give the
    // quadrant form's point, and the columns left out of a walk must lie outside the
    // source. The centre rows at π/6 and 5π/6 put every other point next to a tie.
    struct TCase {
        long double Theta;
        int32_t W, H;
        int32_t Span; // columns per walk; 0: the whole row
    };
    const TCase Cases[] = {
        {Pi / 6, 4000, 3000, 2048},
        {Pi / 4, 4000, 3000, 2048},
        {Pi / 3, 4000, 3000, 2048},
        {5 * Pi / 6, 4000, 3000, 2048},
        {7 * Pi / 6, 4000, 3000, 2048},
        {11 * Pi / 6, 4000, 3000, 2048},
        {2.5L, 4000, 3000, 2048},
        {4.0L, 4000, 3000, 2048},
        {0.001L, 4000, 3000, 2048},
        {1e-11L, 4000, 3000, 2048},
        {3e-12L, 601, 400, 2048},
        {2 * Pi - 3e-12L, 601, 400, 2048},
        {Pi - 1e-11L, 4000, 3000, 2048},
        {Pi / 6, 2500, 7, 2048},
        {5.0L, 7, 2500, 2048},
        {Pi / 6, 60000, 3, 0},
        {Pi / 4, 40000, 5, 0},
        {2.2L, 3, 50000, 0},
        {1.0L, 5000, 4, 0},
    };
    TOpenEffects E(nullptr);
    int Walked = 0, NearTies = 0;
    for (const TCase& C : Cases) {
        SCOPED_TRACE(testing::Message()
                     << C.W << "x" << C.H << " at " << double(C.Theta) << " span " << C.Span);
        long double A = C.Theta;
        const uint8_t Q = E.ReduceAngle(A);
        const GeometryKernels::TTrig G = GeometryKernels::TrigOf(A);
        const tagSIZE SS = MakeSize(C.W, C.H);
        tagSIZE TS;
        ASSERT_TRUE(E.ComputeRotatedSize(SS, TS, A));
        const TPoint SC{C.W / 2, C.H / 2}, TC{TS.cx / 2, TS.cy / 2};
        const TRotateCustomData D{Q, A, SS, SC, TC};
        const int32_t Span = C.Span ? C.Span : TS.cx;
        std::vector<int32_t> Rows{0, TC.Y - 1, TC.Y, TC.Y + 1, TS.cy - 1};
        for (int32_t y = 1; y < TS.cy - 1; y += std::max(1, TS.cy / 30)) Rows.push_back(y);
        int Wrong = 0, Missed = 0;
        for (const int32_t y : Rows) {
            if (y < 0 || y >= TS.cy) continue;
            for (int32_t First = 0; First < TS.cx; First += Span) {
                const int32_t Last = std::min(First + Span, TS.cx);
                GeometryKernels::TRowWalk W;
                if (!GeometryKernels::WalkRow(y, First, Last, SC, TC, Q, G, SS, W)) continue;
                ++Walked;
                for (int32_t x = First; x < Last; ++x) {
                    const TPoint Exact = GeometryKernels::SourcePoint(TPoint{x, y}, SC, TC, Q, G);
                    if (x < W.First || x >= W.Last) {
                        if (GeometryKernels::InSource(SS, Exact)) ++Missed;
                        continue;
                    }
                    const int64_t WX = W.X + (x - W.First) * W.StepX;
                    const int64_t WY = W.Y + (x - W.First) * W.StepY;
                    if (GeometryKernels::NearHalf(WX, W.Margin) ||
                        GeometryKernels::NearHalf(WY, W.Margin))
                        ++NearTies;
                    const TPoint Got =
                        GeometryKernels::WalkedPoint(TPoint{x, y}, WX, WY, W.Margin, D, G);
                    if ((GeometryKernels::InSource(SS, Exact) ||
                         GeometryKernels::InSource(SS, Got)) &&
                        Got != Exact)
                        ++Wrong;
                }
            }
        }
        EXPECT_EQ(Wrong, 0);
        EXPECT_EQ(Missed, 0);
    }
    EXPECT_GT(Walked, 500);
    EXPECT_GT(NearTies, 1000);
}

TEST(GeometryRotateCustom, SourcePointsCalledDirectlyRoundInTheCallersMode) {
    // Outside RotateCustom nobody sets the mode: the quadrant form rounds as the caller
    // has it. Target (0, 2) of the 3 x 3 case at π/4 lies at about (0.59, 0.0) upwards.
    TOpenEffects E(nullptr);
    long double A = Pi / 4;
    const uint8_t Q = E.ReduceAngle(A);
    TPoint Nearest, Upward;
    E.ComputeSourcePoint(TPoint{2, 0}, TPoint{1, 1}, TPoint{2, 2}, Q, A, Nearest);
    const int Saved = fegetround();
    fesetround(FE_UPWARD);
    E.ComputeSourcePoint(TPoint{2, 0}, TPoint{1, 1}, TPoint{2, 2}, Q, A, Upward);
    fesetround(Saved);
    EXPECT_EQ(Nearest, (TPoint{2, 0}));
    EXPECT_EQ(Upward, (TPoint{3, 0}));
}
