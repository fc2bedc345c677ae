// Hostile BMP file images: every header field that sizes an allocation or indexes a table,
// and every truncation, is refused with EInvalidGraphic before any pixel memory is taken,
// and the bitmap being loaded keeps what it had.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "image/Graphics.h"

using namespace effects;

namespace {

// Goes through SaveToStream, so the tests start from a file the library itself wrote and change
// one thing in it. The casts let the colour formulas wrap at 256 for larger sizes.
std::vector<uint8_t> Save(TPixelFormat Format, int32_t Width, int32_t Height) {
    TBitmap B;
    B.PixelFormat(Format);
    B.SetSize(Width, Height);
    for (int32_t y = 0; y < Height; ++y)
        for (int32_t x = 0; x < Width; ++x)
            B.Canvas()->Pixels(x, y, RGB(uint8_t(40 * x), uint8_t(90 * y), uint8_t(x + y)));
    TMemoryStream S;
    B.SaveToStream(&S);
    const auto* P = static_cast<const uint8_t*>(S.Memory());
    // Copies the bytes out while S still owns them; P would dangle once S is destroyed on return.
    return std::vector<uint8_t>(P, P + S.Size());
}

// The bitmap that a refused load must leave as it was.
void MakeWitness(TBitmap& B) {
    // Format and size come first, since the pixels can be set only once they exist. Pixel (1, 0)
    // is left alone and is not checked by ExpectWitness either.
    B.PixelFormat(pf24bit);
    B.SetSize(3, 1);
    B.Canvas()->Pixels(0, 0, RGB(1, 2, 3));
    B.Canvas()->Pixels(2, 0, RGB(7, 8, 9));
}

void ExpectWitness(TBitmap& B) {
    // The three ASSERTs leave this function on a mismatch, so the pixel reads below never run on a
    // bitmap of another size. They leave only this function: the caller goes on, with the failure
    // recorded.
    ASSERT_EQ(B.PixelFormat(), pf24bit);
    ASSERT_EQ(B.Width(), 3);
    ASSERT_EQ(B.Height(), 1);
    EXPECT_EQ(B.Canvas()->Pixels(0, 0), RGB(1, 2, 3));
    EXPECT_EQ(B.Canvas()->Pixels(2, 0), RGB(7, 8, 9));
}

// Loads File into a witness bitmap; returns the error message, or "" when it loaded.
std::string Refusal(const std::vector<uint8_t>& File) {
    TBitmap B;
    // The load goes into a bitmap that already has contents, so a load that changed it before
    // failing would be noticed.
    MakeWitness(B);
    TMemoryStream S;
    // An empty vector may return a null data pointer, so the empty file is made by writing nothing
    // at all.
    if (!File.empty()) S.Write(File.data(), static_cast<int64_t>(File.size()));
    // Writing left the position at the end; the load has to start at the first byte.
    S.Position(0);
    try {
        B.LoadFromStream(&S);
    } catch (const EInvalidGraphic& E) {
        // Only EInvalidGraphic counts as a refusal. An exception of another type passes through
        // Refusal and fails the test that called it.
        ExpectWitness(B);
        return E.Message().empty() ? "(no message)" : E.Message();
    }
    return "";
}

// One header field to overwrite: Bytes bytes from offset At on, taken from the low end of Value.
struct TPatch {
    size_t At;
    int Bytes;
    uint32_t Value;
};

// File is taken by value, so the caller's image stays intact. The bytes go in lowest first, the
// order of a BMP header: 0x1F800 in 4 bytes becomes 00 F8 01 00. An offset past the end throws
// from at() instead of writing outside the vector.
std::vector<uint8_t> Patched(std::vector<uint8_t> File, const std::vector<TPatch>& Patches) {
    for (const TPatch& P : Patches)
        for (int i = 0; i < P.Bytes; ++i)
            File.at(P.At + static_cast<size_t>(i)) = static_cast<uint8_t>(P.Value >> (8 * i));
    return File;
}

// Field offsets of a file image with a 40-byte info header.
constexpr size_t FileSize = 2, OffBits = 10, HeaderSize = 14, Width = 18, Height = 22, Planes = 26,
                 Bits = 28, Compression = 30, ColoursUsed = 46, Masks = 54;

} // namespace

