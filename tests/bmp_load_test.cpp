// Reading BMP files from other writers, and refusing malformed ones without harm.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "image/Graphics.h"

using namespace effects;

namespace {

// A BMP file assembled field by field, so that each test can break one of them.
struct TBmpSpec {
    // The value picks the layout that Build writes: 12 gives the short form with 16-bit sizes,
    // anything else the 40-byte fields. A value above 40 is filled up with zeros to that length,
    // so 41 gives a header of really 41 bytes.
    uint32_t HeaderSize = 40;
    int32_t Width = 2;
    int32_t Height = 2;
    uint16_t Planes = 1;
    uint16_t Bits = 24;
    uint32_t Compression = 0;
    uint32_t ColoursUsed = 0;
    std::vector<uint32_t> Masks;   // after a 40-byte header, or inside a larger one
    std::vector<uint32_t> Palette; // 0x00RRGGBB entries
    std::vector<uint8_t> Pixels;   // rows as stored, padding included
    int64_t OffsetDelta = 0;       // added to the correct pixel data offset
    // A negative value means that Build writes the size it has computed; zero or more replaces it
    // in the file header.
    int64_t FileSizeOverride = -1;
    size_t Truncate = 0; // bytes dropped from the end
};

// Appends the low N bytes of V, lowest first, so Put(B, 0x7C00, 2) adds 00 7C. N may be at most 4,
// since a 32-bit value cannot be shifted by 32.
void Put(std::vector<uint8_t>& B, uint32_t V, int N) {
    for (int i = 0; i < N; ++i) B.push_back(static_cast<uint8_t>(V >> (8 * i)));
}

// Info collects the info header, masks and palette first, because the pixel offset in the file
// header depends on their total length. Rgb24 gives 40 bytes of Info, so its offset is 14 + 40 =
// 54 and its size 54 + 16 = 70.
std::vector<uint8_t> Build(const TBmpSpec& S) {
    std::vector<uint8_t> Info;
    // This layout has no room for Compression or ColoursUsed, so those two fields of the
    // specification have no effect here.
    if (S.HeaderSize == 12) {
        Put(Info, 12, 4);
        Put(Info, static_cast<uint32_t>(S.Width), 2);
        Put(Info, static_cast<uint32_t>(S.Height), 2);
        Put(Info, S.Planes, 2);
        Put(Info, S.Bits, 2);
    } else {
        Put(Info, S.HeaderSize, 4);
        Put(Info, static_cast<uint32_t>(S.Width), 4);
        Put(Info, static_cast<uint32_t>(S.Height), 4);
        Put(Info, S.Planes, 2);
        Put(Info, S.Bits, 2);
        Put(Info, S.Compression, 4);
        Put(Info, static_cast<uint32_t>(S.Pixels.size()), 4);
        Put(Info, 2835, 4);
        Put(Info, 2835, 4);
        Put(Info, S.ColoursUsed, 4);
        Put(Info, 0, 4);
        // Either way the masks start at byte 40 of Info. In a larger header they count towards
        // HeaderSize and zeros fill the rest; after a 40-byte header they are extra bytes, which
        // move the pixel offset by 12 or 16.
        if (S.HeaderSize > 40) {
            for (uint32_t M : S.Masks) Put(Info, M, 4);
            while (Info.size() < S.HeaderSize) Info.push_back(0);
        } else {
            for (uint32_t M : S.Masks) Put(Info, M, 4);
        }
    }
    // Lowest byte first turns 0x00RRGGBB into blue, green, red, with a fourth zero byte except
    // after the 12-byte header. The table goes into Info so that the offset and size below count
    // it.
    for (uint32_t C : S.Palette) Put(Info, C, S.HeaderSize == 12 ? 3 : 4);
    const int64_t Offset = 14 + static_cast<int64_t>(Info.size()) + S.OffsetDelta;
    std::vector<uint8_t> F = {'B', 'M'};
    // The size is taken before Truncate is applied, so a shortened file still states its full
    // length and the reader has to notice the missing bytes itself.
    const int64_t Size = 14 + static_cast<int64_t>(Info.size() + S.Pixels.size());
    Put(F, static_cast<uint32_t>(S.FileSizeOverride >= 0 ? S.FileSizeOverride : Size), 4);
    Put(F, 0, 4);
    // The cast keeps the low 32 bits. An OffsetDelta of 0xFFFFFFF0 on an offset of 54 therefore
    // stores 38, which points back into the headers.
    Put(F, static_cast<uint32_t>(Offset), 4);
    F.insert(F.end(), Info.begin(), Info.end());
    F.insert(F.end(), S.Pixels.begin(), S.Pixels.end());
    // The minimum keeps the erase inside the vector: a Truncate beyond the file's length leaves an
    // empty file.
    F.erase(F.end() - static_cast<ptrdiff_t>(std::min(S.Truncate, F.size())), F.end());
    return F;
}

// The stream must be rewound after writing, because loading starts at its current position. What
// the load throws passes through to the calling test.
void Load(TBitmap& B, const std::vector<uint8_t>& File) {
    TMemoryStream S;
    S.Write(File.data(), static_cast<int64_t>(File.size()));
    S.Position(0);
    B.LoadFromStream(&S);
}

// 2 x 2, 24 bits, bottom-up: bottom row red, blue; top row green, white.
TBmpSpec Rgb24() {
    TBmpSpec S;
    // Pixels are stored blue, green, red, so 0, 0, 255 is red. Two pixels take 6 bytes, and 2 of
    // padding bring the row to a multiple of 4.
    S.Pixels = {0, 0,   255, 255, 0,   0,   0, 0,  // bottom: red, blue, padding
                0, 255, 0,   255, 255, 255, 0, 0}; // top: green, white
    return S;
}

// Row 0 of the canvas is the top one, whichever way the file stores its rows. A failed ASSERT
// leaves just this helper, and the test that called it goes on.
void ExpectRgbPicture(TBitmap& B) {
    ASSERT_EQ(B.Width(), 2);
    ASSERT_EQ(B.Height(), 2);
    EXPECT_EQ(B.Canvas()->Pixels(0, 0), RGB(0, 255, 0));
    EXPECT_EQ(B.Canvas()->Pixels(1, 0), clWhite);
    EXPECT_EQ(B.Canvas()->Pixels(0, 1), RGB(255, 0, 0));
    EXPECT_EQ(B.Canvas()->Pixels(1, 1), RGB(0, 0, 255));
}

} // namespace

