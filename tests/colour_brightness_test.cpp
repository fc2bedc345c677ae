// Increase (clamped and wrapping) and Contrast with AdjustContrast.
#include <gtest/gtest.h>

#include "ColourFixture.h"
#include "TestNames.h"

using namespace effects;

using namespace ColourTest;

namespace {

// Opens the protected contrast formula to the tests.
class TOpenEffects : public TEffects {
public:
    TOpenEffects() : TEffects(nullptr) {}
    using TEffects::AdjustContrast;
};

// One row of the worked table. Increment is held as int32_t and cast to TIncrement at the call.
struct TContrastCase {
    uint8_t Value;
    int32_t Increment;
    uint8_t Expected;
};

class AdjustContrastValues : public ::testing::TestWithParam<TContrastCase> {};

TEST_P(AdjustContrastValues, MatchesWorkedValue) {
    const auto& C = GetParam();
    TOpenEffects E;
    uint8_t V = C.Value;
    // AdjustContrast works in place through its reference parameter, so V holds the result
    // afterwards and C stays the untouched input.
    E.AdjustContrast(V, static_cast<TIncrement>(C.Increment));
    EXPECT_EQ(V, C.Expected);
}

// The rows follow Value - (127 - Value) * Increment / 255 with a clamp to 0..255. For 200 by 100
// the quotient is -73 * 100 / 255 = -28, giving 228; for 50 by 100 it is 77 * 100 / 255 = 30,
// giving 20. At 127 the difference is 0, so no increment moves it.
INSTANTIATE_TEST_SUITE_P(
    Worked, AdjustContrastValues,
    ::testing::Values(TContrastCase{200, 100, 228}, TContrastCase{50, 100, 20},
                      TContrastCase{50, -100, 80}, TContrastCase{128, 255, 129},
                      TContrastCase{0, 255, 0}, TContrastCase{255, 255, 255},
                      TContrastCase{200, -255, 127},
                      // the quotient truncates toward zero: (127-200)*-100/255 = 28.6 -> 28
                      TContrastCase{200, -100, 172},
                      // increments beyond -255..255 (from sharpen percentages) still clamp
                      TContrastCase{0, 32767, 0}, TContrastCase{255, 32767, 255},
                      TContrastCase{200, -32768, 0}, TContrastCase{0, -32768, 255},
                      TContrastCase{127, -32768, 127}, TContrastCase{127, 32767, 127}),
    [](const auto& Info) {
        // Names within a suite must be unique, so both the increment and the value go in: 200 and
        // 50 each appear with several increments.
        return TestNames::Name("Contrast", Info.param.Increment, "_Value", Info.param.Value);
    });

// Runs both extreme increments over all 256 values. At -255 the whole distance to 127 is removed,
// and at 255 it is doubled.
TEST(AdjustContrast, FullRangeHolds127AndMovesAway) {
    TOpenEffects E;
    for (int v = 0; v < 256; ++v) {
        uint8_t Towards = static_cast<uint8_t>(v), Away = static_cast<uint8_t>(v);
        E.AdjustContrast(Towards, -255);
        E.AdjustContrast(Away, 255);
        EXPECT_EQ(Towards, 127) << v;
        // Adding the distance v - 127 once more gives 2v - 127. So 128 becomes 129, 63 gives -1
        // and clamps to 0, and 191 lands exactly on 255.
        EXPECT_EQ(Away, std::clamp(2 * v - 127, 0, 255)) << v;
    }
}

struct TIncreaseCase {
    TChannel Channel;
    uint8_t Value;
    int32_t Increment;
    bool IgnoreBorder;
    uint8_t Expected;
};

class IncreaseChannel : public ::testing::TestWithParam<TIncreaseCase> {};

// Compares the whole pixel, so a change leaking into one of the three other channels fails as
// well.
TEST_P(IncreaseChannel, ClampsOrWrapsOnlyTheChannel) {
    const auto& C = GetParam();
    TPixel Before{40, 50, 60, 70};
    Before[C.Channel] = C.Value;
    auto B = MakeBitmap(1, {Before});
    TEffects E(nullptr);
    ASSERT_TRUE(
        E.Increase(B.get(), C.Channel, static_cast<TIncrement>(C.Increment), C.IgnoreBorder));
    TPixel Expected = Before;
    Expected[C.Channel] = C.Expected;
    EXPECT_EQ(ReadPixels(*B)[0], Expected);
}

// Clamping stops at the byte ends, while wrapping keeps the low eight bits: 250 + 10 = 260 becomes
// 255 or 4, and 5 - 10 = -5 becomes 0 or 251. For the large increments 1010 wraps to 242 and -990
// to 34.
INSTANTIATE_TEST_SUITE_P(
    Borders, IncreaseChannel,
    ::testing::Values(
        TIncreaseCase{chRed, 250, 10, false, 255}, TIncreaseCase{chRed, 250, 10, true, 4},
        TIncreaseCase{chGreen, 5, -10, false, 0}, TIncreaseCase{chGreen, 5, -10, true, 251},
        TIncreaseCase{chBlue, 0, 255, false, 255}, TIncreaseCase{chBlue, 255, -255, false, 0},
        TIncreaseCase{chBlue, 1, 255, true, 0}, TIncreaseCase{chAlpha, 100, 20, false, 120},
        TIncreaseCase{chAlpha, 100, -101, true, 255},
        // outside -255..255 the same formulas apply
        TIncreaseCase{chRed, 10, 1000, false, 255},
        TIncreaseCase{chRed, 10, 1000, true, static_cast<uint8_t>((10 + 1000) & 0xFF)},
        TIncreaseCase{chRed, 10, -1000, true, static_cast<uint8_t>((10 - 1000) & 0xFF)}),
    [](const auto& Info) {
        const auto& C = Info.param;
        // The border suffix is needed for uniqueness, because red 250 by 10 occurs both clamped
        // and wrapped.
        return TestNames::Name(C.Channel, C.Value, "_By", C.Increment,
                               C.IgnoreBorder ? "_Wrapped" : "_Clamped");
    });

// Blue wraps (250 + 10 gives 4), while green and alpha clamp (5 - 10 gives 0, 200 + 60 gives 255).
// The second pixel stays within the byte range, so there the border flags make no difference.
TEST(Increase, SelectionOverloadTakesEachChannelsOwnIncrementAndBorder) {
    auto B = MakeBitmap(2, {{250, 5, 100, 200}, {0, 255, 127, 1}});
    TEffects E(nullptr);
    ASSERT_TRUE(E.Increase(B.get(), TSelection{true, true, false, true},
                           TSelection{true, false, true, false}, TIncrements{10, -10, 50, 60}));
    // red unselected: neither its increment nor its wrap flag is used
    EXPECT_EQ(ReadPixels(*B), (TPixels{{4, 0, 100, 255}, {10, 245, 127, 61}}));
}

// A selection with zero increments still counts as work: the call returns true and converts the
// bitmap. An empty selection behaves differently and returns false.
TEST(Increase, ZeroChangesNoValueButLeavesThe32BitFormat) {
    TBitmap B;
    B.PixelFormat(pf24bit);
    B.SetSize(2, 1);
    uint8_t* Row = B.ScanLine(0);
    // Fills the two three-byte pixels with 7, 37, 67 and 97, 127, 157, all distinct, so a byte
    // shifted during conversion would show.
    for (int i = 0; i < 6; ++i) Row[i] = static_cast<uint8_t>(30 * i + 7);
    TEffects E(nullptr);
    ASSERT_TRUE(E.Increase(&B, AllChannels, NoChannels, TIncrements{0, 0, 0, 0}));
    EXPECT_EQ(B.PixelFormat(), pf32bit);
    // colour kept; the converter supplies alpha 0
    EXPECT_EQ(ReadPixels(B), (TPixels{{7, 37, 67, 0}, {97, 127, 157, 0}}));
}

// Alpha carries an increment of 100 but is not selected, so 99 and 200 must survive.
TEST(Contrast, MinusFullSetsSelectedChannelsTo127AndZeroChangesNothing) {
    const TPixels Before{{0, 255, 30, 99}, {127, 128, 126, 200}};
    auto B = MakeBitmap(2, Before);
    TEffects E(nullptr);
    ASSERT_TRUE(E.Contrast(B.get(), TSelection{true, true, true, false},
                           TIncrements{-255, -255, -255, 100}));
    EXPECT_EQ(ReadPixels(*B), (TPixels{{127, 127, 127, 99}, {127, 127, 127, 200}}));

    auto C = MakeBitmap(2, Before);
    ASSERT_TRUE(E.Contrast(C.get(), AllChannels, TIncrements{0, 0, 0, 0}));
    EXPECT_EQ(ReadPixels(*C), Before);
}

TEST(Contrast, ChannelOverloadUsesTheFormulaOnThatChannelOnly) {
    auto B = MakeBitmap(3, {{200, 200, 200, 200}, {50, 50, 50, 50}, {127, 127, 127, 127}});
    TEffects E(nullptr);
    ASSERT_TRUE(E.Contrast(B.get(), chAlpha, 100));
    EXPECT_EQ(ReadPixels(*B),
              (TPixels{{200, 200, 200, 228}, {50, 50, 50, 20}, {127, 127, 127, 127}}));
}

// Contrast reaches the formula through the virtual method, so an override replaces it.
class TCountingContrast : public TEffects {
public:
    TCountingContrast() : TEffects(nullptr) {}
    int Calls = 0;
    std::vector<TIncrement> Increments;

protected:
    // The XOR result cannot be mistaken for the contrast formula: 0 becomes 0x0F and 0xF0 becomes
    // 0xFF.
    void AdjustContrast(uint8_t& Value, TIncrement Increment) override {
        ++Calls;
        Increments.push_back(Increment);
        Value = static_cast<uint8_t>(Value ^ 0x0F);
    }
};

// Two pixels with two selected channels make four calls. The recorded order 2, 4, 2, 4 shows that
// green and alpha of one pixel are finished before the next pixel starts.
TEST(Contrast, OverriddenAdjustContrastServesTheOperation) {
    auto B = MakeBitmap(2, {{0, 0, 0, 0}, {0xF0, 0xF0, 0xF0, 0xF0}});
    TCountingContrast E;
    ASSERT_TRUE(E.Contrast(B.get(), TSelection{false, true, false, true}, TIncrements{1, 2, 3, 4}));
    EXPECT_EQ(E.Calls, 4);
    EXPECT_EQ(E.Increments, (std::vector<TIncrement>{2, 4, 2, 4}));
    EXPECT_EQ(ReadPixels(*B), (TPixels{{0, 0x0F, 0, 0x0F}, {0xF0, 0xFF, 0xF0, 0xFF}}));
}

} // namespace
