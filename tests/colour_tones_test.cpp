// Saturation, Solorize and Posterize.
#include <cfenv>

#include <gtest/gtest.h>

#include "ColourFixture.h"
#include "TestNames.h"

using namespace effects;

using namespace ColourTest;

namespace {

// Checks three tone operations of TEffects by comparing exact pixel bytes after each call. Each
// test builds a small bitmap, lets the operation change it in place, and reads it back with
// ReadPixels, whose channels run blue, green, red, alpha. The selection below leaves alpha out of
// the mean that Saturation and Solorize work from, yet Solorize still inverts alpha. Posterize
// depends on the thread's floating-point rounding mode, so a test that changes the mode has to put
// it back.
constexpr TSelection BGR{true, true, true, false};

// Expected is Value / Factor rounded to a whole step, times Factor, capped at 255. With 224 and
// 64, 3.5 goes to the even 4, and 256 is stored as 255; with 160 and 64, 2.5 goes to the even 2,
// giving 128.
struct TPosterizeCase {
    uint8_t Value;
    uint8_t Factor;
    uint8_t Expected;
};

class PosterizeValues : public ::testing::TestWithParam<TPosterizeCase> {};

TEST_P(PosterizeValues, RoundsToNearestMultipleTiesToEven) {
    const auto& C = GetParam();
    // The three 9s would become 10 or 8 or 0 under many of the factors, so they show that only
    // blue is written.
    auto B = MakeBitmap(1, {{C.Value, 9, 9, 9}});
    TEffects E(nullptr);
    ASSERT_TRUE(E.Posterize(B.get(), chBlue, C.Factor));
    EXPECT_EQ(ReadPixels(*B)[0], (TPixel{C.Expected, 9, 9, 9}));
}

INSTANTIATE_TEST_SUITE_P(
    Worked, PosterizeValues,
    ::testing::Values(TPosterizeCase{1, 2, 0}, TPosterizeCase{3, 2, 4}, TPosterizeCase{5, 2, 4},
                      TPosterizeCase{255, 2, 255}, TPosterizeCase{32, 64, 0},
                      TPosterizeCase{96, 64, 128}, TPosterizeCase{160, 64, 128},
                      TPosterizeCase{224, 64, 255}, TPosterizeCase{200, 64, 192},
                      TPosterizeCase{149, 100, 100}, TPosterizeCase{150, 100, 200},
                      TPosterizeCase{250, 100, 200}, TPosterizeCase{127, 255, 0},
                      TPosterizeCase{128, 255, 255}),
    [](const auto& Info) {
        // Test names within a suite have to be unique, so no two cases may share both Value and
        // Factor.
        return TestNames::Name("Value", Info.param.Value, "_Factor", Info.param.Factor);
    });

std::vector<uint8_t> AllBytes() {
    std::vector<uint8_t> V(256);
    // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would not end.
    // Each index equals its value, so a result can be looked up by its input.
    for (int i = 0; i < 256; ++i) V[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
    return V;
}

TEST(Posterize, FactorZeroAndOneAreTheIdentity) {
    TEffects E(nullptr);
    // Zero cannot serve as a divisor, so it is expected to act like 1, where every byte is already
    // a multiple.
    for (const uint8_t F : {uint8_t{0}, uint8_t{1}}) {
        auto B = GrayRow(AllBytes());
        const TPixels Before = ReadPixels(*B);
        ASSERT_TRUE(E.Posterize(B.get(), AllChannels, F));
        EXPECT_EQ(ReadPixels(*B), Before) << int(F);
    }
}

TEST(Posterize, EveryOutputIsAMultipleOfTheFactorOr255) {
    TEffects E(nullptr);
    for (int F = 2; F < 256; ++F) {
        auto B = GrayRow(AllBytes());
        ASSERT_TRUE(E.Posterize(B.get(), chRed, static_cast<uint8_t>(F)));
        const TPixels After = ReadPixels(*B);
        for (int v = 0; v < 256; ++v) {
            const int R = After[static_cast<size_t>(v)][chRed];
            EXPECT_TRUE(R % F == 0 || R == 255) << v << " / " << F << " -> " << R;
            // Rounding to nearest moves a value by at most half a step, and the cap at 255 only
            // brings the result closer. For odd factors the integer half is still exact: with 5,
            // the furthest move is 2.
            EXPECT_LE(std::abs(R - v), F / 2) << v << " / " << F;
        }
    }
}

TEST(Posterize, ChannelOverloadChangesOnlyThatChannel) {
    auto B = MakeBitmap(2, {{200, 200, 200, 200}, {96, 96, 96, 96}});
    TEffects E(nullptr);
    ASSERT_TRUE(E.Posterize(B.get(), chGreen, 64));
    EXPECT_EQ(ReadPixels(*B), (TPixels{{200, 192, 200, 200}, {96, 128, 96, 96}}));
}

// The step rounds in the caller's mode rather than forcing its own.
TEST(Posterize, RoundsInTheCallingThreadsMode) {
    // The destructor also runs when a failed ASSERT leaves the test early; otherwise the changed
    // mode would carry over into later tests on this thread.
    struct TRestoreMode {
        int Saved = std::fegetround();
        ~TRestoreMode() { std::fesetround(Saved); }
    } Restore;
    TEffects E(nullptr);
    auto Up = GrayRow({1, 5, 149});
    ASSERT_EQ(std::fesetround(FE_UPWARD), 0);
    ASSERT_TRUE(E.Posterize(Up.get(), chBlue, 2));
    ASSERT_EQ(std::fesetround(FE_DOWNWARD), 0);
    auto Down = GrayRow({1, 5, 3});
    ASSERT_TRUE(E.Posterize(Down.get(), chBlue, 2));
    // Back to the saved mode before the results are compared.
    std::fesetround(Restore.Saved);
    EXPECT_EQ(ReadPixels(*Up)[0][chBlue], 2);   // 0.5 up to 1
    EXPECT_EQ(ReadPixels(*Up)[1][chBlue], 6);   // 2.5 up to 3
    EXPECT_EQ(ReadPixels(*Up)[2][chBlue], 150); // 74.5 up to 75
    EXPECT_EQ(ReadPixels(*Down)[0][chBlue], 0);
    EXPECT_EQ(ReadPixels(*Down)[1][chBlue], 4);
    EXPECT_EQ(ReadPixels(*Down)[2][chBlue], 2); // 1.5 down to 1
}

TEST(Saturation, KeepsTheFactorsShareOfTheDistanceFromTheMean) {
    auto B = MakeBitmap(1, {{10, 20, 90, 77}});
    TEffects E(nullptr);
    // The mean is 40, and each distance from it is scaled by 128 / 255 and truncated: -30 becomes
    // -15, -20 becomes -10 and 50 becomes 25.
    ASSERT_TRUE(E.Saturation(B.get(), BGR, 128));
    EXPECT_EQ(ReadPixels(*B)[0], (TPixel{25, 30, 65, 77}));
}

TEST(Saturation, FactorZeroGivesGrayRoundedDownAndLeavesAlpha) {
    // means 40, 2 (7/3 rounded down) and 255
    auto B = MakeBitmap(3, {{10, 20, 90, 77}, {0, 2, 5, 1}, {255, 255, 255, 0}});
    TEffects E(nullptr);
    ASSERT_TRUE(E.Saturation(B.get(), BGR, 0));
    EXPECT_EQ(ReadPixels(*B), (TPixels{{40, 40, 40, 77}, {2, 2, 2, 1}, {255, 255, 255, 0}}));
}

TEST(Saturation, AlphaJoinsTheMeanWhenSelected) {
    // mean (10 + 20 + 90 + 200) / 4 = 80; distances below the mean truncate toward it
    auto B = MakeBitmap(1, {{10, 20, 90, 200}});
    TEffects E(nullptr);
    ASSERT_TRUE(E.Saturation(B.get(), AllChannels, 128));
    EXPECT_EQ(ReadPixels(*B)[0], (TPixel{45, 50, 85, 140}));
}

TEST(Saturation, FullFactorAndChannelOverloadChangeNothing) {
    const TPixels Before{{10, 20, 90, 77}, {255, 0, 128, 3}};
    TEffects E(nullptr);
    auto B = MakeBitmap(2, Before);
    ASSERT_TRUE(E.Saturation(B.get(), AllChannels, 255));
    EXPECT_EQ(ReadPixels(*B), Before);
    for (int c = chBlue; c <= chAlpha; ++c) {
        // The mean of a single channel is its own value, so the distance is zero and even factor 0
        // has nothing to remove. The bitmap is not rebuilt between passes because each must leave
        // it as it was.
        ASSERT_TRUE(E.Saturation(B.get(), TChannel(c), 0));
        EXPECT_EQ(ReadPixels(*B), Before) << c;
    }
}

TEST(Solorize, InvertsTheWholePixelWhenTheMeanExceedsTheFactor) {
    // means 120 (> 100) and 100 (not > 100)
    auto B = MakeBitmap(2, {{200, 100, 60, 255}, {100, 100, 100, 255}});
    TEffects E(nullptr);
    ASSERT_TRUE(E.Solorize(B.get(), BGR, 100));
    EXPECT_EQ(ReadPixels(*B), (TPixels{{55, 155, 195, 0}, {100, 100, 100, 255}}));
}

TEST(Solorize, ExtremeFactors) {
    const TPixels Before{{1, 0, 0, 9}, {1, 1, 1, 9}, {255, 255, 255, 255}, {0, 0, 0, 200}};
    TEffects E(nullptr);
    auto Full = MakeBitmap(4, Before);
    // No mean of bytes can exceed 255, so even the all-white pixel stays.
    ASSERT_TRUE(E.Solorize(Full.get(), AllChannels, 255));
    EXPECT_EQ(ReadPixels(*Full), Before);

    // factor 0: a mean of at least 1 inverts; 1 + 0 + 0 over three channels does not
    auto Zero = MakeBitmap(4, Before);
    ASSERT_TRUE(E.Solorize(Zero.get(), BGR, 0));
    EXPECT_EQ(ReadPixels(*Zero),
              (TPixels{{1, 0, 0, 9}, {254, 254, 254, 246}, {0, 0, 0, 0}, {0, 0, 0, 200}}));
}

TEST(Solorize, ChannelOverloadTestsOneChannelAndInvertsAllFour) {
    auto B = MakeBitmap(3, {{1, 2, 129, 4}, {1, 2, 128, 4}, {250, 250, 0, 250}});
    TEffects E(nullptr);
    // Red alone decides: 129 exceeds 128 and 128 does not, while the last pixel stays despite its
    // 250s because its red is 0.
    ASSERT_TRUE(E.Solorize(B.get(), chRed, 128));
    EXPECT_EQ(ReadPixels(*B), (TPixels{{254, 253, 126, 251}, {1, 2, 128, 4}, {250, 250, 0, 250}}));
}

} // namespace
