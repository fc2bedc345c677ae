// Bit-stream embedding: the carrier byte positions and bit order of the embedded format,
// the room check and the errors.
#include <gtest/gtest.h>

#include <string>

#include "FrameworkSupport.h"

using namespace effects;

using namespace fw;

namespace {

// A bitmap of the given format whose byte q of the row-by-row sequence is Seed(q).
uint8_t Seed(int64_t q) {
    return static_cast<uint8_t>(0xA5 ^ (q * 7));
}

void MakeSeeded(TBitmap& B, TPixelFormat F, int32_t W, int32_t H) {
    B.PixelFormat(F);
    B.SetSize(W, H);
    const int32_t RowBytes = W * BytesPerPixel[F];
    for (int32_t y = 0; y < H; ++y)
        for (int32_t i = 0; i < RowBytes; ++i) B.ScanLine(y)[i] = Seed(int64_t(y) * RowBytes + i);
}

void SetStream(TMemoryStream& S, std::initializer_list<uint8_t> Bytes) {
    S.Clear();
    for (uint8_t b : Bytes) S.Write(&b, 1);
}

// Checks that carrier k (at sequence position Carriers[k]) holds stream bit k in its low
// bit and that every other bit of the bitmap is as seeded.
void ExpectCarriers(const TBitmap& B, int32_t Bpp, const std::vector<int64_t>& Carriers,
                    const std::vector<uint8_t>& Stream) {
    const auto Seq = Bytes(B, Bpp);
    std::vector<int> BitAt(Seq.size(), -1);
    for (size_t k = 0; k < Carriers.size(); ++k) BitAt[size_t(Carriers[k])] = int(k);
    for (size_t q = 0; q < Seq.size(); ++q) {
        SCOPED_TRACE("position " + std::to_string(q));
        if (BitAt[q] < 0) {
            EXPECT_EQ(Seq[q], Seed(int64_t(q)));
        } else {
            const int i = BitAt[q];
            const uint8_t Bit = (Stream[size_t(i / 8)] >> (i % 8)) & 1;
            EXPECT_EQ(Seq[q], uint8_t((Seed(int64_t(q)) & 0xFE) | Bit));
        }
    }
}

std::vector<int64_t> Positions(int64_t First, int64_t Step, int Count) {
    std::vector<int64_t> P;
    for (int k = 0; k < Count; ++k) P.push_back(First + k * Step);
    return P;
}

class Stream : public ::testing::Test {
protected:
    TEffects E{nullptr};
    TBitmap B;
    TMemoryStream S;
    // Bits that differ from the seeded low bits wherever they land.
    const uint8_t Byte = 0b10110010;
};

TEST_F(Stream, EvenDistributionSpreadsBitsOverTheWholeBitmap) {
    MakeSeeded(B, pf32bit, 4, 1); // 16 bytes, 8 bits: every second byte
    SetStream(S, {Byte});
    E.Import(&S, &B, dtEven, 1, 0);
    ExpectCarriers(B, 4, Positions(0, 2, 8), {Byte});
}

TEST_F(Stream, CustomFactorOneUsesConsecutiveBytes) {
    MakeSeeded(B, pf32bit, 4, 1);
    SetStream(S, {Byte});
    E.Import(&S, &B, dtCustom, 1, 0);
    ExpectCarriers(B, 4, Positions(0, 1, 8), {Byte});
}

TEST_F(Stream, CustomSpacingStartsOnTheRowGridNotAtStart) {
    // 10 x 2 pf24bit: RowBytes 30. Start 31 lies in row 1; candidates 30, 33, 36, ...
    MakeSeeded(B, pf24bit, 10, 2);
    SetStream(S, {Byte});
    E.Import(&S, &B, dtCustom, 3, 31);
    ExpectCarriers(B, 3, Positions(33, 3, 8), {Byte});
}

TEST_F(Stream, SpacingLargerThanARowPassesRowsOver) {
    // 2 x 20 pf8bit: RowBytes 2, 40 bytes; carriers 0, 5, 10, ..., 35.
    MakeSeeded(B, pf8bit, 2, 20);
    SetStream(S, {Byte});
    E.Import(&S, &B, dtCustom, 5, 0);
    EXPECT_EQ(B.PixelFormat(), pf8bit);
    ExpectCarriers(B, 1, Positions(0, 5, 8), {Byte});
    // Byte 1 of row 2 is position 5.
    EXPECT_EQ(B.ScanLine(2)[1] & 1, (Byte >> 1) & 1);
}

TEST_F(Stream, EvenDistributionWithStartAndSeveralBytes) {
    // 5 x 3 pf24bit: 45 bytes; Start 4 leaves 41 for 16 bits: Step 2, StartRow 0,
    // candidates 0, 2, 4, ...: the first carrier is 4.
    MakeSeeded(B, pf24bit, 5, 3);
    SetStream(S, {Byte, 0x5A});
    E.Import(&S, &B, dtEven, 1, 4);
    ExpectCarriers(B, 3, Positions(4, 2, 16), {Byte, 0x5A});
}

TEST_F(Stream, EvenStepOffTheStartIsRoundedUpToTheNextCandidate) {
    // 8 x 4 pf8bit (32 bytes) from Start 1: Available 31, Step 3, candidates 0, 3, 6, ...:
    // the first carrier is 3.
    MakeSeeded(B, pf8bit, 8, 4);
    SetStream(S, {Byte});
    E.Import(&S, &B, dtEven, 1, 1);
    ExpectCarriers(B, 1, Positions(3, 3, 8), {Byte});
}

TEST_F(Stream, ExportReadsBackTheImportedLayout) {
    struct TCase {
        TPixelFormat Format;
        int32_t W, H;
        TDistributionType Type;
        TFactor Factor;
        int32_t Start;
    };
    const TCase Cases[] = {
        {pf32bit, 7, 5, dtEven, 1, 0},   {pf24bit, 10, 4, dtEven, 1, 13},
        {pf8bit, 3, 80, dtCustom, 7, 2}, {pf16bit, 5, 9, dtCustom, 2, 11},
        {pf15bit, 6, 6, dtCustom, 1, 0},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(int(C.Format));
        MakeSeeded(B, C.Format, C.W, C.H);
        SetStream(S, {0x00, 0xFF, Byte, 0x81});
        E.Import(&S, &B, C.Type, C.Factor, C.Start);
        TMemoryStream Out;
        SetStream(Out, {0x3C, 0x3C, 0x3C, 0x3C, 0x3C, 0x3C}); // overwritten bit by bit
        E.Export(&Out, &B, C.Type, 4, C.Factor, C.Start);
        ASSERT_EQ(Out.Size(), 4);
        const auto* P = static_cast<const uint8_t*>(Out.Memory());
        EXPECT_EQ(std::vector<uint8_t>(P, P + 4), (std::vector<uint8_t>{0x00, 0xFF, Byte, 0x81}));
    }
}

TEST_F(Stream, ExportWithNegativeSizeTakesTheCapacity) {
    MakeSeeded(B, pf24bit, 3, 3); // 27 bytes: capacity 3
    EXPECT_EQ(E.GetBitmapCapacity(&B), 3);
    E.Export(&S, &B, dtCustom, -1, 1, 0);
    ASSERT_EQ(S.Size(), 3);
    // Byte j bit i comes from the low bit of sequence position 8j + i.
    const auto* P = static_cast<const uint8_t*>(S.Memory());
    for (int j = 0; j < 3; ++j) {
        uint8_t Expected = 0;
        for (int i = 0; i < 8; ++i) Expected = uint8_t(Expected | ((Seed(8 * j + i) & 1) << i));
        EXPECT_EQ(P[j], Expected);
    }
    // The whole capacity leaves 3 bytes of slack here: a factor above 1 or a Start past the
    // slack does not fit, and the stream keeps the capacity's size that Export gave it.
    const struct {
        const char* Name;
        TFactor Factor;
        int32_t Start;
    } Refused[] = {{"factor 2", 2, 0}, {"start past the slack", 1, 4}};
    for (const auto& C : Refused) {
        SCOPED_TRACE(C.Name);
        SetStream(S, {1, 2, 3, 4, 5, 6});
        EXPECT_THROW(E.Export(&S, &B, dtCustom, -1, C.Factor, C.Start), EBitmapError);
        EXPECT_EQ(S.Size(), 3);
    }
    EXPECT_NO_THROW(E.Export(&S, &B, dtCustom, -1, 1, 3));
}

TEST_F(Stream, CapacityCountsFormatsWithoutByteSizeAsEightBit) {
    B.PixelFormat(pf32bit);
    B.SetSize(5, 3);
    EXPECT_EQ(E.GetBitmapCapacity(&B), 7); // 60 div 8
    TBitmap Low;
    Low.PixelFormat(pf1bit);
    Low.SetSize(8, 3);
    EXPECT_EQ(E.GetBitmapCapacity(&Low), 3);
    TBitmap Device;
    Device.PixelFormat(pfDevice);
    Device.SetSize(8, 3);
    EXPECT_EQ(E.GetBitmapCapacity(&Device), 3);
    TBitmap Empty;
    EXPECT_EQ(E.GetBitmapCapacity(&Empty), 0);
}

TEST_F(Stream, LowFormatsBecomeEightBitBeforeWriting) {
    B.PixelFormat(pf1bit);
    B.SetSize(16, 1);
    SetStream(S, {Byte});
    E.Import(&S, &B, dtCustom, 1, 0);
    ASSERT_EQ(B.PixelFormat(), pf8bit);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(B.ScanLine(0)[i] & 1, (Byte >> i) & 1);
}

TEST_F(Stream, EmptyStreamIsRefusedBeforeTheBitmapIsTouched) {
    B.PixelFormat(pf1bit);
    B.SetSize(8, 8);
    try {
        E.Import(&S, &B, dtEven, 1, 0);
        FAIL() << "no error";
    } catch (const EStreamError& Error) {
        EXPECT_EQ(Error.Message(), "No data");
    }
    EXPECT_EQ(B.PixelFormat(), pf1bit);
    // Export with Size 0 empties the stream, which the scan then refuses.
    SetStream(S, {1, 2});
    try {
        E.Export(&S, &B, dtEven, 0, 1, 0);
        FAIL() << "no error";
    } catch (const EStreamError& Error) {
        EXPECT_EQ(Error.Message(), "No data");
    }
    EXPECT_EQ(S.Size(), 0);
    EXPECT_EQ(B.PixelFormat(), pf1bit);
}

// The room is that of pf8bit, and the conversion comes first: a refused stream leaves a
// low-format bitmap in pf8bit, on both Import and Export.
TEST_F(Stream, LowFormatsAreEightBitWhenTheRoomIsRefused) {
    for (const TScanType Type : {stImport, stExport}) {
        SCOPED_TRACE(Type == stImport ? "Import" : "Export");
        B.PixelFormat(pf1bit);
        B.SetSize(8, 1); // 8 bytes at pf8bit: room for 1 byte at factor 1, none at factor 2
        SetStream(S, {Byte});
        if (Type == stImport)
            EXPECT_THROW(E.Import(&S, &B, dtCustom, 2, 0), EBitmapError);
        else
            EXPECT_THROW(E.Export(&S, &B, dtCustom, 1, 2, 0), EBitmapError);
        EXPECT_EQ(B.PixelFormat(), pf8bit);
    }
}

TEST_F(Stream, NotEnoughRoomIsRefusedBeforeAnyBitMoves) {
    struct TCase {
        const char* Name;
        TPixelFormat Format;
        int32_t W, H;
        TDistributionType Type;
        TFactor Factor;
        int32_t Start;
    };
    const TCase Cases[] = {
        {"factor 3 from 5 on 16 bytes", pf32bit, 4, 1, dtCustom, 3, 5},
        {"factor 4 from 33 on 60 bytes", pf24bit, 10, 2, dtCustom, 4, 33},
        {"even from 9 on 16 bytes", pf32bit, 4, 1, dtEven, 1, 9},
        {"start past the end", pf32bit, 4, 1, dtEven, 1, 17},
        // 8 x 2^29 wraps to 0 and 8 x (2^28 + 1) to a negative number in 32 bits.
        {"factor product wraps to zero", pf32bit, 64, 64, dtCustom, 1 << 29, 0},
        {"factor product wraps negative", pf32bit, 64, 64, dtCustom, (1 << 28) + 1, 0},
        {"factor at the type's maximum", pf32bit, 64, 64, dtCustom, 2147483647, 0},
        {"negative start", pf32bit, 64, 64, dtEven, 1, -1},
        {"negative start, custom", pf32bit, 64, 64, dtCustom, 1, -4096},
        {"factor below 1", pf32bit, 64, 64, dtCustom, 0, 1},
        {"negative factor", pf32bit, 64, 64, dtCustom, -3, 0},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        MakeSeeded(B, C.Format, C.W, C.H);
        const auto Before = Bytes(B, BytesPerPixel[C.Format]);
        SetStream(S, {Byte});
        try {
            E.Import(&S, &B, C.Type, C.Factor, C.Start);
            ADD_FAILURE() << "no error";
        } catch (const EBitmapError& Error) {
            EXPECT_EQ(Error.Message(), "Out of bitmap space");
        }
        EXPECT_EQ(Bytes(B, BytesPerPixel[C.Format]), Before);
        TMemoryStream Out;
        EXPECT_THROW(E.Export(&Out, &B, C.Type, 1, C.Factor, C.Start), EBitmapError);
        EXPECT_EQ(Out.Size(), 1); // sized by Export before the scan refused it
        EXPECT_EQ(Bytes(B, BytesPerPixel[C.Format]), Before);
    }
}

// A size far beyond what the bitmap could hold is refused before the caller's stream is
// sized to it, so it costs no allocation; the stream stays as it was. Up to the pixel bytes
// (or 1 MiB) the stream takes the size asked for, and keeps it when the scan refuses.
TEST_F(Stream, ExportRefusesAHugeSizeBeforeTouchingTheStream) {
    struct TCase {
        const char* Name;
        TPixelFormat Format;
        int32_t Size;
        TDistributionType Type;
        TFactor Factor;
    };
    const TCase Cases[] = {
        {"largest size, even", pf32bit, 2147483647, dtEven, 1},
        {"largest size, custom", pf32bit, 2147483647, dtCustom, 1},
        {"largest size, 1 bit per pixel", pf1bit, 2147483647, dtEven, 1},
        {"bits past the 32-bit bit numbers", pf32bit, 268435456, dtEven, 1},
        {"one byte past 1 MiB", pf32bit, (1 << 20) + 1, dtCustom, 1},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        MakeSeeded(B, C.Format, 4, 4); // pf32bit: 64 bytes, room for 8 (pf1bit: for 2)
        const auto Before = Bytes(B, BytesPerPixel[C.Format]);
        SetStream(S, {7, 8, 9});
        try {
            E.Export(&S, &B, C.Type, C.Size, C.Factor, 0);
            ADD_FAILURE() << "no error";
        } catch (const EBitmapError& Error) {
            EXPECT_EQ(Error.Message(), "Out of bitmap space");
        }
        ASSERT_EQ(S.Size(), 3);
        EXPECT_EQ(static_cast<const uint8_t*>(S.Memory())[2], 9);
        // Converted as the scan converts it; other formats keep every byte.
        EXPECT_EQ(B.PixelFormat(), C.Format < pf8bit ? pf8bit : C.Format);
        if (C.Format >= pf8bit) {
            EXPECT_EQ(Bytes(B, BytesPerPixel[C.Format]), Before);
        }
    }
    // One byte more than the room: sized, then refused by the scan.
    MakeSeeded(B, pf32bit, 4, 4);
    EXPECT_THROW(E.Export(&S, &B, dtEven, 9, 1, 0), EBitmapError);
    EXPECT_EQ(S.Size(), 9);
    // At the room exactly it works.
    MakeSeeded(B, pf32bit, 4, 4);
    EXPECT_NO_THROW(E.Export(&S, &B, dtEven, 8, 1, 0));
    EXPECT_EQ(S.Size(), 8);
}

TEST_F(Stream, EvenDistributionIgnoresTheFactor) {
    MakeSeeded(B, pf32bit, 4, 1);
    SetStream(S, {Byte});
    E.Import(&S, &B, dtEven, 0, 0);
    ExpectCarriers(B, 4, Positions(0, 2, 8), {Byte});
}

TEST_F(Stream, ExactFitUsesTheLastByte) {
    // 2 x 20 pf8bit, factor 5: Needed 40 = Available 40.
    MakeSeeded(B, pf8bit, 2, 20);
    SetStream(S, {Byte});
    EXPECT_NO_THROW(E.Import(&S, &B, dtCustom, 5, 0));
    // From 1, 39 bytes remain: refused.
    EXPECT_THROW(E.Import(&S, &B, dtCustom, 5, 1), EBitmapError);
    // Even: 8 bits in the last 8 bytes, Step 1.
    MakeSeeded(B, pf8bit, 2, 20);
    E.Import(&S, &B, dtEven, 1, 32);
    ExpectCarriers(B, 1, Positions(32, 1, 8), {Byte});
}

TEST_F(Stream, DirectScanCallsTheEventsWithByteAndBitIndex) {
    struct TLog {
        std::vector<std::pair<int32_t, int32_t>> Calls;
        std::vector<void*> Pointers;
        std::vector<uint8_t> Values;
        void Import(uint8_t& Data, void* P, int32_t Index, int32_t BitIndex) {
            Calls.push_back({Index, BitIndex});
            Pointers.push_back(P);
            Data = 0x11;
        }
        void Export(uint8_t Data, void*, int32_t, int32_t) { Values.push_back(Data); }
    } Log;
    MakeSeeded(B, pf8bit, 4, 5);
    SetStream(S, {1, 2});
    E.OnImport(TImportEvent::Bind<&TLog::Import>(&Log));
    E.ScanBitmap(&S, &B, stImport, dtCustom, 1, 2);
    ASSERT_EQ(Log.Calls.size(), 16u);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(Log.Calls[size_t(i)], (std::pair<int32_t, int32_t>{i / 8, i % 8}));
        EXPECT_EQ(Log.Pointers[size_t(i)], S.Memory());
    }
    const auto Seq = Bytes(B, 1);
    for (int q = 0; q < 20; ++q) EXPECT_EQ(Seq[size_t(q)], q >= 2 && q < 18 ? 0x11 : Seed(q));

