// GetStreamRoom: the room it reports is exactly what Import and Export accept, for every
// scan format, distribution, factor and start, and it leaves the bitmap as it is.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "effects/Effects.h"
#include "image/MemoryStream.h"

using namespace effects;

namespace {

struct TLayout {
    TDistributionType Type;
    TFactor Factor;
    int32_t Start;
};

void MakeBitmap(TBitmap& B, TPixelFormat Format, int32_t W, int32_t H) {
    B.PixelFormat(Format);
    B.SetSize(W, H);
}

std::vector<uint8_t> Payload(int32_t Size) {
    std::vector<uint8_t> Data(size_t(Size > 0 ? Size : 0));
    for (size_t i = 0; i < Data.size(); ++i) Data[i] = static_cast<uint8_t>(0x5A ^ (i * 37));
    return Data;
}

// Whether Import takes Size bytes into a fresh bitmap of this format and size; any other
// error than the refusal for lack of room fails the test.
bool ImportTakes(TPixelFormat Format, int32_t W, int32_t H, int32_t Size, const TLayout& L) {
    TEffects E(nullptr);
    TBitmap B;
    MakeBitmap(B, Format, W, H);
    const std::vector<uint8_t> Data = Payload(Size);
    TMemoryStream S;
    S.Write(Data.data(), static_cast<int64_t>(Data.size()));
    try {
        E.Import(&S, &B, L.Type, L.Factor, L.Start);
        return true;
    } catch (const EBitmapError&) {
        return false;
    }
}

const char* FormatName(TPixelFormat F) {
    static const char* const Names[] = {"pfDevice", "pf1bit",  "pf4bit",  "pf8bit",  "pf15bit",
                                        "pf16bit",  "pf24bit", "pf32bit", "pfCustom"};
    return Names[F];
}

std::string Describe(TPixelFormat F, int32_t W, int32_t H, const TLayout& L) {
    return std::string(FormatName(F)) + " " + std::to_string(W) + " x " + std::to_string(H) +
           (L.Type == dtEven ? " even" : " custom") + " factor " + std::to_string(L.Factor) +
           " start " + std::to_string(L.Start);
}

// The room worked out by hand: the carrier bytes from Start on (a low format counts as
// pf8bit), divided by the spacing for dtCustom, over 8.
TEST(StreamRoom, MatchesTheBytesImportAndExportAccept) {
    struct TCase {
        TPixelFormat Format;
        int32_t W, H;
        TLayout Layout;
        int32_t Room;
    };
    const TCase Cases[] = {
        // pf32bit, 16 bytes.
        {pf32bit, 4, 1, {dtEven, 1, 0}, 2},
        {pf32bit, 4, 1, {dtEven, 1, 8}, 1},
        {pf32bit, 4, 1, {dtEven, 1, 9}, 0},
        {pf32bit, 4, 1, {dtCustom, 1, 0}, 2},
        {pf32bit, 4, 1, {dtCustom, 2, 0}, 1},
        {pf32bit, 4, 1, {dtCustom, 3, 5}, 0},
        {pf32bit, 4, 1, {dtCustom, 1, 16}, 0},
        {pf32bit, 4, 1, {dtEven, 1, 17}, 0},
        // dtEven ignores the factor, whatever it is; dtCustom refuses one below 1.
        {pf32bit, 4, 1, {dtEven, 0, 0}, 2},
        {pf32bit, 4, 1, {dtEven, -3, 0}, 2},
        {pf32bit, 4, 1, {dtCustom, 0, 0}, 0},
        {pf32bit, 4, 1, {dtCustom, -3, 0}, 0},
        {pf32bit, 4, 1, {dtEven, 1, -1}, 0},
        {pf32bit, 4, 1, {dtCustom, 1, -8}, 0},
        // 16384 bytes: a factor of 2048 leaves 8 carriers, 2049 only 7; 8 x 2^29 and
        // 8 x (2^28 + 1) wrap in 32 bits.
        {pf32bit, 64, 64, {dtCustom, 2048, 0}, 1},
        {pf32bit, 64, 64, {dtCustom, 2049, 0}, 0},
        {pf32bit, 64, 64, {dtCustom, 1 << 29, 0}, 0},
        {pf32bit, 64, 64, {dtCustom, (1 << 28) + 1, 0}, 0},
        {pf32bit, 64, 64, {dtCustom, 2147483647, 0}, 0},
        {pf32bit, 0, 0, {dtEven, 1, 0}, 0},
        // pf24bit, 60 bytes.
        {pf24bit, 10, 2, {dtEven, 1, 0}, 7},
        {pf24bit, 10, 2, {dtEven, 1, 5}, 6},
        {pf24bit, 10, 2, {dtCustom, 3, 4}, 2},
        {pf24bit, 10, 2, {dtCustom, 4, 33}, 0},
        // pf16bit and pf15bit, 2 bytes a pixel.
        {pf16bit, 7, 3, {dtCustom, 1, 1}, 5},
        {pf16bit, 7, 3, {dtCustom, 5, 0}, 1},
        {pf16bit, 7, 3, {dtEven, 1, 2}, 5},
        {pf15bit, 5, 5, {dtEven, 1, 0}, 6},
        // pf8bit, 45 bytes.
        {pf8bit, 9, 5, {dtEven, 1, 0}, 5},
        {pf8bit, 9, 5, {dtCustom, 2, 5}, 2},
        {pf8bit, 9, 5, {dtCustom, 1, 45}, 0},
        // Low formats have the room of pf8bit, a byte a pixel, not of their packed rows.
        {pf1bit, 8, 3, {dtCustom, 1, 0}, 3},
        {pf1bit, 8, 3, {dtCustom, 2, 0}, 1},
        {pf1bit, 8, 3, {dtEven, 1, 16}, 1},
        {pf4bit, 5, 4, {dtEven, 1, 0}, 2},
        {pf4bit, 5, 4, {dtCustom, 3, 0}, 0},
        {pfDevice, 8, 3, {dtEven, 1, 0}, 3},
    };
    for (const auto& C : Cases) {
        const TLayout& L = C.Layout;
        SCOPED_TRACE(Describe(C.Format, C.W, C.H, L));
        TEffects E(nullptr);
        TBitmap B;
        MakeBitmap(B, C.Format, C.W, C.H);
        EXPECT_EQ(E.GetStreamRoom(&B, L.Type, L.Factor, L.Start), C.Room);
        EXPECT_EQ(B.PixelFormat(), C.Format); // the query converts nothing

        // Room bytes go in and come back out; one more is refused by both.
        if (C.Room > 0) {
            const std::vector<uint8_t> Data = Payload(C.Room);
            TMemoryStream In;
            In.Write(Data.data(), static_cast<int64_t>(Data.size()));
            ASSERT_NO_THROW(E.Import(&In, &B, L.Type, L.Factor, L.Start));
            TMemoryStream Out;
            ASSERT_NO_THROW(E.Export(&Out, &B, L.Type, C.Room, L.Factor, L.Start));
            ASSERT_EQ(Out.Size(), C.Room);
            const auto* P = static_cast<const uint8_t*>(Out.Memory());
            EXPECT_EQ(std::vector<uint8_t>(P, P + C.Room), Data);
        }
        EXPECT_FALSE(ImportTakes(C.Format, C.W, C.H, C.Room + 1, L));
        TBitmap Fresh;
        MakeBitmap(Fresh, C.Format, C.W, C.H);
        TMemoryStream Out;
        EXPECT_THROW(E.Export(&Out, &Fresh, L.Type, C.Room + 1, L.Factor, L.Start), EBitmapError);
    }
}

// Every start and factor around the size of small bitmaps: the room is the largest size
// Import takes, so n fits and n + 1 does not.
TEST(StreamRoom, IsTheLargestSizeImportTakesForEveryStartAndFactor) {
    struct TCase {
        TPixelFormat Format;
        int32_t W, H;
    };
    const TCase Cases[] = {
        {pf32bit, 3, 2}, {pf24bit, 3, 3}, {pf16bit, 5, 2}, {pf8bit, 7, 3}, {pf1bit, 9, 2},
    };
    for (const auto& C : Cases) {
        const int32_t Bytes = C.W * C.H * (C.Format < pf8bit ? 1 : BytesPerPixel[C.Format]);
        for (const TDistributionType Type : {dtEven, dtCustom})
            for (int32_t Start = -1; Start <= Bytes + 1; ++Start)
                for (TFactor Factor = -1; Factor <= Bytes + 1; ++Factor) {
                    const TLayout L{Type, Factor, Start};
                    SCOPED_TRACE(Describe(C.Format, C.W, C.H, L));
                    TEffects E(nullptr);
                    TBitmap B;
                    MakeBitmap(B, C.Format, C.W, C.H);
                    const int32_t Room = E.GetStreamRoom(&B, Type, Factor, Start);
                    ASSERT_GE(Room, 0);
                    if (Room > 0) {
                        ASSERT_TRUE(ImportTakes(C.Format, C.W, C.H, Room, L));
                    }
                    ASSERT_FALSE(ImportTakes(C.Format, C.W, C.H, Room + 1, L));
                }
    }
}

// Bit numbers reach the events as Integers: on the largest bitmap there may be, 2^31 bytes,
// the room stops at 2147483647 bits' worth of bytes, one short of the bytes over 8. The
// pixels are borrowed and never touched: the room depends on the size and format alone.
TEST(StreamRoom, StopsWhereBitNumbersOutgrowAnInteger) {
    const int32_t W = 1 << 14, H = 1 << 15; // pf32bit rows of 2^16 bytes
    uint8_t Pixel[4] = {};
    TBitmap B;
    B.Borrow(Pixel, W, H, pf32bit, size_t(W) * 4);
    TEffects E(nullptr);
    struct TCase {
        TLayout Layout;
        int32_t Room;
    };
    const TCase Cases[] = {
        {{dtEven, 1, 0}, 268435455},   // 2^28 would be 2^31 bits
        {{dtCustom, 1, 8}, 268435455}, // (2^31 - 8) / 8, the same
        {{dtCustom, 1, 9}, 268435454}, {{dtCustom, 2, 0}, 134217728}, {{dtEven, 1, 2147483647}, 0},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(Describe(pf32bit, W, H, C.Layout));
        EXPECT_EQ(E.GetStreamRoom(&B, C.Layout.Type, C.Layout.Factor, C.Layout.Start), C.Room);
    }
}

TEST(StreamRoom, NullBitmapIsRefusedByName) {
    TEffects E(nullptr);
    try {
        E.GetStreamRoom(nullptr, dtEven, 1, 0);
        FAIL() << "no error";
    } catch (const EInvalidGraphicOperation& Error) {
        EXPECT_STREQ(Error.what(), "GetStreamRoom: Bitmap is null");
    }
}

} // namespace