TEST(HardeningBmp, TinyFilesAreRefused) {
    // Each is too short to hold an info header. The entries differ in how far a reader gets:
    // nothing, half the signature, the whole signature, the signature reversed, a file header's
    // length of zeros, and a file header with nothing behind it.
    const std::vector<std::vector<uint8_t>> Files = {
        {},
        {'B'},
        {'B', 'M'},
        {'M', 'B'},
        std::vector<uint8_t>(14, 0),
        {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, // no info header at all
    };
    for (const auto& F : Files) {
        SCOPED_TRACE(F.size());
        EXPECT_NE(Refusal(F), "");
    }
}

TEST(HardeningBmp, EveryPrefixOfAValidFileIsRefused) {
    for (TPixelFormat F : {pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit}) {
        const std::vector<uint8_t> File = Save(F, 3, 2);
        // The whole file must load first; otherwise the refusals below could come from a bad file
        // and not from the cut.
        ASSERT_EQ(Refusal(File), "") << "format " << int(F);
        // Runs from the empty file to the one lacking its last byte; the full length is left out,
        // as it loads.
        for (size_t n = 0; n < File.size(); ++n) {
            SCOPED_TRACE("format " + std::to_string(F) + ", first " + std::to_string(n) + " of " +
                         std::to_string(File.size()) + " bytes");
            EXPECT_NE(Refusal(std::vector<uint8_t>(File.begin(), File.begin() + long(n))), "");
        }
    }
}

TEST(HardeningBmp, HeaderFieldsOutOfRangeAreRefused) {
    struct TCase {
        const char* Name;
        TPixelFormat Format;
        std::vector<TPatch> Patches;
        const char* Message; // a part of the refusal's message
    };
    // Extreme sizes that are still valid numbers must get as far as the pixel data check: height
    // 0x80000001 is -INT_MAX, whose magnitude fits an int32_t, while that of INT_MIN does not. The
    // masks are picked by bit: 0x1F800 covers bits 11 to 16, one past a 16-bit pixel; 0x0FE0
    // covers bits 5 to 11 and runs into red at bit 11; 0x0520 has only bits 5, 8 and 10. File size
    // 54 is the two headers, 14 + 40, with no room for rows.
    const TCase Cases[] = {
        {"header size 0", pf24bit, {{HeaderSize, 4, 0}}, "info header size"},
        {"header size 60", pf24bit, {{HeaderSize, 4, 60}}, "info header size"},
        {"header size 2^32 - 1", pf24bit, {{HeaderSize, 4, 0xFFFFFFFF}}, "info header size"},
        {"width -1", pf24bit, {{Width, 4, 0xFFFFFFFF}}, "width"},
        {"width INT_MIN", pf24bit, {{Width, 4, 0x80000000}}, "width"},
        {"width INT_MAX at 1 bit", pf1bit, {{Width, 4, INT32_MAX}}, "truncated pixel data"},
        {"width INT_MAX at 32 bits", pf32bit, {{Width, 4, INT32_MAX}}, "truncated pixel data"},
        {"height INT_MIN", pf24bit, {{Height, 4, 0x80000000}}, "height"},
        {"height -INT_MAX", pf24bit, {{Height, 4, 0x80000001}}, "truncated pixel data"},
        {"65536 x 65536", pf32bit, {{Width, 4, 65536}, {Height, 4, 65536}}, "truncated pixel data"},
        {"planes 0", pf24bit, {{Planes, 2, 0}}, "planes"},
        {"planes 65535", pf24bit, {{Planes, 2, 0xFFFF}}, "planes"},
        {"5 bits", pf24bit, {{Bits, 2, 5}}, "bit depth"},
        {"3 bits", pf24bit, {{Bits, 2, 3}}, "bit depth"},
        {"48 bits", pf24bit, {{Bits, 2, 48}}, "bit depth"},
        {"64 bits", pf32bit, {{Bits, 2, 64}}, "bit depth"},
        {"65535 bits", pf24bit, {{Bits, 2, 0xFFFF}}, "bit depth"},
        {"3 colours of 1 bit", pf1bit, {{ColoursUsed, 4, 3}}, "colours used"},
        {"17 colours of 4 bits", pf4bit, {{ColoursUsed, 4, 17}}, "colours used"},
        {"257 colours of 8 bits", pf8bit, {{ColoursUsed, 4, 257}}, "colours used"},
        {"2^32 - 1 colours", pf8bit, {{ColoursUsed, 4, 0xFFFFFFFF}}, "colours used"},
        {"RLE8 claimed by 4 bits", pf4bit, {{Compression, 4, 1}}, "RLE8 needs 8 bits"},
        {"RLE4 claimed by 8 bits", pf8bit, {{Compression, 4, 2}}, "RLE4 needs 4 bits"},
        {"RLE8 claimed by 24 bits", pf24bit, {{Compression, 4, 1}}, "RLE8 needs 8 bits"},
        {"top-down RLE8", pf8bit, {{Compression, 4, 1}, {Height, 4, uint32_t(-2)}}, "top-down"},
        {"PNG inside", pf24bit, {{Compression, 4, 5}}, "PNG"},
        {"compression 2^32 - 1", pf24bit, {{Compression, 4, 0xFFFFFFFF}}, "compression"},
        {"alpha bit fields at 24 bits", pf24bit, {{Compression, 4, 6}}, "bit-field"},
        {"zero red mask", pf16bit, {{Masks, 4, 0}}, "zero"},
        {"zero blue mask", pf16bit, {{Masks + 8, 4, 0}}, "zero"},
        {"mask past 16 bits", pf16bit, {{Masks, 4, 0x1F800}}, "wider"},
        {"masks overlap", pf16bit, {{Masks + 4, 4, 0x0FE0}}, "overlap"},
        {"mask with a gap", pf16bit, {{Masks + 4, 4, 0x0520}}, "contiguous"},
        {"offset 0", pf24bit, {{OffBits, 4, 0}}, "offset"},
        {"offset 2^32 - 1", pf24bit, {{OffBits, 4, 0xFFFFFFFF}}, "offset"},
        {"file size smaller than the data", pf24bit, {{FileSize, 4, 54}}, "file size"},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        // Each case patches a fresh 3 x 2 file, so no change carries over to the next one.
        const std::string Message = Refusal(Patched(Save(C.Format, 3, 2), C.Patches));
        // Looking for a part of the message ties the refusal to the intended check. A file that
        // loaded gives an empty string, which contains none of these parts, so it fails here too.
        EXPECT_NE(Message.find(C.Message), std::string::npos) << Message;
    }
}

TEST(HardeningBmp, OffsetAtTheEndOfTheFileLeavesNoPixelData) {
    for (TPixelFormat F : {pf1bit, pf8bit, pf16bit, pf24bit, pf32bit}) {
        SCOPED_TRACE(int(F));
        const std::vector<uint8_t> File = Save(F, 3, 2);
        // An offset equal to the file size does not point past the end, so the refusal has to come
        // from the pixel data check, with zero bytes left to read.
        const std::string Message =
            Refusal(Patched(File, {{OffBits, 4, static_cast<uint32_t>(File.size())}}));
        EXPECT_NE(Message.find("truncated pixel data"), std::string::npos) << Message;
    }
}

TEST(HardeningBmp, TopDownRowsOneByteShortAreRefused) {
    for (TPixelFormat F : {pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit}) {
        SCOPED_TRACE(int(F));
        // Stored as 0xFFFFFFFD, a height of -3 means three rows from the top down. The rows take
        // as many bytes as before, so nothing else in the file needs a change.
        std::vector<uint8_t> File = Patched(Save(F, 5, 3), {{Height, 4, uint32_t(-3)}});
        // Shows that the negative height is accepted by itself, which leaves the missing byte as
        // the only reason for the refusal below.
        ASSERT_EQ(Refusal(File), "");
        File.pop_back();
        EXPECT_NE(Refusal(File).find("truncated pixel data"), std::string::npos);
    }
}

TEST(HardeningBmp, CoreHeaderOnlyKnowsItsOwnDepths) {
    // 12-byte header: width, height, planes and depth in 16-bit fields, no compression.
    for (uint16_t Depth : {uint16_t(0), uint16_t(16), uint16_t(32), uint16_t(2)}) {
        SCOPED_TRACE(Depth);
        // The pixel offset is 26, the 14 bytes of the file header plus these 12. Width, height and
        // planes are all 1, so the depth, written low byte first, is the only field at fault.
        std::vector<uint8_t> File = {'B',
                                     'M',
                                     0,
                                     0,
                                     0,
                                     0,
                                     0,
                                     0,
                                     0,
                                     0,
                                     26,
                                     0,
                                     0,
                                     0,
                                     12,
                                     0,
                                     0,
                                     0,
                                     1,
                                     0,
                                     1,
                                     0,
                                     1,
                                     0,
                                     static_cast<uint8_t>(Depth),
                                     static_cast<uint8_t>(Depth >> 8)};
        // One row of one pixel, padded to 4 bytes, is enough even at 32 bits, so a lack of pixel
        // data cannot be the reason for the refusal.
        File.resize(File.size() + 4, 0);
        EXPECT_NE(Refusal(File).find("bit depth"), std::string::npos);
    }
}

TEST(HardeningBmp, SurfaceRefusesSizesPastItsLimitWithoutAllocating) {
    // Each just past MaxPixelBytes (2^31 bytes of rows with their padding).
    struct TCase {
        TPixelFormat Format;
        int32_t Width, Height;
    };
    // Worked out in bytes: 2^15 x 4 x (2^14 + 1) is 2^31 + 2^17. A 1-bit row of INT32_MAX pixels
    // pads to 2^28 bytes, and nine of them make 2^31 + 2^28. At 8 bits, 2^16 x (2^15 + 1) is 2^31
    // + 2^16. Products like these do not fit 32 bits, so the size has to be computed in a wider
    // type.
    const TCase Cases[] = {
        {pf32bit, 1 << 15, (1 << 14) + 1}, {pf32bit, INT32_MAX, 1},
        {pf24bit, 1 << 20, 1 << 20},       {pf1bit, INT32_MAX, 9},
        {pf8bit, 1 << 16, (1 << 15) + 1},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(std::to_string(C.Width) + " x " + std::to_string(C.Height));
        TBitmap B;
        MakeWitness(B);
        B.PixelFormat(C.Format);
        // A size that works in the format under test, and the one that must still be there after
        // the refusal.
        B.SetSize(3, 1);
        EXPECT_THROW(B.SetSize(C.Width, C.Height), EInvalidGraphicOperation);
        EXPECT_EQ(B.Width(), 3);
        EXPECT_EQ(B.Height(), 1);
        // Negative sizes raise the same exception. INT32_MIN is tried because it has no positive
        // counterpart in 32 bits.
        EXPECT_THROW(B.SetSize(-1, 1), EInvalidGraphicOperation);
        EXPECT_THROW(B.SetSize(1, INT32_MIN), EInvalidGraphicOperation);
    }
    // A conversion that would grow the rows past the limit is refused the same way: 8 MB
    // of 1-bit pixels would need 2^31 + 2^18 bytes in 32 bits.
    TBitmap Wide;
    Wide.PixelFormat(pf1bit);
    // This size is accepted at 1 bit, so only the change of format can push the rows over the
    // limit.
    Wide.SetSize(1 << 16, (1 << 13) + 1);
    EXPECT_THROW(Wide.PixelFormat(pf32bit), EInvalidGraphicOperation);
    // The old format must still be reported: a conversion that fails may not leave the bitmap
    // marked with the new one.
    EXPECT_EQ(Wide.PixelFormat(), pf1bit);
}
