/*
 * Checks the box blur of TEffects against hand-worked values, against a slow reference, and
 * against the same blur run by another route. Source bitmaps are filled by hand or from a seed,
 * blurred, and the target is compared by pixel or by whole byte array. ReferenceBlur fixes what is
 * expected at the borders, under a mask and when a mean is rounded. Two small descendants lead the
 * blur through the overridable per-pixel step, one to count its calls and run it alone, the other
 * to compare it with a plain TEffects. The remaining tests pin down refusals, pixel formats and
 * the caller's scan handler.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>

#include "filters_support.h"

using namespace FilterTest;

namespace {

// The straightforward blur: every window summed afresh from an untouched copy of the
// source; only the pixels the mask selects are recomputed.
TBytes ReferenceBlur(const TBytes& Src, int32_t W, int32_t H, TSelection Sel, int32_t R,
                     const std::vector<bool>* Mask) {
    // Starting from a full copy gives unselected channels and masked-out pixels their source
    // values without further code. Sums below read Src, not Out, so pixels already blurred never
    // feed a later window.
    TBytes Out = Src;
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x) {
            // A null Mask means that every pixel is recomputed. The mask decides only which pixels
            // are written: a masked-out neighbour still counts in the windows of the pixels around
            // it.
            if (Mask && !(*Mask)[static_cast<size_t>(y * W + x)]) continue;
            int32_t Sum[4] = {0, 0, 0, 0}, Count = 0;
            // The window is clipped to the bitmap instead of being padded, so Count shrinks near
            // the borders. With R = 1 in a 3 x 3 bitmap it is 4 at a corner, 6 on an edge and 9 in
            // the centre.
            for (int32_t v = std::max(0, y - R); v <= std::min(H - 1, y + R); ++v)
                for (int32_t u = std::max(0, x - R); u <= std::min(W - 1, x + R); ++u) {
                    for (int c = 0; c < 4; ++c)
                        Sum[c] += Src[static_cast<size_t>(4 * (v * W + u) + c)];
                    ++Count;
                }
            // Integer division drops the remainder, and the blur must round the same way to match
            // byte for byte: 17 / 9 gives 1.
            for (int c = 0; c < 4; ++c)
                if (Sel[c])
                    Out[static_cast<size_t>(4 * (y * W + x) + c)] =
                        static_cast<uint8_t>(Sum[c] / Count);
        }
    return Out;
}

// Three channels hold markers that must survive; the tested channel is Red.
void Grid(TBitmap& B, int32_t W, int32_t H, std::initializer_list<std::tuple<int, int, int>> Red) {
    Flat(B, W, H, 0);
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x) {
            // Each marker has its own value, so a channel that is lost or swapped with another
            // shows up in the checks.
            At(B, x, y, chBlue) = 7;
            At(B, x, y, chGreen) = 99;
            At(B, x, y, chAlpha) = 200;
        }
    for (auto [x, y, v] : Red) At(B, x, y, chRed) = static_cast<uint8_t>(v);
}

// The lists do not own their elements, so a record has to be brace-initialised in place, as the
// table below does; a list assigned to a field later would refer to an array that is already gone.
// Expected may name just some of the pixels.
struct TWorked {
    const char* Name;
    int32_t W, H, Radius;
    std::initializer_list<std::tuple<int, int, int>> Input;    // red values, others 0
    std::initializer_list<std::tuple<int, int, int>> Expected; // red values after the blur
};

} // namespace

TEST(Blur, WorkedValues) {
    // For the impulse, 255 is shared by 9, 4 or 6 pixels: 28 in the centre, 63 at a corner, 42 on
    // an edge. In the one-wide column with radius 2, rows 2, 3 and 4 have windows of 5, 4 and 3
    // pixels, so 90 becomes 18, 22 and 30. In the 20 x 20 case (0, 0) sees only 252 over 36
    // pixels, which is 7, while (2, 10) sees both values, 507 / 88 = 5.
    const TWorked Cases[] = {
        {"impulse centre, corner, edge",
         3,
         3,
         1,
         {{1, 1, 255}},
         {{1, 1, 28}, {0, 0, 63}, {2, 2, 63}, {1, 0, 42}, {0, 1, 42}, {2, 1, 42}}},
        {"17 div 9 truncates", 3, 3, 1, {{0, 0, 8}, {2, 2, 9}}, {{1, 1, 1}}},
        {"one pixel high",
         5,
         1,
         1,
         {{2, 0, 90}},
         {{0, 0, 0}, {1, 0, 30}, {2, 0, 30}, {3, 0, 30}, {4, 0, 0}}},
        {"one pixel wide",
         1,
         5,
         2,
         {{0, 4, 90}},
         {{0, 0, 0}, {0, 1, 0}, {0, 2, 18}, {0, 3, 22}, {0, 4, 30}}},
        // (0, 0) averages the 6 x 6 corner block; (2, 10) columns 0..7, rows 5..15: 88 pixels.
        {"corner block and clipped column",
         20,
         20,
         5,
         {{5, 5, 252}, {7, 10, 255}},
         {{0, 0, 7}, {2, 10, 5}, {6, 6, 507 / 121}}},
        {"1 x 1 unchanged", 1, 1, 5, {{0, 0, 201}}, {{0, 0, 201}}},
    };
    for (const TWorked& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        TEffects E(nullptr);
        TBitmap S, T;
        Grid(S, Case.W, Case.H, Case.Input);
        ASSERT_TRUE(E.Blur(&S, &T, static_cast<TRadius>(Case.Radius), chRed));
        for (auto [x, y, v] : Case.Expected) EXPECT_EQ(At(T, x, y, chRed), v) << x << "," << y;
        // Checked on all pixels, not just the listed ones, since blurring red alone must carry the
        // three other channels over to the target.
        for (int32_t y = 0; y < Case.H; ++y)
            for (int32_t x = 0; x < Case.W; ++x) {
                EXPECT_EQ(At(T, x, y, chBlue), 7);
                EXPECT_EQ(At(T, x, y, chGreen), 99);
                EXPECT_EQ(At(T, x, y, chAlpha), 200);
            }
    }
}

// In a 4 x 3 bitmap a radius of 3 reaches from any pixel to every other, so each clipped window is
// the same 12 pixels and each channel becomes one flat value.
TEST(Blur, LargeRadiusGivesTheWholeBitmapMean) {
    TEffects E(nullptr);
    TBitmap S, T;
    Random(S, 4, 3, 5);
    int32_t Sum[4] = {0, 0, 0, 0};
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 4; ++x)
            for (int c = 0; c < 4; ++c) Sum[c] += At(S, x, y, c);
    ASSERT_TRUE(E.Blur(&S, &T, AllChannels, 3));
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 4; ++x)
            for (int c = 0; c < 4; ++c) EXPECT_EQ(At(T, x, y, c), Sum[c] / 12);
}

// The accepted radii run from 1 to 5, so 0 and 6 test both sides of the range. A refusal has to
// come before any conversion or resizing, as both would already alter the bitmaps.
TEST(Blur, RefusalsLeaveBothBitmapsUntouched) {
    struct TCase {
        const char* Name;
        TSelection Selection;
        TRadius Radius;
    };
    const TCase Cases[] = {{"empty selection", NoChannels, 2},
                           {"radius 0", AllChannels, 0},
                           {"radius 6", AllChannels, 6},
                           {"radius 255", AllChannels, 255}};
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        TEffects E(nullptr);
        TBitmap S, T;
        Random(S, 5, 4, 1);
        // A 24-bit source makes an early conversion visible, because a successful blur turns the
        // source into 32 bits.
        S.PixelFormat(pf24bit);
        // The target differs in size from the source, so a premature resize would show in its
        // width.
        Random(T, 3, 2, 2);
        const TBytes Before = Bytes(T);
        EXPECT_FALSE(E.Blur(&S, &T, Case.Selection, Case.Radius));
        EXPECT_EQ(S.PixelFormat(), pf24bit);
        EXPECT_EQ(T.Width(), 3);
        EXPECT_EQ(Bytes(T), Before);
    }
}

TEST(Blur, FormatsAndEmptyBitmaps) {
    TEffects E(nullptr);
    TBitmap S, T;
    Random(S, 6, 5, 3);
    // Starting at 24 bits proves the conversion: after the call both the source and the target are
    // 32-bit.
    S.PixelFormat(pf24bit);
    // An empty target takes the source's size.
    ASSERT_TRUE(E.Blur(&S, &T, AllChannels, 1));
    EXPECT_EQ(S.PixelFormat(), pf32bit);
    EXPECT_EQ(T.PixelFormat(), pf32bit);
    EXPECT_EQ(T.Width(), 6);
    EXPECT_EQ(T.Height(), 5);

    // An empty source also returns false, but unlike the refusals above it does change the target:
    // T still holds the 6 x 5 result and must come back empty.
    TBitmap Empty;
    EXPECT_FALSE(E.Blur(&Empty, &T, AllChannels, 1));
    EXPECT_TRUE(T.Empty());
}

TEST(Blur, MatchesTheReferenceOnAwkwardSizes) {
    // The sizes include single rows and columns and bitmaps smaller than the window, where both
    // ends of a window are clipped at once.
    const std::pair<int32_t, int32_t> Sizes[] = {{1, 1}, {1, 9},   {9, 1},  {2, 3},
                                                 {4, 4}, {11, 13}, {12, 1}, {23, 17}};
    uint32_t Seed = 10;
    for (auto [W, H] : Sizes)
        for (int R = 1; R <= 5; ++R)
            for (const TSelection& Sel : Selections())
                for (bool Masked : {false, true}) {
                    SCOPED_TRACE(testing::Message()
                                 << W << "x" << H << " r" << R << " sel " << Sel[0] << Sel[1]
                                 << Sel[2] << Sel[3] << " masked " << Masked);
                    TEffects E(nullptr);
                    TBitmap S, T;
                    Random(S, W, H, ++Seed);
                    std::vector<bool> Mask;
                    // The mask is set up in E for the blur, and the returned copy of it goes to
                    // the reference. It must therefore be made before the call and for the same
                    // size.
                    if (Masked) Mask = RandomMask(E, W, H, ++Seed);
                    // Saved before the call, since it serves both as input for the reference and
                    // as proof that a separate target leaves the source alone.
                    const TBytes Src = Bytes(S);
                    ASSERT_TRUE(E.Blur(&S, &T, Sel, static_cast<TRadius>(R)));
                    ASSERT_EQ(Bytes(T), ReferenceBlur(Src, W, H, Sel, R, Masked ? &Mask : nullptr));
                    EXPECT_EQ(Bytes(S), Src);
                }
}

TEST(Blur, InPlaceEqualsASeparateTarget) {
    const std::pair<int32_t, int32_t> Sizes[] = {{1, 1}, {1, 9}, {9, 1}, {11, 13}, {30, 25}};
    uint32_t Seed = 500;
    for (auto [W, H] : Sizes)
        for (int R = 1; R <= 5; ++R)
            for (bool Masked : {false, true}) {
                SCOPED_TRACE(testing::Message()
                             << W << "x" << H << " r" << R << " masked " << Masked);
                TEffects E(nullptr);
                TBitmap B, Copy, T;
                Random(B, W, H, ++Seed);
                if (Masked) RandomMask(E, W, H, ++Seed);
                // The copy is taken before any blur, because the in-place call overwrites B. Both
                // calls use the same E, so they share one mask, and writing over the source must
                // not disturb windows that are still to be read.
                Copy.Assign(&B);
                const TSelection Sel{true, false, true, true};
                ASSERT_TRUE(E.Blur(&Copy, &T, Sel, static_cast<TRadius>(R)));
                ASSERT_TRUE(E.Blur(&B, &B, Sel, static_cast<TRadius>(R)));
                ASSERT_EQ(Bytes(B), Bytes(T));
            }
}

namespace {

// Runs the step the way a descendant would, with a record holding only the basic fields,
// and counts the calls an override receives.
class TStepEffects : public TEffects {
public:
    using TEffects::TEffects;
    // Counts calls of the overridden step, one for each pixel visited.
    int32_t Calls = 0;
    bool PlainBlur(TBitmap* S, TBitmap* T, TSelection Sel, TRadius R) {
        // The target must start as a copy of the source, so that it has the right size and format
        // before the two bitmaps are scanned in step.
        T->Assign(S);
        // The record holds the last valid column and row, not the width and height; for a 7 x 6
        // bitmap these are 6 and 5. The empty last field leaves it to the step to prepare whatever
        // else it needs.
        TBlurData D{Sel, R, S->Width() - 1, S->Height() - 1, {}};
        // RunPair takes the target first and the source second, the reverse of Blur's order.
        return RunPair(TScanPairEvent::Bind<&TStepEffects::DoBlur>(this), T, S, &D);
    }

protected:
    void DoBlur(const TPixelRef& PixelRef, int32_t& HorzIndex, int32_t& VertIndex,
                const TLines& Lines, void* Data, bool& Continue) override {
        ++Calls;
        TEffects::DoBlur(PixelRef, HorzIndex, VertIndex, Lines, Data, Continue);
    }
};

} // namespace

TEST(Blur, StepIsOverridableAndPreparesItself) {
    TStepEffects E(nullptr);
    TBitmap S, T1, T2;
    Random(S, 7, 6, 77);
    ASSERT_TRUE(E.Blur(&S, &T1, AllChannels, 2));
    // One call for each of the 7 x 6 pixels, which shows that a descendant's override is really
    // reached.
    EXPECT_EQ(E.Calls, 42);
    ASSERT_TRUE(E.PlainBlur(&S, &T2, AllChannels, 2));
    EXPECT_EQ(Bytes(T1), Bytes(T2));
}

TEST(Blur, CallersHandlerIsRestoredAndNotCalled) {
    struct TUser {
        int Calls = 0;
        void Handler(const TPixelRef&, int32_t&, int32_t&, const TLines&, void*, bool&) { ++Calls; }
    } User;
    TEffects E(nullptr);
    const TScanPairEvent Mine = TScanPairEvent::Bind<&TUser::Handler>(&User);
    // The blur may use the scan event for its own step, so the caller's handler has to be back in
    // place afterwards without having received a call in between.
    E.OnScanPair(Mine);
    TBitmap S, T;
    Random(S, 3, 3, 4);
    ASSERT_TRUE(E.Blur(&S, &T, AllChannels, 1));
    EXPECT_EQ(User.Calls, 0);
    EXPECT_TRUE(E.OnScanPair() == Mine);
}

#include "effects/internal/FilterKernels.h"

using namespace effects;

TEST(Blur, DivisionByReciprocalIsExactForEveryWindow) {
    // The widest window, radius 5, has 11 x 11 = 121 pixels, and its largest channel sum is 121 *
    // 255 = 30855. The loops try every sum up to that with every divisor, so a reciprocal that is
    // off by one anywhere fails here.
    for (int32_t N = 1; N <= 121; ++N)
        for (int32_t S = 0; S <= 121 * 255; ++S)
            ASSERT_EQ(FilterKernels::Divide(S, N), S / N) << S << " / " << N;
    // Beyond the table: plain division.
    EXPECT_EQ(FilterKernels::Divide(1000000, 7), 1000000 / 7);
    // Here the divisor exceeds 121, while in the line above it is the sum that lies beyond the
    // range of the loops.
    EXPECT_EQ(FilterKernels::Divide(500, 200), 2);
}

namespace {

// Not TEffects itself, so its filters always run through the pair scan and the step.
class TDescendant : public TEffects {
public:
    using TEffects::TEffects;
};

} // namespace

// A plain TEffects may take a direct row loop, whereas a descendant goes through the scan so that
// overrides keep working. Whoever changes one route has to keep the other equal in bytes and in
// the resulting pixel formats.
TEST(Blur, RowLoopAndScanGiveTheSameBytes) {
    const std::pair<int32_t, int32_t> Sizes[] = {{1, 1}, {1, 9},   {9, 1},
                                                 {2, 2}, {11, 13}, {23, 17}};
    const TSelection Sels[] = {
        AllChannels, {false, true, false, true}, {false, false, true, false}};
    uint32_t Seed = 7000;
    for (auto [W, H] : Sizes)
        for (int R = 1; R <= 5; ++R)
            for (const TSelection& Sel : Sels)
                for (bool InPlace : {false, true}) {
                    SCOPED_TRACE(testing::Message()
                                 << W << "x" << H << " r" << R << " in place " << InPlace);
                    TEffects Direct(nullptr);
                    TDescendant Scanned(nullptr);
                    TBitmap S1, S2, T1, T2;
                    Random(S1, W, H, ++Seed);
                    S1.PixelFormat(pf24bit);
                    // Copied after the switch to 24 bits, so both routes start from the same
                    // pixels and must both do the conversion.
                    S2.Assign(&S1);
                    ASSERT_TRUE(
                        Direct.Blur(&S1, InPlace ? &S1 : &T1, Sel, static_cast<TRadius>(R)));
                    ASSERT_TRUE(
                        Scanned.Blur(&S2, InPlace ? &S2 : &T2, Sel, static_cast<TRadius>(R)));
                    // For an in-place run the result is in the source bitmap and T1 and T2 stay
                    // unused.
                    TBitmap& Out1 = InPlace ? S1 : T1;
                    TBitmap& Out2 = InPlace ? S2 : T2;
                    EXPECT_EQ(S1.PixelFormat(), S2.PixelFormat());
                    EXPECT_EQ(Out1.PixelFormat(), Out2.PixelFormat());
                    ASSERT_EQ(Bytes(Out1), Bytes(Out2));
                }
}

TEST(Blur, AReusedTargetIsWhollyReplaced) {
    // A target of the right size and format keeps its storage; none of its old bytes may
    // survive, whatever the selection.
    for (const TSelection& Sel : {AllChannels, TSelection{false, false, true, false}}) {
        TEffects E(nullptr);
        TBitmap S, Fresh, Reused;
        Random(S, 13, 9, 41);
        // Another seed gives old contents that differ from the source, so leftover bytes, also in
        // unselected channels, would make the two targets differ.
        Random(Reused, 13, 9, 42);
        ASSERT_TRUE(E.Blur(&S, &Fresh, Sel, 2));
        ASSERT_TRUE(E.Blur(&S, &Reused, Sel, 2));
        EXPECT_EQ(Bytes(Reused), Bytes(Fresh));
    }
}
