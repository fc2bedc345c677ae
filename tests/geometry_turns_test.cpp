// The quarter turns and reflections: landing places, compositions, masking, formats and
// the restored component state.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "effects/Effects.h"
#include "geometry_support.h"

using namespace effects;

using namespace GeoTest;

namespace {

using TOperation = bool (TEffects::*)(TBitmap*, TBitmap*, PPixel);

// One row of the table that drives the tests below. Target states the expected landing place as a
// formula of its own, independent of how the component computes it.
struct TTurnCase {
    const char* Name;
    TOperation Operation;
    // True for the quarter turns, whose target is H x W: a 3 x 2 source gives a 2 x 3 target.
    bool SwapsSides;
    // Where source pixel (x, y) of a W x H source lands.
    std::function<TPoint(int32_t X, int32_t Y, int32_t W, int32_t H)> Target;
};

// Built once on the first call and handed out by reference, so the tests loop over the same rows
// and a new operation added here is covered by each of those loops.
const std::vector<TTurnCase>& Turns() {
    static const std::vector<TTurnCase> Cases{
        {"Rotate", &TEffects::Rotate, false,
         [](int32_t X, int32_t Y, int32_t, int32_t H) {
             // Only the row is reversed: with H = 2, (0, 0) lands at (0, 1).
             return TPoint{X, H - 1 - Y};
         }},
        {"RotateLeft", &TEffects::RotateLeft, true,
         [](int32_t X, int32_t Y, int32_t W, int32_t) {
             // The source's right column becomes the top row: with W = 3, (2, 0) lands at (0, 0)
             // and (0, 1) at (1, 2).
             return TPoint{Y, W - 1 - X};
         }},
        {"RotateRight", &TEffects::RotateRight, true,
         [](int32_t X, int32_t Y, int32_t, int32_t H) {
             // The source's top row becomes the right column: with H = 2, (0, 0) lands at (1, 0)
             // and (2, 1) at (0, 2).
             return TPoint{H - 1 - Y, X};
         }},
        {"Mirror", &TEffects::Mirror, false,
         [](int32_t X, int32_t Y, int32_t W, int32_t) {
             return TPoint{W - 1 - X, Y};
         }},
        {"RotateAndMirror", &TEffects::RotateAndMirror, false,
         [](int32_t X, int32_t Y, int32_t W, int32_t H) {
             // Both coordinates are reversed, which is the half turn: in a 3 x 2 source (0, 0)
             // lands at (2, 1).
             return TPoint{W - 1 - X, H - 1 - Y};
         }},
    };
    return Cases;
}

// Calls the operation through its member pointer; leaving out B passes a null background, so
// nothing is filled.
bool Turn(TEffects& E, TOperation Op, TBitmap* S, TBitmap* T, PPixel B = nullptr) {
    return (E.*Op)(S, T, B);
}

} // namespace

TEST(GeometryTurns, EverySourcePixelLandsWhereTheTableSays) {
    for (const auto& C : Turns()) {
        SCOPED_TRACE(C.Name);
        // Unequal sides expose a formula that mixes up W and H, which a square would hide; 1 x 1
        // and 1 x 3 cover the sizes where W - 1 is 0.
        for (auto [W, H] : {std::pair{3, 2}, std::pair{1, 1}, std::pair{4, 5}, std::pair{1, 3}}) {
            TEffects E(nullptr);
            TBitmap S, T;
            Pattern(S, W, H);
            ASSERT_TRUE(Turn(E, C.Operation, &S, &T));
            ASSERT_EQ(T.Width(), C.SwapsSides ? H : W);
            ASSERT_EQ(T.Height(), C.SwapsSides ? W : H);
            for (int32_t y = 0; y < H; ++y)
                for (int32_t x = 0; x < W; ++x) {
                    const TPoint P = C.Target(x, y, W, H);
                    // Pattern makes the source pixels distinct and each has its own landing place,
                    // so the loop also accounts for every target pixel.
                    EXPECT_EQ(Px(T, P.X, P.Y), Px(S, x, y)) << x << "," << y;
                }
        }
    }
}

// The places are written out as literals, so a mistake shared by the table's formulas and the
// component would still show here.
TEST(GeometryTurns, WorkedLandingPixelsOfAThreeByTwoSource) {
    TEffects E(nullptr);
    TBitmap S, T;
    Pattern(S, 3, 2);
    ASSERT_TRUE(E.RotateLeft(&S, &T, nullptr));
    EXPECT_EQ(Px(T, 0, 0), Px(S, 2, 0));
    EXPECT_EQ(Px(T, 1, 2), Px(S, 0, 1));
    // T still holds the previous turn's result; each operation has to size and overwrite it anew.
    ASSERT_TRUE(E.RotateRight(&S, &T, nullptr));
    EXPECT_EQ(Px(T, 1, 0), Px(S, 0, 0));
    EXPECT_EQ(Px(T, 0, 2), Px(S, 2, 1));
    // Upside down, not a half turn: the row keeps its order.
    ASSERT_TRUE(E.Rotate(&S, &T, nullptr));
    EXPECT_EQ(Px(T, 0, 1), Px(S, 0, 0));
    // A half turn would have put source pixel (0, 0) here.
    EXPECT_NE(Px(T, 2, 1), Px(S, 0, 0));
}