    E.OnExport(TExportEvent::Bind<&TLog::Export>(&Log));
    E.ScanBitmap(&S, &B, stExport, dtCustom, 1, 2);
    EXPECT_EQ(Log.Values, std::vector<uint8_t>(16, 0x11));
}

TEST_F(Stream, UnassignedEventsLeaveEverythingAsItWas) {
    MakeSeeded(B, pf24bit, 4, 4);
    SetStream(S, {Byte, 3});
    E.ScanBitmap(&S, &B, stImport, dtEven, 1, 0);
    E.ScanBitmap(&S, &B, stExport, dtEven, 1, 0);
    ExpectCarriers(B, 3, {}, {});
    const auto* P = static_cast<const uint8_t*>(S.Memory());
    EXPECT_EQ(P[0], Byte);
    EXPECT_EQ(P[1], 3);
}

TEST_F(Stream, PositionOfTheStreamIsNeitherUsedNorChanged) {
    MakeSeeded(B, pf32bit, 4, 4);
    SetStream(S, {Byte, 7});
    S.Position(1);
    E.Import(&S, &B, dtCustom, 1, 0);
    EXPECT_EQ(S.Position(), 1);
    TMemoryStream Out;
    E.Export(&Out, &B, dtCustom, 2, 1, 0);
    EXPECT_EQ(static_cast<const uint8_t*>(Out.Memory())[0], Byte);
}

} // namespace
