// Reading RLE8 and RLE4 bitmaps, OS/2 2.x headers and 2-bit palettes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "image/Graphics.h"
#include "tools/bmp_rle_cases.h"

using namespace effects;

namespace {

// An empty vector may have a null data pointer, so nothing is written for it. The rewind puts the
// load at the file's first byte.
TMemoryStream StreamOf(const std::vector<uint8_t>& File) {
    TMemoryStream S;
    if (!File.empty()) S.Write(File.data(), static_cast<int64_t>(File.size()));
    S.Position(0);
    return S;
}

// The bitmap a refused load must leave as it was.
void MakeWitness(TBitmap& B) {
    // Format, size and colour all differ from what the refused files describe, so a load that
    // changed part of the bitmap before failing would show.
    B.PixelFormat(pf24bit);
    B.SetSize(3, 1);
    B.Canvas()->Pixels(2, 0, RGB(7, 8, 9));
}

// Returns a whole file, not just its header: file header, info header, palette of 4-byte entries,
// then Pixels. With a 40-byte header and 16 colours the pixels start at 14 + 40 + 64 = 118.
std::vector<uint8_t> Header(uint32_t HeaderSize, int32_t Width, int32_t Height, uint16_t Bits,
                            uint32_t Compression, const std::vector<uint32_t>& Palette,
                            const std::vector<uint8_t>& Pixels) {
    std::vector<uint8_t> Info;
    PutLe(Info, HeaderSize, 4);
    PutLe(Info, static_cast<uint32_t>(Width), 4);
    PutLe(Info, static_cast<uint32_t>(Height), 4);
    PutLe(Info, 1, 2);
    PutLe(Info, Bits, 2);
    // A 16-byte header ends after the bit depth, so Compression and the colour count are not
    // stored. Longer ones get the fields of the 40-byte header first.
    if (HeaderSize > 16) {
        PutLe(Info, Compression, 4);
        PutLe(Info, static_cast<uint32_t>(Pixels.size()), 4);
        PutLe(Info, 2835, 4);
        PutLe(Info, 2835, 4);
        // The count follows the palette passed in, which lets a test ask for a short table or for
        // one entry too many, such as 5 colours at 2 bits.
        PutLe(Info, static_cast<uint32_t>(Palette.size()), 4);
        PutLe(Info, 0, 4);
        // Fills a 64-byte header with 24 zeros and leaves a 40-byte one alone. A size between 16
        // and 40 would cut off fields just written.
        Info.resize(HeaderSize, 0);
    }
    for (uint32_t C : Palette) PutLe(Info, C, 4);
    std::vector<uint8_t> F = {'B', 'M'};
    PutLe(F, static_cast<uint32_t>(14 + Info.size() + Pixels.size()), 4);
    PutLe(F, 0, 4);
    PutLe(F, static_cast<uint32_t>(14 + Info.size()), 4);
    F.insert(F.end(), Info.begin(), Info.end());
    F.insert(F.end(), Pixels.begin(), Pixels.end());
    return F;
}

// Packs the entry as 0xRRGGBB, the form in which the expected colours are given; the flags byte is
// left out.
uint32_t RgbOf(const TPaletteEntry& E) {
    return uint32_t(E.peRed) << 16 | uint32_t(E.peGreen) << 8 | E.peBlue;
}

} // namespace

TEST(BmpRle, CasesDecodeAsCommonReadersDo) {
    for (const TRleCase& C : RleCases()) {
        SCOPED_TRACE(C.Name);
        TBitmap B;
        MakeWitness(B);
        TMemoryStream S = StreamOf(RleFile(C));
        // A case without a Picture is one that must be refused, and the bitmap must then still be
        // the witness made above.
        if (!C.Picture) {
            try {
                B.LoadFromStream(&S);
                ADD_FAILURE() << "accepted";
            } catch (const EInvalidGraphic& E) {
                EXPECT_NE(std::string(E.what()).find("truncated RLE data"), std::string::npos)
                    << E.what();
            }
            EXPECT_EQ(B.PixelFormat(), pf24bit);
            EXPECT_EQ(B.Width(), 3);
            EXPECT_EQ(B.Canvas()->Pixels(2, 0), RGB(7, 8, 9));
            continue;
        }
        B.LoadFromStream(&S);
        EXPECT_EQ(B.PixelFormat(), C.Rle4 ? pf4bit : pf8bit);
        ASSERT_EQ(B.Width(), C.Width);
        ASSERT_EQ(B.Height(), C.Height);
        // Indices are compared rather than colours, so a wrong index cannot hide behind two equal
        // palette entries.
        EXPECT_EQ(IndexPicture(B), C.Picture);
        const std::vector<TPaletteEntry> P = B.Colors();
        // Stops the test before the loop below could read past a shorter palette. Sixteen entries
        // are expected for RLE8 as well as RLE4.
        ASSERT_EQ(P.size(), 16u);
        for (int i = 0; i < 16; ++i) EXPECT_EQ(RgbOf(P[static_cast<size_t>(i)]), RleColour(i));
    }
}

