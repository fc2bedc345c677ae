// A bitmap over the caller's pixels: operations work in them, and a change of size or
// format moves the bitmap to storage of its own without touching or freeing them.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "effects/Effects.h"
#include "image/Graphics.h"

using namespace effects;

TEST(GraphicsBorrow, OperationsWorkInTheCallersPixels) {
    std::array<uint8_t, 2 * 3 * 4> Pixels{};
    for (size_t i = 0; i < Pixels.size(); ++i) Pixels[i] = static_cast<uint8_t>(i);
    TBitmap B;
    B.Borrow(Pixels.data(), 3, 2, pf32bit, 12);
    EXPECT_TRUE(B.Borrowed());
    EXPECT_EQ(B.ScanLine(1), Pixels.data() + 12);
    TEffects E(nullptr);
    ASSERT_TRUE(E.Invert(&B, AllChannels));
    for (size_t i = 0; i < Pixels.size(); ++i) EXPECT_EQ(Pixels[i], 255 - i);
    // The same size keeps the view, as it keeps owned storage.
    B.SetSize(3, 2);
    EXPECT_TRUE(B.Borrowed());
}

TEST(GraphicsBorrow, ResizingCopiesOutAndLeavesTheCallersBytes) {
    std::array<uint8_t, 2 * 2 * 4> Pixels;
    Pixels.fill(7);
    {
        TBitmap B;
        B.Borrow(Pixels.data(), 2, 2, pf32bit, 8);
        B.SetSize(3, 3);
        EXPECT_FALSE(B.Borrowed());
        EXPECT_EQ(B.ScanLine(0)[0], 7);
        B.ScanLine(0)[0] = 1;
        TBitmap C;
        C.Borrow(Pixels.data(), 2, 2, pf32bit, 8);
        C.PixelFormat(pf24bit);
        EXPECT_FALSE(C.Borrowed());
    } // neither destructor frees the array
    for (uint8_t V : Pixels) EXPECT_EQ(V, 7);
}

TEST(GraphicsBorrow, RefusesBadViews) {
    uint8_t Pixels[16] = {};
    TBitmap B;
    EXPECT_THROW(B.Borrow(nullptr, 1, 1, pf32bit, 4), EInvalidGraphicOperation);
    EXPECT_THROW(B.Borrow(Pixels, -1, 1, pf32bit, 4), EInvalidGraphicOperation);
    EXPECT_THROW(B.Borrow(Pixels, 2, 1, pf32bit, 4), EInvalidGraphicOperation);
    EXPECT_THROW(B.Borrow(Pixels, 1, 1, pfCustom, 4), EInvalidGraphicOperation);
    EXPECT_FALSE(B.Borrowed());
    EXPECT_TRUE(B.Empty());
}
