// Noise and the process-wide generator it draws from.
#include <gtest/gtest.h>

#include "ColourFixture.h"
#include "TestNames.h"

using namespace effects;

using namespace ColourTest;

namespace {

// The generator's own rule, checked against values worked out by hand from seed 0.
TEST(Generator, DrawsTheHighHalfOfTheAdvancedSeedTimesTheBound) {
    // The result is the seed after advancing, times the bound, divided by 2^32 and truncated. For
    // a bound of 256, 3698175007 * 256 / 2^32 = 220.4 gives 220. The largest bound returns one
    // less than the seed here.
    SetRandSeed(0);
    EXPECT_EQ(Random(0), 0u); // advances even for a bound of 0
    EXPECT_EQ(RandSeed(), 1u);
    EXPECT_EQ(Random(10), 0u);
    EXPECT_EQ(RandSeed(), 134775814u);
    EXPECT_EQ(Random(256), 220u);
    EXPECT_EQ(RandSeed(), 3698175007u);
    EXPECT_EQ(Random(0xFFFFFFFFu), 870078619u);
    EXPECT_EQ(RandSeed(), 870078620u);
    EXPECT_EQ(Random(1000), 272u);
    EXPECT_EQ(RandSeed(), 1172187917u);
}

// Checks the reference generator against the real one, since the noise tests take their expected
// bytes from it.
TEST(Generator, ReferenceAgreesOverALongRun) {
    SetRandSeed(0xDEADBEEF);
    TReferenceGenerator Ref{0xDEADBEEF};
    for (uint32_t i = 0; i < 10000; ++i) {
        // The multiplication wraps modulo 2^32 and scatters the bounds over the 32-bit range,
        // starting with 0.
        const uint32_t N = i * 2654435761u;
        ASSERT_EQ(Random(N), Ref.Draw(N)) << i;
        // A bound of 0 returns 0 but still advances both seeds, so each round takes two steps.
        ASSERT_EQ(Random(0), Ref.Draw(0));
    }
    EXPECT_EQ(RandSeed(), Ref.Seed);
}

// The bytes Noise must produce, worked out from the generator formula alone.
TPixels ExpectedNoise(TPixels Pixels, const TSelection& Selection, uint8_t Factor,
                      TReferenceGenerator& Ref) {
    // Pixels is a copy and is changed freely. Ref is taken by reference, so the caller can compare
    // its final seed with the real generator.
    for (auto& P : Pixels)
        for (int c = chBlue; c <= chAlpha; ++c)
            if (Selection[c]) {
                // The two draws stand in separate statements because C++ does not fix the order in
                // which operands of one expression are evaluated, and the first draw must be the
                // added one.
                const auto Added = static_cast<int32_t>(Ref.Draw(Factor));
                const auto Subtracted = static_cast<int32_t>(Ref.Draw(Factor));
                // The sum is formed as int, so it can leave 0..255 before the clamp: 250 + 30 - 10
                // = 270 becomes 255.
                P[c] = static_cast<uint8_t>(std::clamp(P[c] + Added - Subtracted, 0, 255));
            }
    return Pixels;
}

const TPixels Sample{{0, 255, 128, 7}, {250, 3, 60, 200}, {17, 17, 17, 17},
                     {255, 0, 255, 0}, {90, 91, 92, 93},  {128, 127, 1, 254}};

struct TNoiseCase {
    TSelection Selection;
    uint8_t Factor;
};

class NoiseSequence : public ::testing::TestWithParam<TNoiseCase> {};

// The seed comparison catches surplus or missing draws that happen to leave the bytes unchanged.
TEST_P(NoiseSequence, FollowsTheDrawOrderExactly) {
    const auto& C = GetParam();
    for (uint32_t Seed : {0u, 12345u, 0xFFFFFFFFu}) {
        auto B = MakeBitmap(3, Sample);
        TReferenceGenerator Ref{Seed};
        const TPixels Expected = ExpectedNoise(Sample, C.Selection, C.Factor, Ref);
        // The generator is shared by the whole process, so it must be seeded right before the
        // call; otherwise earlier draws would shift the sequence.
        SetRandSeed(Seed);
        TEffects E(nullptr);
        ASSERT_TRUE(E.Noise(B.get(), C.Selection, C.Factor));
        EXPECT_EQ(ReadPixels(*B), Expected) << Seed;
        EXPECT_EQ(RandSeed(), Ref.Seed) << Seed;
    }
}

// Factor 2 allows only draws of 0 and 1, so alpha moves by at most 1. The selection with green
// left out checks that a skipped channel takes no draws.
INSTANTIATE_TEST_SUITE_P(Selections, NoiseSequence,
                         ::testing::Values(TNoiseCase{AllChannels, 255},
                                           TNoiseCase{AllChannels, 37},
                                           TNoiseCase{TSelection{true, false, true, true}, 200},
                                           TNoiseCase{TSelection{false, false, false, true}, 2},
                                           TNoiseCase{TSelection{false, true, false, false}, 128}),
                         [](const auto& Info) {
                             return TestNames::Name(Info.param.Selection, "_Factor",
                                                    Info.param.Factor);
                         });

TEST(Noise, ChannelOverloadTakesFactorThenChannelAndStaysWithinFactor) {
    TPixels Before;
    // Blue runs 0, 4, 8 up to 252, so values near both byte ends are included.
    for (int i = 0; i < 64; ++i) Before.push_back(TPixel{static_cast<uint8_t>(4 * i), 50, 60, 70});
    auto B = MakeBitmap(8, Before);
    SetRandSeed(99);
    TReferenceGenerator Ref{99};
    const TPixels Expected = ExpectedNoise(Before, TSelection{true, false, false, false}, 10, Ref);
    TEffects E(nullptr);
    // In this overload the factor comes before the channel, while the selection overload takes it
    // last.
    ASSERT_TRUE(E.Noise(B.get(), 10, chBlue));
    const TPixels After = ReadPixels(*B);
    EXPECT_EQ(After, Expected);
    for (size_t i = 0; i < After.size(); ++i) {
        // Draws below 10 are 0..9, so their difference is at most 9, and clamping can only shorten
        // the step.
        EXPECT_LE(std::abs(After[i][chBlue] - Before[i][chBlue]), 9) << i;
        for (int c = chGreen; c <= chAlpha; ++c) EXPECT_EQ(After[i][c], Before[i][c]) << i;
    }
    EXPECT_EQ(RandSeed(), Ref.Seed); // two draws per pixel for the one channel
}

// 400 pixels give 1600 bytes, all starting at 0 or 255. The fixed seed makes the count of unmoved
// bytes repeatable.
TEST(Noise, FullFactorClampsAtTheByteEnds) {
    TPixels Before;
    for (int i = 0; i < 400; ++i)
        Before.push_back(i % 2 ? TPixel{0, 0, 0, 0} : TPixel{255, 255, 255, 255});
    auto B = MakeBitmap(20, Before);
    SetRandSeed(4242);
    TEffects E(nullptr);
    ASSERT_TRUE(E.Noise(B.get(), AllChannels, 255));
    const TPixels After = ReadPixels(*B);
    int Stayed = 0;
    for (size_t i = 0; i < After.size(); ++i)
        for (int c = 0; c < 4; ++c) {
            const int Distance = std::abs(After[i][c] - Before[i][c]);
            EXPECT_LE(Distance, 254) << i; // a single difference of draws below 255
            Stayed += Distance == 0;
        }
    // Clamping keeps an end byte where it is whenever the draws push it outwards, about
    // half of the time; wrapping would keep it only when both draws are equal.
    EXPECT_GT(Stayed, 1600 * 4 / 10);
    // The limits are 640 and 960 out of 1600, around the expected half.
    EXPECT_LT(Stayed, 1600 * 6 / 10);
}

// A bound of 0 or 1 can only yield 0, so added and subtracted cancel, yet the draws are still
// taken.
TEST(Noise, FactorsZeroAndOneChangeNothingYetConsumeTwoDrawsPerSelectedChannel) {
    for (const uint8_t F : {uint8_t{0}, uint8_t{1}}) {
        auto B = MakeBitmap(3, Sample);
        SetRandSeed(777);
        TEffects E(nullptr);
        ASSERT_TRUE(E.Noise(B.get(), TSelection{true, true, false, true}, F));
        EXPECT_EQ(ReadPixels(*B), Sample) << int(F);
        TReferenceGenerator Ref{777};
        // Two draws for each of three channels of six pixels make 36.
        Ref.Skip(2 * 3 * Sample.size());
        EXPECT_EQ(RandSeed(), Ref.Seed) << int(F);
    }
}

// Four channels consume 48 draws and two channels 24, so the same starting seed ends at different
// values.
TEST(Noise, SameSeedRepeatsAndOtherSelectionConsumesOtherCount) {
    TEffects E(nullptr);
    auto A = MakeBitmap(3, Sample);
    auto B = MakeBitmap(3, Sample);
    SetRandSeed(5);
    ASSERT_TRUE(E.Noise(A.get(), AllChannels, 100));
    const uint32_t AfterAll = RandSeed();
    SetRandSeed(5);
    ASSERT_TRUE(E.Noise(B.get(), AllChannels, 100));
    EXPECT_EQ(ReadPixels(*A), ReadPixels(*B));
    EXPECT_EQ(RandSeed(), AfterAll);

    auto C = MakeBitmap(3, Sample);
    SetRandSeed(5);
    ASSERT_TRUE(E.Noise(C.get(), TSelection{true, true, false, false}, 100));
    TReferenceGenerator Ref{5};
    Ref.Skip(2 * 2 * Sample.size());
    EXPECT_EQ(RandSeed(), Ref.Seed);
    EXPECT_NE(RandSeed(), AfterAll);
}

// The call must return false before drawing anything, or the seed would have moved.
TEST(Noise, EmptySelectionLeavesTheGeneratorAlone) {
    auto B = MakeBitmap(3, Sample);
    SetRandSeed(31337);
    TEffects E(nullptr);
    EXPECT_FALSE(E.Noise(B.get(), NoChannels, 100));
    EXPECT_EQ(RandSeed(), 31337u);
    EXPECT_EQ(ReadPixels(*B), Sample);
}

} // namespace