TEST(BmpRle, EveryShorterStreamIsRefusedOrGivesTheSamePicture) {
    // A stream cut anywhere is refused as truncated, unless the picture was already full
    // at the cut; nothing in between is guessed.
    for (const TRleCase& C : RleCases()) {
        // Cases that are refused at full length have no picture to compare a shorter stream with.
        if (!C.Picture) continue;
        // n runs from an empty stream to one byte short of the whole, so the cut also falls inside
        // codes, between a count and its value.
        for (size_t n = 0; n < C.Stream.size(); ++n) {
            SCOPED_TRACE(std::string(C.Name) + ", first " + std::to_string(n) + " bytes");
            TRleCase Cut = C;
            Cut.Stream.resize(n);
            TMemoryStream S = StreamOf(RleFile(Cut));
            TBitmap B;
            // Both endings are accepted here. What fails the test is a load that succeeds with
            // another picture, or a refusal with a different message.
            try {
                B.LoadFromStream(&S);
                EXPECT_EQ(IndexPicture(B), C.Picture);
            } catch (const EInvalidGraphic& E) {
                EXPECT_NE(std::string(E.what()).find("truncated RLE data"), std::string::npos)
                    << E.what();
            }
        }
    }
}

TEST(BmpRle, StreamPositionFollowsTheEndOfBitmapMark) {
    // Two files back to back in one stream: the second loads from where the first ended.
    const std::vector<TRleCase> Cases = RleCases();
    // The two indices rely on the order of the shared table: both entries need a picture, and the
    // second has to be RLE4 so that the files differ in kind.
    const TRleCase& First = Cases[0];
    const TRleCase& Second = Cases[10]; // RLE4
    std::vector<uint8_t> Both = RleFile(First);
    const std::vector<uint8_t> Next = RleFile(Second);
    // Taken before the second file is appended, since this is where the first load has to stop.
    const auto FirstSize = static_cast<int64_t>(Both.size());
    Both.insert(Both.end(), Next.begin(), Next.end());
    TMemoryStream S = StreamOf(Both);
    TBitmap A, B;
    A.LoadFromStream(&S);
    // A reader that ran on past the end mark would start the second load in the middle of a file.
    EXPECT_EQ(S.Position(), FirstSize);
    B.LoadFromStream(&S);
    EXPECT_EQ(IndexPicture(A), First.Picture);
    EXPECT_EQ(IndexPicture(B), Second.Picture);
    EXPECT_EQ(S.Position(), S.Size());
}

TEST(BmpRle, HeadersThatCannotCarryTheStreamAreRefused) {
    const std::vector<uint32_t> Table(16, 0x123456);
    // Two pixels of index 1, end of line, two more, end of bitmap: a complete 2 x 2 picture in
    // RLE8, so the refusals come from the headers.
    const std::vector<uint8_t> Stream = {2, 1, 0, 0, 2, 1, 0, 1};
    struct TCase {
        const char* Name;
        std::vector<uint8_t> File;
        const char* Message;
    };
    std::vector<TCase> Cases = {
        {"RLE8 at 4 bits", Header(40, 2, 2, 4, 1, Table, Stream), "RLE8 needs 8 bits"},
        {"RLE4 at 8 bits", Header(40, 2, 2, 8, 2, Table, Stream), "RLE4 needs 4 bits"},
        {"RLE8 at 24 bits", Header(40, 2, 2, 24, 1, {}, Stream), "RLE8 needs 8 bits"},
        {"top-down RLE8", Header(40, 2, -2, 8, 1, Table, Stream), "top-down"},
        {"file size smaller than the stream", Header(40, 2, 2, 8, 1, Table, Stream), "file size"},
        {"OS/2 Huffman", Header(64, 8, 1, 1, 3, {0, 0xFFFFFF}, {0, 0, 0, 0}), "Huffman"},
        {"OS/2 RLE24", Header(64, 2, 2, 24, 4, {}, Stream), "RLE24"},
        {"2 bits in the core header", {}, "bit depth"},
        {"5 colours of 2 bits", Header(40, 1, 1, 2, 0, {0, 0, 0, 0, 0}, {0, 0, 0, 0}),
         "colours used"},
        {"2 bits with bit fields", Header(40, 1, 1, 2, 3, {}, {0, 0, 0, 0}), "16 or 32"},
    };
    // The file has 14 + 40 + 64 + 8 = 126 bytes. Byte 2 is the lowest of the size field, and since
    // the total is below 256, setting it to 124 alone makes the field two bytes short.
    Cases[4].File[2] = static_cast<uint8_t>(Cases[4].File.size() - 2);
    // A 12-byte header: 16-bit width, height, planes and depth.
    Cases[7].File = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 38, 0, 0, 0, 12, 0, 0, 0, 1, 0,
                     1,   0,   1, 0, 2, 0, 0, 0, 0, 0, 0,  0, 0, 0, 0,  0, 0, 0, 0};
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        TBitmap B;
        MakeWitness(B);
        TMemoryStream S = StreamOf(C.File);
        try {
            B.LoadFromStream(&S);
            ADD_FAILURE() << "accepted";
        } catch (const EInvalidGraphic& E) {
            EXPECT_NE(std::string(E.what()).find(C.Message), std::string::npos) << E.what();
        }
        EXPECT_EQ(B.PixelFormat(), pf24bit);
        EXPECT_EQ(B.Canvas()->Pixels(2, 0), RGB(7, 8, 9));
    }
}

