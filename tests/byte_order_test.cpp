// The one helper that knows the byte order, and the raw pixel values that do not depend on
// it: run on a big-endian target too (make test-cross), where a word copied from memory has
// its first byte highest.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "image/internal/ByteOrder.h"
#include "image/internal/PixelCodec.h"

using namespace effects;

namespace {

// Lane I of Word, LaneBits wide, found through LaneShift.
template <class TWord, unsigned LaneBits> uint32_t LaneOf(TWord Word, unsigned I) {
    constexpr TWord Mask = static_cast<TWord>((TWord(1) << LaneBits) - 1);
    return static_cast<uint32_t>((Word >> ByteOrder::LaneShift<TWord, LaneBits>(I)) & Mask);
}

} // namespace

TEST(ByteOrder, LanesOfAWordCopiedFromMemoryAreTheValuesInMemoryOrder) {
    const uint8_t Bytes[4] = {0x11, 0x22, 0x33, 0x44};
    uint32_t W;
    std::memcpy(&W, Bytes, 4);
    for (unsigned I = 0; I < 4; ++I) EXPECT_EQ((LaneOf<uint32_t, 8>(W, I)), Bytes[I]) << I;

    const uint16_t Values[4] = {0x1234, 0x5678, 0x9ABC, 0xDEF0};
    uint64_t V;
    std::memcpy(&V, Values, 8);
    for (unsigned I = 0; I < 4; ++I) EXPECT_EQ((LaneOf<uint64_t, 16>(V, I)), Values[I]) << I;
}

TEST(ByteOrder, AWordPutTogetherByLanesIsCopiedBackInMemoryOrder) {
    uint32_t W = 0;
    for (unsigned I = 0; I < 4; ++I)
        W |= uint32_t(0xA0 + I) << ByteOrder::LaneShift<uint32_t, 8>(I);
    uint8_t Bytes[4];
    std::memcpy(Bytes, &W, 4);
    for (unsigned I = 0; I < 4; ++I) EXPECT_EQ(Bytes[I], 0xA0 + I) << I;
}

// A raw 32-bit pixel is its bytes read as a little-endian number on every processor: blue
// lowest, alpha highest, as the 16- and 24-bit formats.
TEST(ByteOrder, RawThirtyTwoBitPixelsAreLittleEndianNumbers) {
    uint8_t Row[12] = {};
    pixelcodec::PutRaw(pf32bit, Row, 1, 0x44332211u);
    const uint8_t Expected[12] = {0, 0, 0, 0, 0x11, 0x22, 0x33, 0x44, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(Row, Expected, 12), 0);
    EXPECT_EQ(pixelcodec::GetRaw(pf32bit, Row, 1), 0x44332211u);
    pixelcodec::FillRaw(pf32bit, Row, 0, 3, 0x04030201u);
    for (int X = 0; X < 3; ++X)
        for (int c = 0; c < 4; ++c) EXPECT_EQ(Row[4 * X + c], c + 1) << X << " " << c;
    EXPECT_EQ(pixelcodec::EncodePixel(pf32bit, 0x11, 0x22, 0x33, 0x44, nullptr), 0x44332211u);
}