TEST(GeometryTurns, CompositionsAndInvolutions) {
    TEffects E(nullptr);
    TBitmap S, A, B, C;
    // With sides of 5 and 3 the intermediate bitmap is 3 x 5, so the way back also has to swap the
    // sides again.
    Pattern(S, 5, 3);
    const auto Source = Bytes(S);

    ASSERT_TRUE(E.RotateLeft(&S, &A, nullptr));
    ASSERT_TRUE(E.RotateRight(&A, &B, nullptr));
    EXPECT_EQ(Bytes(B), Source);
    ASSERT_TRUE(E.RotateRight(&S, &A, nullptr));
    ASSERT_TRUE(E.RotateLeft(&A, &B, nullptr));
    EXPECT_EQ(Bytes(B), Source);

    ASSERT_TRUE(E.Rotate(&S, &A, nullptr));
    ASSERT_TRUE(E.Mirror(&A, &B, nullptr));
    // Flipping the rows and then the columns takes (x, y) to (x, 2 - y) and on to (4 - x, 2 - y),
    // the half turn's place. C is kept for the comparison with two left turns below.
    ASSERT_TRUE(E.RotateAndMirror(&S, &C, nullptr));
    EXPECT_EQ(Bytes(B), Bytes(C));

    // Two left turns make the half turn.
    ASSERT_TRUE(E.RotateLeft(&S, &A, nullptr));
    ASSERT_TRUE(E.RotateLeft(&A, &B, nullptr));
    EXPECT_EQ(Bytes(B), Bytes(C));

    // Only these three undo themselves; a quarter turn applied twice gives the half turn instead.
    for (TOperation Op : {&TEffects::Rotate, &TEffects::Mirror, &TEffects::RotateAndMirror}) {
        ASSERT_TRUE(Turn(E, Op, &S, &A));
        ASSERT_TRUE(Turn(E, Op, &A, &B));
        EXPECT_EQ(Bytes(B), Source);
    }
}

TEST(GeometryTurns, BothBitmapsEndIn32BitsAndAlphaTravels) {
    for (const auto& C : Turns()) {
        SCOPED_TRACE(C.Name);
        TEffects E(nullptr);
        TBitmap S, T;
        S.PixelFormat(pf24bit);
        S.SetSize(3, 2);
        S.Canvas()->Pixels(2, 1, RGB(10, 20, 30));
        // The target starts in a third format, so neither bitmap is in 32 bits before the call.
        T.PixelFormat(pf8bit);
        ASSERT_TRUE(Turn(E, C.Operation, &S, &T));
        EXPECT_EQ(S.PixelFormat(), pf32bit);
        EXPECT_EQ(T.PixelFormat(), pf32bit);
        const TPoint P = C.Target(2, 1, 3, 2);
        // The 24-bit source carries no alpha, so the converted pixel arrives with alpha 0, and
        // with blue first.
        EXPECT_EQ(Px(T, P.X, P.Y), (TPixel{30, 20, 10, 0}));

        TBitmap S32;
        Pattern(S32, 3, 2);
        // An alpha unlike the 0 above shows that the fourth byte is moved with the colour. P still
        // applies, as this source is 3 x 2 too.
        SetPx(S32, 2, 1, TPixel{1, 2, 3, 0xFE});
        ASSERT_TRUE(Turn(E, C.Operation, &S32, &T));
        EXPECT_EQ(Px(T, P.X, P.Y), (TPixel{1, 2, 3, 0xFE}));
    }
}

TEST(GeometryTurns, EmptySourceGivesAnEmptyTargetAndFalse) {
    for (const auto& C : Turns()) {
        SCOPED_TRACE(C.Name);
        TEffects E(nullptr);
        TBitmap S, T;
        // Only the width is zero. The target still takes the turned size, 4 x 0 or 0 x 4, although
        // the result is false, so its old 2 x 2 content is lost.
        S.SetSize(0, 4);
        Flat(T, 2, 2, Old);
        EXPECT_FALSE(Turn(E, C.Operation, &S, &T, &Background));
        EXPECT_EQ(T.Width(), C.SwapsSides ? 4 : 0);
        EXPECT_EQ(T.Height(), C.SwapsSides ? 0 : 4);
    }
}

TEST(GeometryTurns, MaskedWithAnEmptyMaskBitmapCarriesEveryPixelAndIgnoresTheBackground) {
    for (const auto& C : Turns()) {
        SCOPED_TRACE(C.Name);
        TEffects E(nullptr);
        // The mask bitmap is never given a size here. Masked alone must therefore act as if no
        // mask were set, and the background passed below must not show.
        E.Masked(true);
        TBitmap S, T, Plain;
        Pattern(S, 4, 3);
        TEffects Unmasked(nullptr);
        ASSERT_TRUE(Turn(Unmasked, C.Operation, &S, &Plain));
        ASSERT_TRUE(Turn(E, C.Operation, &S, &T, &Background));
        EXPECT_EQ(Bytes(T), Bytes(Plain));
    }
}