TEST(BmpRle, Os2HeadersAndTwoBitPalettes) {
    // 5 x 2 at 2 bits (rows of 2 bytes and 2 of padding): indices 0 1 2 3 0 / 3 2 1 0 3.
    const std::vector<uint32_t> Four = {0xFF0000, 0x00FF00, 0x0000FF, 0x804020};
    struct TCase {
        const char* Name;
        std::vector<uint8_t> File;
        TPixelFormat Format;
        const char* Picture; // indices, rows from the top
    };
    // Bottom row 3 2 1 0 3 = 11 10 01 00 | 11 000000; top row 0 1 2 3 0 = 00 01 10 11 | 00.
    const std::vector<uint8_t> Rows = {0xE4, 0xC0, 0, 0, 0x1B, 0x00, 0, 0};
    // Puts the second stored row first. A row takes 4 bytes with its padding, so the same picture
    // is now stored from the top.
    std::vector<uint8_t> TopDownRows(Rows.begin() + 4, Rows.end());
    TopDownRows.insert(TopDownRows.end(), Rows.begin(), Rows.begin() + 4);
    const std::vector<uint8_t> Eight = {3, 2, 1, 0, 0, 1, 2, 3}; // 4 x 2, no padding
    // Two-bit files load as pf4bit with their indices unchanged. In the RLE8 case, 4 2 fills the
    // bottom row with index 2, 0 0 ends it, 2 0 and 2 3 give 0 0 3 3 above, and 0 1 ends the
    // bitmap.
    const std::vector<TCase> Cases = {
        {"2 bits", Header(40, 5, 2, 2, 0, Four, Rows), pf4bit, "01230/32103"},
        {"2 bits top-down", Header(40, 5, -2, 2, 0, Four, TopDownRows), pf4bit, "01230/32103"},
        {"2 bits, OS/2 2.x", Header(64, 5, 2, 2, 0, Four, Rows), pf4bit, "01230/32103"},
        {"8 bits, OS/2 2.x", Header(64, 4, 2, 8, 0, Four, Eight), pf8bit, "0123/3210"},
        {"8 bits, 16-byte OS/2 2.x", Header(16, 4, 2, 8, 0, Four, Eight), pf8bit, "0123/3210"},
        {"RLE8, OS/2 2.x", Header(64, 4, 2, 8, 1, Four, {4, 2, 0, 0, 2, 0, 2, 3, 0, 1}), pf8bit,
         "0033/2222"},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        TBitmap B;
        std::vector<uint8_t> File = C.File;
        // The case is recognised by its name, so renaming it would leave it with a table of four
        // entries where the reader expects 256.
        if (std::string(C.Name).find("16-byte") != std::string::npos) {
            // A 16-byte header has no colour count: the table has all 256 entries.
            std::vector<uint32_t> Full = Four;
            Full.resize(256, 0);
            File = Header(16, 4, 2, 8, 0, Full, Eight);
        }
        TMemoryStream S = StreamOf(File);
        B.LoadFromStream(&S);
        EXPECT_EQ(B.PixelFormat(), C.Format);
        EXPECT_EQ(IndexPicture(B), C.Picture);
        // Index 0 stands at the top left in each expected picture, and its colour is red. Entry 3
        // is 0x804020, whose three different bytes would reveal swapped channels.
        EXPECT_EQ(B.Canvas()->Pixels(0, 0), RGB(255, 0, 0));
        EXPECT_EQ(B.Colors()[3].peBlue, 0x20);
        EXPECT_EQ(S.Position(), S.Size());
    }
}
