/*
 * Checks that TEffects::Invert turns 10 into 245, that a second inversion restores the byte, and
 * that NoChannels is refused.
 */
#include <gtest/gtest.h>

#include "effects/Effects.h"

TEST(ScanSmoke, InvertTwiceRestores) {
    TEffects E(nullptr);
    TBitmap B;
    B.SetSize(3, 2);
    B.ScanLine(1)[4] = 10;
    EXPECT_TRUE(E.Invert(&B, chBlue));
    EXPECT_EQ(B.ScanLine(1)[4], 245);
    EXPECT_TRUE(E.Invert(&B, AllChannels));
    EXPECT_TRUE(E.Invert(&B, AllChannels));
    EXPECT_EQ(B.ScanLine(1)[4], 245);
    EXPECT_FALSE(E.Invert(&B, NoChannels));
}