TEST(BmpLoad, BottomUpAndTopDown) {
    TBitmap B;
    Load(B, Build(Rgb24()));
    EXPECT_EQ(B.PixelFormat(), pf24bit);
    ExpectRgbPicture(B);
    TBmpSpec T = Rgb24();
    // A negative height marks rows stored from the top. The two 8-byte rows are swapped to match,
    // so the picture must come out the same as before.
    T.Height = -2;
    std::swap_ranges(T.Pixels.begin(), T.Pixels.begin() + 8, T.Pixels.begin() + 8);
    TBitmap C;
    Load(C, Build(T));
    ExpectRgbPicture(C);
}

TEST(BmpLoad, CoreHeaderWithThreeByteTable) {
    TBmpSpec S;
    S.HeaderSize = 12;
    S.Bits = 1;
    // At one bit there are two entries, stored here as 00 FF 00 and FF 00 00. A reader that
    // stepped by four bytes would get the second colour wrong and lose the start of the pixels.
    S.Palette = {0x00FF00, 0x0000FF}; // green, blue
    // The highest bit is the leftmost pixel. The bottom row 0x80 sets index 1 at x = 0, and the
    // top row 0x40 sets it at x = 1, so a mix-up of rows or of bit order shows.
    S.Pixels = {0x80, 0, 0, 0, 0x40, 0, 0, 0};
    TBitmap B;
    Load(B, Build(S));
    EXPECT_EQ(B.PixelFormat(), pf1bit);
    EXPECT_EQ(B.Canvas()->Pixels(1, 0), RGB(0, 0, 255));
    EXPECT_EQ(B.Canvas()->Pixels(0, 0), RGB(0, 255, 0));
    EXPECT_EQ(B.Canvas()->Pixels(0, 1), RGB(0, 0, 255));
}