TEST(GeometryTurns, MaskIsReadInSourceCoordinatesStretchedToTheSource) {
    // A 2 x 1 mask over a 4 x 2 source: stretched, its left pixel covers source columns 0
    // and 1 of both rows.
    for (const auto& C : Turns()) {
        SCOPED_TRACE(C.Name);
        TEffects E(nullptr);
        // The mask has the size of neither source nor target, so it must be stretched before it
        // can be read.
        SetMask(E, 2, 1, [](int32_t X, int32_t) { return X == 0; });
        TBitmap S, T;
        Pattern(S, 4, 2);
        ASSERT_TRUE(Turn(E, C.Operation, &S, &T, &Background));
        for (int32_t y = 0; y < 2; ++y)
            for (int32_t x = 0; x < 4; ++x) {
                const TPoint P = C.Target(x, y, 4, 2);
                // Source columns 2 and 3 are masked out, so their landing places show the
                // background fill rather than the new target's own content.
                EXPECT_EQ(Px(T, P.X, P.Y), x < 2 ? Px(S, x, y) : Background) << x << "," << y;
            }
        EXPECT_EQ(E.MaskBitmap()->Width(), 2); // the component's mask is not refitted
        EXPECT_TRUE(E.Masked());
    }
}

TEST(GeometryTurns, MaskedOutPixelsWithoutBackgroundKeepWhatTheResizedTargetHeld) {
    TEffects E(nullptr);
    SetMask(E, 3, 3, [](int32_t, int32_t) { return false; });
    TBitmap S, T;
    Pattern(S, 3, 3);
    // The target already has the turned size, so the resize has nothing to change and Old can
    // survive in full.
    Flat(T, 3, 3, Old);
    ASSERT_TRUE(E.RotateLeft(&S, &T, nullptr));
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 3; ++x) EXPECT_EQ(Px(T, x, y), Old);
}

TEST(GeometryTurns, SameBitmapAsSourceAndTargetGivesTheTurnedPicture) {
    for (const auto& C : Turns()) {
        SCOPED_TRACE(C.Name);
        TEffects E(nullptr);
        TBitmap S, Expected;
        Pattern(S, 4, 3);
        // The expected picture must be made first, as the next call overwrites S. For the quarter
        // turns that call also changes S from 4 x 3 to 3 x 4 while its pixels are still needed.
        ASSERT_TRUE(Turn(E, C.Operation, &S, &Expected));
        ASSERT_TRUE(Turn(E, C.Operation, &S, &S));
        EXPECT_EQ(S.Width(), Expected.Width());
        EXPECT_EQ(Bytes(S), Bytes(Expected));
    }
}

TEST(GeometryTurns, UserHandlersAreNotCalledAndComeBack) {
    for (const auto& C : Turns()) {
        SCOPED_TRACE(C.Name);
        TEffects E(nullptr);
        TUserHandlers U;
        E.OnScanPair(U.PairEvent());
        E.OnScan(U.ScanEvent());
        // Leaving out column 1 makes the turn run with both a mask and a background fill, and
        // neither step may reach the user's handlers.
        SetMask(E, 3, 2, [](int32_t X, int32_t) { return X != 1; });
        TBitmap S, T;
        Pattern(S, 3, 2);
        ASSERT_TRUE(Turn(E, C.Operation, &S, &T, &Background));
        EXPECT_EQ(U.Calls, 0);
        EXPECT_EQ(E.OnScanPair(), U.PairEvent());
        EXPECT_EQ(E.OnScan(), U.ScanEvent());
        EXPECT_TRUE(E.Masked());
    }
}

namespace {

// A Fill that fails: the turn's background fill must not leave Masked off or the step
// installed.
class TFailingFill : public TEffects {
public:
    using TEffects::Fill;
    using TEffects::TEffects;
    // The turn fills its background through this virtual method, so the override raises the
    // exception in the middle of the operation, after the turn has begun to change the component's
    // settings.
    bool Fill(TBitmap*, TSelection, TPixel) override { throw Exception("fill failed"); }
};

} // namespace

TEST(GeometryTurns, AnExceptionLeavesTheSettingsAsTheCallerHadThem) {
    TFailingFill E(nullptr);
    TUserHandlers U;
    E.OnScanPair(U.PairEvent());
    // A mask with pixels is needed to reach the fill, since a background is ignored under an empty
    // one. It selects every pixel, and the fill still runs.
    SetMask(E, 3, 2, [](int32_t, int32_t) { return true; });
    TBitmap S, T;
    Pattern(S, 3, 2);
    EXPECT_THROW(E.Mirror(&S, &T, &Background), Exception);
    EXPECT_TRUE(E.Masked());
    EXPECT_EQ(E.OnScanPair(), U.PairEvent());
}
