// Fill, Invert and the selection check on the shape of a channel-limited operation.
#include <gtest/gtest.h>

#include "FrameworkSupport.h"

using namespace effects;

using namespace fw;

namespace {

// Checks what Fill and Invert write, when they refuse, and how they treat an empty selection. This
// subclass makes CheckSelection callable from the tests and counts the calls that reach the
// selection overload of Invert before passing them to the base. Selections and pixels are listed
// in the order blue, green, red, alpha. Expected pixels build on the Make32 pattern, where blue is
// the column, green the row and red 0x77.
class TOpenEffects : public TEffects {
public:
    using TEffects::CheckSelection;
    using TEffects::TEffects;
    int SelectionCalls = 0;
    TSelection LastSelection{};
    // Declaring this overload hides the channel overload of the base class; the using declaration
    // for Invert brings it back.
    bool Invert(TBitmap* Bitmap, TSelection ASelection) override {
        ++SelectionCalls;
        LastSelection = ASelection;
        return TEffects::Invert(Bitmap, ASelection);
    }
    using TEffects::Invert;
};

TEST(CheckSelection, TellsWhetherAChannelOutsideTheExcludedSetIsSelected) {
    TOpenEffects E(nullptr);
    struct TCase {
        TSelection Selection;
        TChannels Excluded;
        bool Expected;
    };
    // The result is true if at least one selected channel is not excluded. Blue and alpha with
    // alpha excluded gives true because of blue, alpha alone gives false.
    const TCase Cases[] = {
        {NoChannels, {}, false},
        {{false, false, false, true}, {chAlpha}, false},
        {{false, false, false, true}, {}, true},
        {{true, false, false, true}, {chAlpha}, true},
        {{false, false, true, false}, {chAlpha}, true},
        {AllChannels, {chBlue, chGreen, chRed, chAlpha}, false},
    };
    for (const auto& C : Cases) EXPECT_EQ(E.CheckSelection(C.Selection, C.Excluded), C.Expected);
}

TEST(Invert, TwiceGivesBackTheBitmapAndStays32Bit) {
    TEffects E(nullptr);
    TBitmap B;
    Make32(B, 3, 2);
    const auto Before = Bytes(B, 4);
    EXPECT_TRUE(E.Invert(&B, TSelection{true, false, true, false}));
    // The pixel starts as {2, 1, 0x77, 0x43}. Blue becomes 255 - 2 = 253 and red 255 - 0x77, while
    // green and alpha stay. Inverting again restores both.
    EXPECT_EQ(Px(B, 2, 1), (TPixel{253, 1, 255 - 0x77, 0x43}));
    EXPECT_TRUE(E.Invert(&B, TSelection{true, false, true, false}));
    EXPECT_EQ(Bytes(B, 4), Before);
    EXPECT_EQ(B.PixelFormat(), pf32bit);
}

TEST(Invert, ChannelOverloadGoesThroughTheSelectionOverload) {
    TOpenEffects E(nullptr);
    TBitmap B;
    Make32(B, 2, 1);
    EXPECT_TRUE(E.Invert(&B, chGreen));
    EXPECT_EQ(E.SelectionCalls, 1);
    EXPECT_EQ(E.LastSelection, (TSelection{false, true, false, false}));
    // Green is 0 in row 0 and turns into 255; the other three bytes keep their pattern values.
    EXPECT_EQ(Px(B, 1, 0), (TPixel{1, 255, 0x77, 0x41}));
}

// Invert refuses an empty selection before it converts the bitmap, whereas Fill accepts one,
// converts and returns true.
TEST(Invert, EmptySelectionTouchesNothing) {
    TEffects E(nullptr);
    TBitmap B;
    B.PixelFormat(pf24bit);
    B.SetSize(2, 2);
    B.ScanLine(0)[0] = 9;
    TScanRecorder User;
    E.OnScan(User.Event());
    EXPECT_FALSE(E.Invert(&B, NoChannels));
    EXPECT_EQ(B.PixelFormat(), pf24bit);
    EXPECT_EQ(B.ScanLine(0)[0], 9);
    EXPECT_EQ(E.OnScan(), User.Event());
}

TEST(Fill, EmptySelectionScansConvertsAndWritesNothing) {
    TEffects E(nullptr);
    TBitmap B;
    B.PixelFormat(pf24bit);
    B.SetSize(2, 2);
    // Byte 3 of a 24-bit row is the blue byte of pixel 1, so the 5 must turn up in pixel (1, 1)
    // after the conversion.
    B.ScanLine(1)[3] = 5;
    EXPECT_TRUE(E.Fill(&B, NoChannels, Zeros));
    EXPECT_EQ(B.PixelFormat(), pf32bit);
    EXPECT_EQ(Px(B, 0, 1), (TPixel{0xFF, 0xFF, 0xFF, 0}));
    EXPECT_EQ(Px(B, 1, 1), (TPixel{5, 0xFF, 0xFF, 0}));
}

TEST(Fill, ChannelOverloadWritesOnlyThatChannel) {
    TEffects E(nullptr);
    TBitmap B;
    Make32(B, 3, 3);
    EXPECT_TRUE(E.Fill(&B, chAlpha, 255));
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 3; ++x)
            EXPECT_EQ(Px(B, x, y), (TPixel{uint8_t(x), uint8_t(y), 0x77, 255}));
    EXPECT_TRUE(E.Fill(&B, TSelection{true, false, true, false}, TPixel{1, 2, 3, 4}));
    // Blue and red come from the new pixel. Green is still the row number 1, not the 2 passed in,
    // and alpha still has the 255 of the first fill.
    EXPECT_EQ(Px(B, 2, 1), (TPixel{1, 1, 3, 255}));
}

TEST(PointOperations, RefuseAnEmptyBitmap) {
    TEffects E(nullptr);
    TBitmap B;
    EXPECT_FALSE(E.Fill(&B, AllChannels, Ones));
    EXPECT_FALSE(E.Fill(&B, chRed, 1));
    EXPECT_FALSE(E.Invert(&B, AllChannels));
    EXPECT_FALSE(E.Invert(&B, chRed));
}

TEST(PointOperations, MaskLimitsFillAndInvert) {
    TEffects E(nullptr);
    E.Masked(true);
    E.MaskBitmap()->PixelFormat(pf32bit);
    E.MaskBitmap()->SetSize(2, 2);
    FillAll(*E.MaskBitmap(), Zeros);
    // Selects pixel (0, 1) alone. Filled with 9 and then inverted in blue it ends with 255 - 9 =
    // 246; the others must equal the untouched copy.
    SetPx(*E.MaskBitmap(), 0, 1, Ones);
    TBitmap B;
    Make32(B, 2, 2);
    TBitmap Original;
    Make32(Original, 2, 2);
    EXPECT_TRUE(E.Fill(&B, AllChannels, TPixel{9, 9, 9, 9}));
    EXPECT_TRUE(E.Invert(&B, chBlue));
    for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < 2; ++x)
            EXPECT_EQ(Px(B, x, y), (x == 0 && y == 1 ? TPixel{246, 9, 9, 9} : Px(Original, x, y)));
}

TEST(PointOperations, AbstractFillOfTheBaseClassRaises) {
    TCustomEffects C(nullptr);
    TBitmap B;
    // Not empty, so the call cannot be turned away for the size and has to reach the abstract
    // operation.
    Make32(B, 1, 1);
    EXPECT_THROW(C.Fill(&B, AllChannels, Ones), EAbstractError);
    EXPECT_THROW(C.Fill(&B, chRed, 1), EAbstractError);
}

} // namespace
