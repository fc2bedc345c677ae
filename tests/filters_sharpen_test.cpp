/*
 * Checks the sharpen filter against worked values and against a slow reference that can be
 * followed by hand. The tests build small bitmaps of known or seeded random bytes, call Sharpen on
 * a component and compare the target with expected numbers, with ReferenceSharpen, or with a
 * second run made another way: in place, through a descendant, or into a used target. A channel
 * value is pushed only when it lies outside a band around the mean of its neighbours. The
 * reference rounds in the current floating-point mode, so that mode has to be to-nearest while it
 * runs.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <limits>

#include "filters_support.h"

using namespace effects;

using namespace FilterTest;

namespace {

// Takes 64 bits so that a large push is still a plain number when it is bounded: 273 gives 255 and
// -40 gives 0. Narrowing first would wrap instead.
uint8_t Clamp(int64_t V) {
    return static_cast<uint8_t>(std::min<int64_t>(255, std::max<int64_t>(0, V)));
}

// The straightforward sharpen: neighbours summed afresh from an untouched copy of the
// source, rounding by the floating-point unit in its default mode.
TBytes ReferenceSharpen(const TBytes& Src, int32_t W, int32_t H, TSelection Sel, int32_t R,
                        int32_t Difference, long double Percent, TSharpenType Type,
                        const std::vector<bool>* Mask) {
    // Starting from a copy means that masked-out pixels, unselected channels and values inside the
    // band need no code of their own. The sums below read Src and not Out, so a pixel already
    // pushed has no influence on later ones.
    TBytes Out = Src;
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x) {
            // The mask decides only which pixels are written. The window below does not consult
            // it, so an unselected pixel still counts as a neighbour.
            if (Mask && !(*Mask)[static_cast<size_t>(y * W + x)]) continue;
            int32_t Sum[4] = {0, 0, 0, 0}, Count = 0;
            // The window is clipped at the borders, not padded, so Count varies: with R = 1 on a 3
            // x 3 bitmap it is 3 in a corner, 5 at an edge and 8 in the middle.
            for (int32_t v = std::max(0, y - R); v <= std::min(H - 1, y + R); ++v)
                for (int32_t u = std::max(0, x - R); u <= std::min(W - 1, x + R); ++u) {
                    if (u == x && v == y) continue;
                    for (int c = 0; c < 4; ++c)
                        Sum[c] += Src[static_cast<size_t>(4 * (v * W + u) + c)];
                    ++Count;
                }
            // With R of at least 1 this happens just for a 1 x 1 bitmap; without the skip the mean
            // would divide by zero.
            if (Count == 0) continue;
            for (int c = 0; c < 4; ++c) {
                if (!Sel[c]) continue;
                // Integer division drops the fraction, so the band is centred on the truncated
                // mean: 400 / 3 gives 133.
                const int32_t M = Sum[c] / Count;
                const int32_t Low = std::max(0, M - Difference),
                              High = std::min(255, M + Difference);
                uint8_t& V = Out[static_cast<size_t>(4 * (y * W + x) + c)];
                // Both ends belong to the band. With Difference 0 it shrinks to M alone, and any
                // other value is pushed.
                if (Low <= V && V <= High) continue;
                if (Type == stBrightness) {
                    // The product is a long double, so no fraction is lost before rounding. At 1
                    // %, 150 gives 1.5, which rounds to 2, and 50 gives 0.5, which rounds to 0.
                    const auto S = static_cast<int64_t>(std::nearbyint(V * Percent / 100));
                    // V cannot equal M here, because M itself lies in the band; the else branch
                    // therefore means below the mean. A negative Percent makes S negative and
                    // reverses the push.
                    V = Clamp(V > M ? V + S : V - S);
                } else {
                    // The settings that reach this reference stay well inside 16 bits: 180 % gives
                    // 459 and -60 % gives -153.
                    const auto A = static_cast<int16_t>(std::nearbyint(Percent * 255 / 100));
                    // Contrast moves away from 127, whichever side of the mean V is on; the mean
                    // only decides whether to push. Multiplying before dividing matters, as the
                    // quotient truncates toward zero: V = 100 at 40 % has A = 102, 27 * 102 / 255
                    // = 10, result 90.
                    V = Clamp(V - ((127 - V) * A) / 255);
                }
            }
        }
    return Out;
}

// A 3 x 3 red channel: Centre in the middle, Around elsewhere; other channels hold markers.
void Impulse(TBitmap& B, int Centre, int Around) {
    // Flat must come first, as it sets the format and size that the At writes rely on.
    Flat(B, 3, 3, 0);
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 3; ++x) {
            At(B, x, y, chBlue) = 7;
            At(B, x, y, chGreen) = 99;
            At(B, x, y, chAlpha) = 200;
            At(B, x, y, chRed) = static_cast<uint8_t>(x == 1 && y == 1 ? Centre : Around);
        }
}

} // namespace

// With radius 1 the centre sees all eight Around pixels, so its mean is exactly Around and each
// row can be worked out by hand. Take 40 among 100s with Difference 50: the band is 50..150, 40
// lies below it, 10 % of 40 is 4, and the result is 36.
TEST(Sharpen, WorkedValuesAtTheCentre) {
    struct TCase {
        const char* Name;
        int Centre, Around, Difference;
        long double Percent;
        TSharpenType Type;
        int Expected;
    };
    // Contrast at 100 % has increment 255, so 100 loses 127 - 100 = 27 and becomes 73, while 200
    // gains 73 and is cut from 273 to 255. The rows with 1e30, 20000 and NaN percent pin down
    // results for steps that do not fit the integer types used in ReferenceSharpen, which is why
    // they are fixed numbers here.
    const TCase Cases[] = {
        {"200 among 100s, brightness 10 %", 200, 100, 50, 10, stBrightness, 220},
        {"40 below its mean, brightness 10 %", 40, 100, 50, 10, stBrightness, 36},
        {"above the mean saturates", 200, 100, 50, 100, stBrightness, 255},
        {"below the mean saturates", 40, 100, 10, 200, stBrightness, 0},
        {"huge percent saturates", 200, 100, 0, 1e30L, stBrightness, 255},
        {"tie rounds to even (0.5 -> 0)", 50, 0, 0, 1, stBrightness, 50},
        {"tie rounds to even (1.5 -> 2)", 150, 0, 0, 1, stBrightness, 152},
        {"contrast 100 %, 200 rises to 255", 200, 0, 50, 100, stContrast, 255},
        {"contrast 100 %, 100 falls to 73", 100, 200, 50, 100, stContrast, 73},
        {"contrast increment saturates, never wraps", 200, 0, 0, 20000, stContrast, 255},
        {"Difference 255 changes nothing", 255, 0, 255, 100, stBrightness, 255},
        {"Difference 0 pushes any difference", 101, 100, 0, 10, stBrightness, 111},
        {"Difference 0 leaves the mean itself", 100, 100, 0, 50, stBrightness, 100},
        {"Percent 0, brightness", 200, 100, 0, 0, stBrightness, 200},
        {"Percent 0, contrast", 200, 100, 0, 0, stContrast, 200},
        {"NaN percent pushes nothing", 200, 100, 0, std::numeric_limits<long double>::quiet_NaN(),
         stBrightness, 200},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        TEffects E(nullptr);
        TBitmap S, T;
        Impulse(S, Case.Centre, Case.Around);
        ASSERT_TRUE(E.Sharpen(&S, &T, 1, static_cast<uint8_t>(Case.Difference), Case.Percent,
                              Case.Type, chRed));
        EXPECT_EQ(At(T, 1, 1, chRed), Case.Expected);
        // The markers show that the single-channel overload carries the other three channels over
        // from the source, into a target that started out empty.
        for (int32_t y = 0; y < 3; ++y)
            for (int32_t x = 0; x < 3; ++x) {
                EXPECT_EQ(At(T, x, y, chBlue), 7);
                EXPECT_EQ(At(T, x, y, chGreen), 99);
                EXPECT_EQ(At(T, x, y, chAlpha), 200);
            }
    }
}

// The outer pixels see the bright centre, yet stay at 100: the edge band is 70..170 and the corner
// band also contains 100. Only the centre, with mean 100 and band 50..150, is pushed.
TEST(Sharpen, NeighboursAreJudgedOnTheirOwnWindows) {
    TEffects E(nullptr);
    TBitmap S, T;
    Impulse(S, 200, 100);
    ASSERT_TRUE(E.Sharpen(&S, &T, 1, 50, 10, stBrightness, chRed));
    // Corner: (100 + 100 + 200) div 3 = 133, band 83..183; edge: 600 div 5 = 120.
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 3; ++x)
            EXPECT_EQ(At(T, x, y, chRed), x == 1 && y == 1 ? 220 : 100) << x << "," << y;
}

TEST(Sharpen, SmallBitmaps) {
    TEffects E(nullptr);
    // Two pixels: each window holds just the other pixel.
    TBitmap S, T;
    // Radius 3 reaches far beyond this 2 x 1 bitmap. The left pixel has mean 200 and band
    // 190..210, so 100 drops by 10; the right has mean 100 and band 90..110, so 200 rises by 20.
    Flat(S, 2, 1, 0);
    At(S, 0, 0, chGreen) = 100;
    At(S, 1, 0, chGreen) = 200;
    ASSERT_TRUE(E.Sharpen(&S, &T, 3, 10, 10, stBrightness, chGreen));
    EXPECT_EQ(At(T, 0, 0, chGreen), 90);
    EXPECT_EQ(At(T, 1, 0, chGreen), 220);

    // One pixel: no neighbours, the copied value stays.
    TBitmap One, OneOut;
    // The value matters: a contrast push of 100 % would turn 123 into 119, so a filter that failed
    // to skip the pixel would show.
    Flat(One, 1, 1, 123);
    ASSERT_TRUE(E.Sharpen(&One, &OneOut, AllChannels, 5, 0, 100, stContrast));
    EXPECT_EQ(Bytes(OneOut), Bytes(One));

    // A flat area is unchanged for any Difference.
    TBitmap F, FOut;
    Flat(F, 6, 4, 77);
    ASSERT_TRUE(E.Sharpen(&F, &FOut, AllChannels, 2, 0, 500, stBrightness));
    EXPECT_EQ(Bytes(FOut), Bytes(F));
}

TEST(Sharpen, RefusalsLeaveBothBitmapsUntouched) {
    struct TCase {
        const char* Name;
        TSelection Selection;
        TRadius Radius;
    };
    const TCase Cases[] = {{"empty selection", NoChannels, 2},
                           {"radius 0", AllChannels, 0},
                           {"radius 6", AllChannels, 6}};
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        TEffects E(nullptr);
        TBitmap S, T;
        Random(S, 5, 4, 1);
        // Set after Random, which forces pf32bit. A refusal that came only after the source had
        // been converted would leave another format behind.
        S.PixelFormat(pf24bit);
        Random(T, 3, 2, 2);
        const TBytes Before = Bytes(T);
        EXPECT_FALSE(E.Sharpen(&S, &T, Case.Selection, Case.Radius, 10, 50, stBrightness));
        EXPECT_EQ(S.PixelFormat(), pf24bit);
        EXPECT_EQ(Bytes(T), Before);
    }
    // An empty source is refused as well, but with a different effect on the target: its old 3 x 2
    // content is dropped and it ends up empty.
    TEffects E(nullptr);
    TBitmap Empty, T;
    Random(T, 3, 2, 2);
    EXPECT_FALSE(E.Sharpen(&Empty, &T, AllChannels, 1, 10, 50, stBrightness));
    EXPECT_TRUE(T.Empty());
}

TEST(Sharpen, MatchesTheReferenceOnAwkwardSizes) {
    struct TSettings {
        int Difference;
        long double Percent;
        TSharpenType Type;
    };
    const TSettings Settings[] = {{0, 10, stBrightness},  {20, 37.5L, stBrightness},
                                  {5, -30, stBrightness}, {0, 250, stBrightness},
                                  {10, 40, stContrast},   {0, -60, stContrast},
                                  {3, 180, stContrast}};
    const std::pair<int32_t, int32_t> Sizes[] = {{1, 1}, {2, 1},   {1, 9},  {9, 1},
                                                 {4, 4}, {11, 13}, {12, 1}, {23, 17}};
    const TSelection Sels[] = {AllChannels,
                               {true, false, false, false},
                               {false, true, true, false},
                               {false, false, false, true}};
    // ReferenceSharpen uses nearbyint, which follows the current mode, so the mode is set
    // explicitly instead of relying on what ran before.
    std::fesetround(FE_TONEAREST);
    uint32_t Seed = 900;
    for (auto [W, H] : Sizes)
        for (int R = 1; R <= 5; ++R)
            for (const TSettings& P : Settings)
                for (const TSelection& Sel : Sels)
                    for (bool Masked : {false, true}) {
                        SCOPED_TRACE(testing::Message()
                                     << W << "x" << H << " r" << R << " d" << P.Difference << " p"
                                     << static_cast<double>(P.Percent) << " t" << int(P.Type)
                                     << " masked " << Masked);
                        // A new component for each combination keeps the mask and the Masked
                        // setting of one round out of the next.
                        TEffects E(nullptr);
                        TBitmap S, T;
                        Random(S, W, H, ++Seed);
                        std::vector<bool> Mask;
                        if (Masked) Mask = RandomMask(E, W, H, ++Seed);
                        const TBytes Src = Bytes(S);
                        ASSERT_TRUE(E.Sharpen(&S, &T, Sel, static_cast<TRadius>(R),
                                              static_cast<uint8_t>(P.Difference), P.Percent,
                                              P.Type));
                        ASSERT_EQ(Bytes(T),
                                  ReferenceSharpen(Src, W, H, Sel, R, P.Difference, P.Percent,
                                                   P.Type, Masked ? &Mask : nullptr));
                    }
}

TEST(Sharpen, RoundsToEvenWhateverTheRoundingMode) {
    TEffects E(nullptr);
    TBitmap S, T;
    Impulse(S, 150, 0);
    std::fesetround(FE_UPWARD);
    const bool Ok = E.Sharpen(&S, &T, 1, 0, 1, stBrightness, chRed);
    // The mode is put back before the first ASSERT, because a failing ASSERT leaves the function
    // at once and would pass upward rounding on to later tests. That is also why the result is
    // kept in Ok.
    std::fesetround(FE_TONEAREST);
    ASSERT_TRUE(Ok);
    EXPECT_EQ(At(T, 1, 1, chRed), 152);
    EXPECT_EQ(At(T, 0, 0, chRed), 0);
}

TEST(Sharpen, InPlaceEqualsASeparateTarget) {
    uint32_t Seed = 4000;
    for (int R = 1; R <= 5; ++R)
        for (bool Masked : {false, true}) {
            SCOPED_TRACE(testing::Message() << "r" << R << " masked " << Masked);
            TEffects E(nullptr);
            TBitmap B, Copy, T;
            Random(B, 19, 14, ++Seed);
            if (Masked) RandomMask(E, 19, 14, ++Seed);
            // The copy has to be made before the in-place call overwrites B. Both calls use the
            // same component and thus the same mask, so a difference can only come from reading
            // neighbours that were already sharpened.
            Copy.Assign(&B);
            ASSERT_TRUE(
                E.Sharpen(&Copy, &T, AllChannels, static_cast<TRadius>(R), 8, 45, stBrightness));
            ASSERT_TRUE(
                E.Sharpen(&B, &B, AllChannels, static_cast<TRadius>(R), 8, 45, stBrightness));
            ASSERT_EQ(Bytes(B), Bytes(T));
        }
}

namespace {

// The contrast push goes through the virtual table.
class TMarkedContrast : public TEffects {
public:
    using TEffects::TEffects;

protected:
    // Replaces the computation by a marker that reveals both that the override ran and which
    // increment it was given: 1 for 127, 2 for anything else.
    void AdjustContrast(uint8_t& Value, TIncrement Increment) override {
        Value = static_cast<uint8_t>(Increment == 127 ? 1 : 2);
    }
};

} // namespace

TEST(Sharpen, ContrastPushCallsTheOverridableAdjustContrast) {
    TMarkedContrast E(nullptr);
    TBitmap S, T;
    Impulse(S, 200, 100);
    // Round(49.8 * 255 / 100) = Round(126.99) = 127.
    ASSERT_TRUE(E.Sharpen(&S, &T, 1, 50, 49.8L, stContrast, chRed));
    EXPECT_EQ(At(T, 1, 1, chRed), 1);
    // The corner mean is 133 and its band 83..183, so 100 is not pushed and the override must not
    // have touched it.
    EXPECT_EQ(At(T, 0, 0, chRed), 100);
}

namespace {

// Not TEffects itself, so its filters always run through the pair scan and the step, and
// the contrast push through the virtual AdjustContrast.
class TDescendant : public TEffects {
public:
    using TEffects::TEffects;
};

} // namespace

// Runs the same input through a plain TEffects and through a descendant, and demands equal bytes,
// so the two ways of running the filter cannot drift apart. A change to one has to be made in the
// other.
TEST(Sharpen, RowLoopAndScanGiveTheSameBytes) {
    const std::pair<int32_t, int32_t> Sizes[] = {{1, 1}, {2, 1},   {1, 9},
                                                 {9, 1}, {11, 13}, {23, 17}};
    uint32_t Seed = 8000;
    for (auto [W, H] : Sizes)
        for (int R = 1; R <= 5; ++R)
            for (TSharpenType Type : {stBrightness, stContrast})
                for (bool InPlace : {false, true}) {
                    SCOPED_TRACE(testing::Message() << W << "x" << H << " r" << R << " type "
                                                    << int(Type) << " in place " << InPlace);
                    TEffects Direct(nullptr);
                    TDescendant Scanned(nullptr);
                    TBitmap S1, S2, T1, T2;
                    Random(S1, W, H, ++Seed);
                    // Copied before either call, since the in-place rounds overwrite S1.
                    S2.Assign(&S1);
                    const TSelection Sel{true, true, false, true};
                    ASSERT_TRUE(Direct.Sharpen(&S1, InPlace ? &S1 : &T1, Sel,
                                               static_cast<TRadius>(R), 12, 65, Type));
                    ASSERT_TRUE(Scanned.Sharpen(&S2, InPlace ? &S2 : &T2, Sel,
                                                static_cast<TRadius>(R), 12, 65, Type));
                    ASSERT_EQ(Bytes(InPlace ? S1 : T1), Bytes(InPlace ? S2 : T2));
                }
}

TEST(Sharpen, AReusedTargetIsWhollyReplaced) {
    // A target of the right size and format keeps its storage; none of its old bytes may
    // survive, also where a pixel has no neighbours.
    const std::pair<int32_t, int32_t> Sizes[] = {{1, 1}, {13, 9}};
    for (auto [W, H] : Sizes)
        for (const TSelection& Sel : {AllChannels, TSelection{false, true, false, false}}) {
            TEffects E(nullptr);
            TBitmap S, Fresh, Reused;
            Random(S, W, H, 51);
            // Another seed than the source, so that bytes left over from the old content would
            // differ from those in Fresh. In the 1 x 1 case nothing is pushed and the result has
            // to come from copying alone.
            Random(Reused, W, H, 52);
            ASSERT_TRUE(E.Sharpen(&S, &Fresh, Sel, 2, 5, 80, stBrightness));
            ASSERT_TRUE(E.Sharpen(&S, &Reused, Sel, 2, 5, 80, stBrightness));
            EXPECT_EQ(Bytes(Reused), Bytes(Fresh));
        }
}
