// The per-channel arithmetic that the steps and the row loops share, against the formulas
// it stands for, for every input: the row loops' forms (16-bit sums and shares, increments
// reduced in advance) must not change a single result.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

#include "effects/internal/PointKernels.h"

using namespace effects;

namespace {

// ASSERT stops at the first mismatch instead of reporting millions. Masking a negative sum gives
// the wrapped byte: 0-1 = -1, and -1 & 0xFF is 255.
TEST(ColourKernels, IncreaseClampsOrWrapsTheFullSumForEvery16BitIncrement) {
    // D needs more than 16 bits, or it could not pass 32767 to end the loop.
    for (int32_t D = -32768; D <= 32767; ++D)
        for (int32_t V = 0; V < 256; ++V) {
            const auto B = static_cast<uint8_t>(V);
            ASSERT_EQ(Kernels::Increase(B, D, false), std::clamp(V + D, 0, 255)) << V << " " << D;
            ASSERT_EQ(Kernels::Increase(B, D, true), (V + D) & 0xFF) << V << " " << D;
        }
}

// Truncation toward zero makes the share symmetric about M. For M 100, V 0 and F 128, -12800/255
// is -50.2, cut to -50, so the result is 50.
TEST(ColourKernels, SaturationKeepsItsShareOfEveryDistanceTruncatedTowardZero) {
    for (int32_t F = 0; F < 256; ++F) {
        for (int32_t D = -255; D <= 255; ++D)
            ASSERT_EQ(Kernels::SaturationShare(D, F), (D * F) / 255) << D << " " << F;
        for (int32_t M = 0; M < 256; ++M)
            for (int32_t V = 0; V < 256; ++V)
                ASSERT_EQ(Kernels::Saturate(static_cast<uint8_t>(V), M, F), M + ((V - M) * F) / 255)
                    << V << " " << M << " " << F;
    }
}

TEST(ColourKernels, ContrastAndMatchesFollowTheirFormulas) {
    for (int32_t D = -32768; D <= 32767; ++D)
        for (int32_t V = 0; V < 256; ++V)
            ASSERT_EQ(Kernels::Contrast(static_cast<uint8_t>(V), D),
                      std::clamp(V - ((127 - V) * D) / 255, 0, 255))
                << V << " " << D;
    // Steps of 5 and 3 keep the run short, yet both reach 0 and 255 exactly. Pairs with Min above
    // Max occur too and must match nothing unless reversed.
    for (int32_t V = 0; V < 256; ++V)
        for (int32_t Min = 0; Min < 256; Min += 5)
            for (int32_t Max = 0; Max < 256; Max += 3)
                for (bool Reversed : {false, true})
                    ASSERT_EQ(Kernels::Matches(static_cast<uint8_t>(V), static_cast<uint8_t>(Min),
                                               static_cast<uint8_t>(Max), Reversed),
                              (Min <= V && V <= Max) != Reversed);
}

// The four low bits of Bits enumerate all 16 flag combinations. At 8, alpha alone is set, so the
// unreversed result equals the Alpha argument.
TEST(ColourKernels, AnyMatchesLeavesAlphaOutUnlessAsked) {
    for (int Bits = 0; Bits < 16; ++Bits)
        for (bool Alpha : {false, true})
            for (bool Reversed : {false, true}) {
                const bool B = Bits & 1, G = Bits & 2, R = Bits & 4, A = Bits & 8;
                EXPECT_EQ(Kernels::AnyMatches(B, G, R, A, Alpha, Reversed),
                          (B || G || R || (Alpha && A)) != Reversed);
            }
}

} // namespace