TEST(BmpLoad, SixteenAndThirtyTwoBitVariants) {
    struct Case {
        const char* Name;
        uint16_t Bits;
        uint32_t Compression;
        std::vector<uint32_t> Masks;
        uint32_t HeaderSize;
        uint32_t Red; // the pixel value of pure red
        TPixelFormat Want;
    };
    // Sixteen bits without masks mean 5-5-5. Layouts with no pixel format of their own widen:
    // 4-4-4 becomes 24 bits, or 32 when it has alpha. Pure red must reach 255 from fields of any
    // width here, from 15 in the 4-bit ones to 1023 in the 10-bit one.
    const Case Cases[] = {
        {"rgb16", 16, 0, {}, 40, 0x7C00, pf15bit},
        {"555 fields", 16, 3, {0x7C00, 0x03E0, 0x001F}, 40, 0x7C00, pf15bit},
        {"565 fields", 16, 3, {0xF800, 0x07E0, 0x001F}, 40, 0xF800, pf16bit},
        {"444 fields", 16, 3, {0x0F00, 0x00F0, 0x000F}, 40, 0x0F00, pf24bit},
        {"4444 alpha", 16, 6, {0x0F00, 0x00F0, 0x000F, 0xF000}, 40, 0xFF00, pf32bit},
        {"rgb32", 32, 0, {}, 40, 0x00FF0000, pf32bit},
        {"bgr fields", 32, 3, {0xFF, 0xFF00, 0xFF0000}, 40, 0xFF, pf32bit},
        {"v4 argb", 32, 3, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}, 108, 0x80FF0000, pf32bit},
        {"v5 565", 16, 3, {0xF800, 0x07E0, 0x001F, 0}, 124, 0xF800, pf16bit},
        {"10-bit fields", 32, 3, {0x3FF00000, 0x000FFC00, 0x000003FF}, 40, 0x3FF00000, pf32bit},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        TBmpSpec S;
        S.Width = 1;
        S.Height = 1;
        S.Bits = C.Bits;
        S.Compression = C.Compression;
        S.Masks = C.Masks;
        S.HeaderSize = C.HeaderSize;
        if (C.Bits == 16) {
            // The two low bytes of Red come first, then two of padding: 0x7C00 is stored as 00 7C
            // 00 00.
            S.Pixels = {static_cast<uint8_t>(C.Red), static_cast<uint8_t>(C.Red >> 8), 0, 0};
        } else {
            for (int i = 0; i < 4; ++i) S.Pixels.push_back(static_cast<uint8_t>(C.Red >> (8 * i)));
        }
        TBitmap B;
        Load(B, Build(S));
        EXPECT_EQ(B.PixelFormat(), C.Want);
        EXPECT_EQ(B.Canvas()->Pixels(0, 0), RGB(255, 0, 0));
        if (C.HeaderSize == 108) {
            EXPECT_EQ(B.ScanLine(0)[3], 0x80); // the alpha mask is honoured
        }
        // The alpha field of 0xFF00 is 15 out of 15, which must widen to 0xFF and not stop at
        // 0xF0.
        if (std::string(C.Name) == "4444 alpha") {
            EXPECT_EQ(B.ScanLine(0)[3], 0xFF);
        }
    }
}

