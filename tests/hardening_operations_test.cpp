// Operations on parameters at the edges of their types, found by fuzzing: each case once
// overflowed an Integer or wrote outside a bitmap.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <vector>

#include "effects/Effects.h"

using namespace effects;

namespace {

std::vector<uint8_t> Rows(const TBitmap& B, size_t RowBytes) {
    std::vector<uint8_t> V;
    for (int32_t y = 0; y < B.Height(); ++y)
        V.insert(V.end(), B.ScanLine(y), B.ScanLine(y) + RowBytes);
    return V;
}

void Numbered(TBitmap& B, int32_t W, int32_t H) {
    B.PixelFormat(pf32bit);
    B.SetSize(W, H);
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x) {
            uint8_t* P = B.ScanLine(y) + 4 * x;
            P[0] = static_cast<uint8_t>(x);
            P[1] = static_cast<uint8_t>(y);
            P[2] = static_cast<uint8_t>(17 * x + 5 * y);
            P[3] = 0xFF;
        }
}

} // namespace

TEST(HardeningOperations, InsertFarOutsideTheTargetWritesNothing) {
    // Positions whose byte offset 4 x AX is no Integer.
    const int32_t Positions[] = {1 << 29, 1 << 30, INT32_MAX, INT32_MIN, -(1 << 30)};
    for (bool Masked : {false, true})
        for (int32_t X : Positions)
            for (int32_t Y : {0, X}) {
                SCOPED_TRACE(testing::Message() << X << "," << Y << (Masked ? " masked" : ""));
                TEffects E(nullptr);
                TBitmap S, T;
                Numbered(S, 3, 2);
                Numbered(T, 5, 4);
                if (Masked) {
                    E.Masked(true);
                    Numbered(*E.MaskBitmap(), 5, 4);
                }
                const auto Before = Rows(T, 20);
                EXPECT_FALSE(E.Insert(&S, &T, X, Y, false));
                EXPECT_FALSE(E.Insert(&S, &T, X, Y, true));
                EXPECT_EQ(Rows(T, 20), Before);
            }
}

TEST(HardeningOperations, QuarterTurnsOfOtherFormatsAndSizesKeepTheSource) {
    // A non-square source in 24 bits turned into a target of another size and format: the
    // target takes the turned pixels and the source only gains its alpha byte.
    for (TPixelFormat TargetFormat : {pf1bit, pf8bit, pf24bit, pf32bit}) {
        SCOPED_TRACE(int(TargetFormat));
        TEffects E(nullptr);
        TBitmap S, T;
        Numbered(S, 3, 2);
        S.PixelFormat(pf24bit);
        T.PixelFormat(TargetFormat);
        T.SetSize(7, 5);
        ASSERT_TRUE(E.RotateRight(&S, &T, nullptr));
        ASSERT_EQ(T.Width(), 2);
        ASSERT_EQ(T.Height(), 3);
        ASSERT_EQ(T.PixelFormat(), pf32bit);
        ASSERT_EQ(S.Width(), 3);
        ASSERT_EQ(S.Height(), 2);
        // Clockwise: source (x, y) lands at (H - 1 - y, x).
        for (int32_t y = 0; y < 2; ++y)
            for (int32_t x = 0; x < 3; ++x) {
                const uint8_t* P = T.ScanLine(x) + 4 * (1 - y);
                EXPECT_EQ(P[0], x);
                EXPECT_EQ(P[1], y);
                EXPECT_EQ(P[2], 17 * x + 5 * y);
            }
        ASSERT_TRUE(E.RotateLeft(&T, &S, nullptr));
        ASSERT_EQ(S.Width(), 3);
        ASSERT_EQ(S.Height(), 2);
        for (int32_t y = 0; y < 2; ++y)
            for (int32_t x = 0; x < 3; ++x) EXPECT_EQ(S.ScanLine(y)[4 * x + 2], 17 * x + 5 * y);
    }
}
