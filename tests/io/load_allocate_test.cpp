// The load hook that lets a caller give the decoder rows of its own, and the work split
// that the encoders share.
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "io/ImageFile.h"
#include "io/internal/Parallel.h"

using namespace effects;

namespace {

// A 3 x 2 picture with distinct pixels, as PNG bytes.
std::vector<uint8_t> SmallPng() {
    TBitmap B;
    B.PixelFormat(pf32bit);
    B.SetSize(3, 2);
    for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < 3; ++x) {
            uint8_t* P = B.ScanLine(y) + 4 * x;
            P[0] = uint8_t(10 * x), P[1] = uint8_t(100 + y), P[2] = uint8_t(x + y), P[3] = 255;
        }
    TSaveOptions O;
    O.Format = TFileFormat::Png;
    return EncodeImage(B, O);
}

} // namespace

TEST(LoadAllocate, DecodesIntoTheRowsTheHookGives) {
    const std::vector<uint8_t> File = SmallPng();
    std::vector<uint8_t> Rows(2 * 16, 0xEE); // a stride of 16 for rows of 12 bytes
    int Calls = 0;
    TLoadOptions O;
    O.Allocate = [&](TBitmap& B, int32_t W, int32_t H) {
        ++Calls;
        EXPECT_EQ(W, 3);
        EXPECT_EQ(H, 2);
        B.Borrow(Rows.data(), W, H, pf32bit, 16);
    };
    TBitmap B;
    LoadImage(File.data(), File.size(), B, O);
    EXPECT_EQ(Calls, 1);
    ASSERT_TRUE(B.Borrowed());
    EXPECT_EQ(B.ScanLine(1), Rows.data() + 16);
    EXPECT_EQ(Rows[16 + 4 * 2 + 0], 20); // pixel (2, 1), blue
    EXPECT_EQ(Rows[16 + 4 * 2 + 1], 101);
    EXPECT_EQ(Rows[12], 0xEE); // the padding past a row is left alone

    // A bitmap that already fits is decoded into without asking.
    LoadImage(File.data(), File.size(), B, O);
    EXPECT_EQ(Calls, 1);
}

TEST(LoadAllocate, AHookThatGivesNothingFittingLeavesTheBitmapItsOwnStorage) {
    const std::vector<uint8_t> File = SmallPng();
    std::vector<uint8_t> Wrong(4 * 4 * 4);
    for (const bool Borrows : {false, true}) {
        TLoadOptions O;
        O.Allocate = [&](TBitmap& B, int32_t, int32_t) {
            if (Borrows) B.Borrow(Wrong.data(), 4, 4, pf32bit, 16);
        };
        TBitmap B;
        LoadImage(File.data(), File.size(), B, O);
        EXPECT_FALSE(B.Borrowed());
        EXPECT_EQ(B.Width(), 3);
        EXPECT_EQ(B.ScanLine(1)[4 * 2], 20);
    }
}

TEST(ParallelFor, EveryIndexOnceAndTheFirstErrorRethrown) {
    for (const unsigned Threads : {1u, 3u, 64u}) {
        std::vector<int> Seen(100, 0);
        io::ParallelFor(Seen.size(), Threads, [&](size_t i) { ++Seen[i]; });
        EXPECT_EQ(std::vector<int>(100, 1), Seen) << Threads << " threads";
        EXPECT_THROW(io::ParallelFor(50, Threads,
                                     [&](size_t i) {
                                         if (i == 7) throw std::runtime_error("piece 7");
                                     }),
                     std::runtime_error);
    }
    EXPECT_EQ(io::ThreadsFor(3, 0) <= 3, true);
    EXPECT_EQ(io::ThreadsFor(0, 5), 1u);
    EXPECT_EQ(io::ThreadsFor(10, 4), 4u);
}