TEST(BmpLoad, IndicesPastTheTableReadAsBlack) {
    TBmpSpec S;
    S.Width = 2;
    S.Height = 1;
    S.Bits = 8;
    // The count cuts the table from the 256 entries of 8 bits down to one, so index 200 in the
    // second pixel has no colour.
    S.ColoursUsed = 1;
    S.Palette = {0xFFFFFF};
    S.Pixels = {0, 200, 0, 0};
    TBitmap B;
    Load(B, Build(S));
    EXPECT_EQ(B.Colors().size(), 1u);
    EXPECT_EQ(B.Canvas()->Pixels(0, 0), clWhite);
    EXPECT_EQ(B.Canvas()->Pixels(1, 0), clBlack);
    EXPECT_EQ(B.ScanLine(0)[1], 200); // the byte itself is kept
}

TEST(BmpLoad, MalformedFilesAreRefusedAndChangeNothing) {
    struct Case {
        const char* Name;
        std::vector<uint8_t> File;
        const char* Message;
    };
    // Starts from the valid Rgb24 file and lets the caller alter a fresh copy, so a refusal comes
    // from that alteration alone.
    auto With = [](auto Change) {
        TBmpSpec S = Rgb24();
        Change(S);
        return Build(S);
    };
    // Message is a part of the expected error text, and null accepts any text. Several values sit
    // just past a limit: 17 colours where 4 bits allow 16, or an offset one byte too low. The huge
    // sizes need wide arithmetic: 2147483647 rows of 8 bytes do not fit in 32 bits, and must be
    // found missing, not allocated.
    std::vector<Case> Cases = {
        {"empty", {}, "truncated file header"},
        {"signature", With([](TBmpSpec&) {}), nullptr},
        {"header size", With([](TBmpSpec& S) { S.HeaderSize = 41; }), "info header size"},
        {"zero width", With([](TBmpSpec& S) { S.Width = 0; }), "width"},
        {"negative width", With([](TBmpSpec& S) { S.Width = -2; }), "width"},
        {"zero height", With([](TBmpSpec& S) { S.Height = 0; }), "height"},
        {"INT_MIN height", With([](TBmpSpec& S) { S.Height = INT32_MIN; }), "height"},
        {"planes", With([](TBmpSpec& S) { S.Planes = 2; }), "planes"},
        {"bit depth", With([](TBmpSpec& S) { S.Bits = 12; }), "bit depth"},
        {"zero bit depth", With([](TBmpSpec& S) { S.Bits = 0; }), "bit depth"},
        {"rle8 at 24 bits", With([](TBmpSpec& S) { S.Compression = 1; }), "RLE8 needs 8 bits"},
        {"rle4 at 24 bits", With([](TBmpSpec& S) { S.Compression = 2; }), "RLE4 needs 4 bits"},
        {"jpeg", With([](TBmpSpec& S) { S.Compression = 4; }), "JPEG"},
        {"unknown compression", With([](TBmpSpec& S) { S.Compression = 99; }), "compression"},
        {"fields at 24 bits", With([](TBmpSpec& S) {
             S.Compression = 3, S.Masks = {1, 2, 4};
         }),
         "16 or 32"},
        {"colours used", With([](TBmpSpec& S) { S.Bits = 4, S.ColoursUsed = 17; }), "colours used"},
        {"table truncated",
         With([](TBmpSpec& S) { S.Bits = 8, S.ColoursUsed = 200, S.Pixels.clear(); }), "truncated"},
        {"offset inside headers", With([](TBmpSpec& S) { S.OffsetDelta = -1; }), "offset"},
        {"offset past the end", With([](TBmpSpec& S) { S.OffsetDelta = 1 << 20; }), "offset"},
        {"offset wraps", With([](TBmpSpec& S) { S.OffsetDelta = 0xFFFFFFF0; }), "offset"},
        {"pixels truncated", With([](TBmpSpec& S) { S.Truncate = 1; }), "truncated pixel data"},
        {"huge height", With([](TBmpSpec& S) { S.Height = INT32_MAX; }), "truncated pixel data"},
        {"huge width", With([](TBmpSpec& S) { S.Width = INT32_MAX; }), "truncated pixel data"},
        {"file size field", With([](TBmpSpec& S) { S.FileSizeOverride = 20; }), "file size"},
        {"zero mask", With([](TBmpSpec& S) {
             S.Bits = 32, S.Compression = 3, S.Masks = {0xFF0000, 0, 0xFF};
         }),
         "zero"},
        {"overlapping masks", With([](TBmpSpec& S) {
             // 0x1FF00 reaches up to bit 16, which is also the lowest bit of 0xFF0000.
             S.Bits = 32, S.Compression = 3, S.Masks = {0xFF0000, 0x1FF00, 0xFF};
         }),
         "overlap"},
        {"alpha overlaps", With([](TBmpSpec& S) {
             S.Bits = 32, S.Compression = 6, S.Masks = {0xFF0000, 0xFF00, 0xFF, 0x80};
         }),
         "overlap"},
        {"mask wider than depth", With([](TBmpSpec& S) {
             // 0x7C000 covers bits 14 to 18, so three of them lie outside a 16-bit pixel.
             S.Bits = 16, S.Compression = 3, S.Masks = {0x7C000, 0x03E0, 0x001F};
         }),
         "wider"},
        {"mask with a gap", With([](TBmpSpec& S) {
             // 0xF0F000 has bits 12 to 15 and 20 to 23 set, with a hole between them.
             S.Bits = 32, S.Compression = 3, S.Masks = {0xF0F000, 0xF00, 0xFF};
         }),
         "contiguous"},
        {"masks truncated",
         [] {
             // Compression 3 promises masks after the header, but with neither masks nor pixels
             // the file ends at byte 54.
             TBmpSpec S = Rgb24();
             S.Bits = 32, S.Compression = 3, S.Pixels.clear();
             std::vector<uint8_t> F = Build(S);
             return F;
         }(),
         "truncated"},
    };
    // Build writes a correct signature, so this case is spoilt afterwards. The index ties it to
    // its place in the table: a case inserted before it would shift the damage to another file.
    Cases[1].File[0] = 'X';
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        TBitmap B;
        B.PixelFormat(pf16bit);
        B.SetSize(3, 1);
        B.Canvas()->Pixels(2, 0, RGB(255, 0, 0));
        // The row's address is kept so that the check below also notices storage that was replaced
        // by an equal copy.
        const uint8_t* Row = B.ScanLine(0);
        TMemoryStream S;
        S.Write(C.File.data(), static_cast<int64_t>(C.File.size()));
        S.Position(0);
        try {
            B.LoadFromStream(&S);
            // This records a failure without leaving the loop, so the checks on the old bitmap
            // still run for a file that was wrongly accepted.
            ADD_FAILURE() << "accepted";
        } catch (const EInvalidGraphic& E) {
            if (C.Message) {
                EXPECT_NE(std::string(E.what()).find(C.Message), std::string::npos) << E.what();
            }
        }
        EXPECT_EQ(B.Width(), 3);
        EXPECT_EQ(B.Height(), 1);
        EXPECT_EQ(B.PixelFormat(), pf16bit);
        EXPECT_EQ(B.ScanLine(0), Row);
        EXPECT_EQ(B.Canvas()->Pixels(2, 0), RGB(255, 0, 0));
    }
}

TEST(BmpLoad, NoStreamOrPositionPastTheEnd) {
    TBitmap B;
    EXPECT_THROW(B.LoadFromStream(nullptr), EInvalidGraphic);
    TMemoryStream S;
    S.Write("BM", 2);
    // Position 100 lies beyond the 2 bytes held, so there is nothing to read; the load must report
    // a bad graphic, just as for a null stream.
    S.Position(100);
    EXPECT_THROW(B.LoadFromStream(&S), EInvalidGraphic);
}
