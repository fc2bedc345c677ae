// BMP file images: writing every pixel format, reading them and the common variants back.
//
// Written layout: a 14-byte file header and a 40-byte info header, bottom-up rows.
//   pf1bit, pf4bit, pf8bit  BI_RGB with a full colour table (2, 16, 256 entries; entries
//                           past the bitmap's own table are black)
//   pf15bit                 BI_RGB, 16 bits (5-5-5, the format's default)
//   pf16bit                 BI_BITFIELDS, 16 bits, masks F800 07E0 001F
//   pf24bit, pfDevice       BI_RGB, 24 bits
//   pf32bit                 BI_RGB, 32 bits: the fourth byte is stored as it is. Readers
//                           that take BI_RGB 32 as opaque show the colours; those that look
//                           at the fourth byte treat an all-zero one as opaque.
//
// Read: the Windows headers (40, 52, 56, 108, 124 bytes) and both OS/2 ones (12 bytes;
// 16 or 64 for OS/2 2.x, whose compressions 3 and 4 are Huffman and RLE24, not bit fields
// and JPEG), 1/2/4/8/16/24/32 bits, RLE8 and RLE4 (see BmpRle.cpp). 2-bit pixels become
// pf4bit, since the surface has no 2-bit format.
#include <algorithm>
#include <bit>
#include <cstring>
#include <string>

#include "Graphics.h"
#include "internal/BmpRle.h"
#include "internal/Checked.h"
#include "internal/PixelCodec.h"

namespace effects {

using namespace pixelcodec;

namespace {

// Saving builds the whole header in memory and then writes the rows one by one. Loading checks
// headers, masks and colour table against the bytes available before any pixels are reserved, and
// picks the memory format from depth and masks. It decodes into a temporary bitmap and swaps the
// contents into the target last, so a refused file leaves the target as it was. File offsets count
// from the stream position at entry, and both directions leave the stream just past the image
// data.
constexpr uint32_t BiRgb = 0, BiRle8 = 1, BiRle4 = 2, BiBitfields = 3, BiJpeg = 4, BiPng = 5,
                   BiAlphaBitfields = 6;

[[noreturn]] void Refuse(const std::string& Why) {
    throw EInvalidGraphic("Invalid bitmap file: " + Why);
}

// Stores the low 16 bits of V, low byte first, without a bounds check; B must already hold At + 2
// bytes.
void Put16(std::vector<uint8_t>& B, size_t At, uint32_t V) {
    B[At] = static_cast<uint8_t>(V);
    B[At + 1] = static_cast<uint8_t>(V >> 8);
}
void Put32(std::vector<uint8_t>& B, size_t At, uint32_t V) {
    for (int i = 0; i < 4; ++i) B[At + static_cast<size_t>(i)] = static_cast<uint8_t>(V >> (8 * i));
}

// Bounds-checked little-endian reads from the bytes of the file image.
class TReader {
public:
    TReader(const uint8_t* Data, int64_t Size) : FData(Data), FSize(Size) {}
    int64_t Size() const { return FSize; }
    // End is the offset just past the last byte wanted, so End == FSize passes. It is 64-bit, so
    // sums with 32-bit fields from the file cannot wrap before the test.
    void Need(int64_t End, const char* What) const {
        if (End > FSize) Refuse(std::string("truncated ") + What);
    }
    uint32_t U16(int64_t At) const {
        Need(At + 2, "header");
        return uint32_t(FData[At]) | (uint32_t(FData[At + 1]) << 8);
    }
    uint32_t U32(int64_t At) const {
        Need(At + 4, "header");
        return uint32_t(FData[At]) | (uint32_t(FData[At + 1]) << 8) |
               (uint32_t(FData[At + 2]) << 16) | (uint32_t(FData[At + 3]) << 24);
    }
    int32_t I32(int64_t At) const { return static_cast<int32_t>(U32(At)); }
    // Checks nothing: the caller must have covered the range first, with Need or with the row
    // arithmetic in LoadFromStream.
    const uint8_t* At(int64_t Offset) const { return FData + Offset; }

private:
    const uint8_t* FData;
    int64_t FSize;
};

// One channel of a bit-field pixel. Mask 0x07E0 gives Shift 5 and Bits 6. Get relies on the set
// bits forming one run, which Contiguous tests.
struct TMask {
    uint32_t Mask = 0;
    int Shift = 0;
    int Bits = 0;
    explicit TMask(uint32_t M = 0) : Mask(M) {
        if (M) {
            Shift = std::countr_zero(M);
            Bits = std::popcount(M);
        }
    }
    // Adding 1 to a run of ones clears all of it, so 0x3F & 0x40 is 0, while a gap leaves a bit:
    // 101 & 110 in binary is 100. A full 32-bit mask wraps to 0 and passes too.
    bool Contiguous() const { return Mask == 0 || ((Mask >> Shift) & ((Mask >> Shift) + 1)) == 0; }
    // The channel scaled to 8 bits.
    uint8_t Get(uint32_t Px) const {
        // An absent channel reads as 0. Without this exit Bits would be 0, and the division by Max
        // below would divide by zero.
        if (!Mask) return 0;
        const uint64_t V = (Px & Mask) >> Shift;
        // Wide channels keep their top eight bits: a 10-bit 1023 becomes 1023 >> 2 = 255.
        if (Bits >= 8) return static_cast<uint8_t>(V >> (Bits - 8));
        const uint64_t Max = (uint64_t(1) << Bits) - 1;
        // Adding Max / 2 rounds to nearest. With 5 bits, 16 gives (4080 + 15) / 31 = 132, and the
        // largest value, 31, gives exactly 255.
        return static_cast<uint8_t>((V * 255 + Max / 2) / Max);
    }
};

} // namespace

void TBitmap::SaveToStream(TMemoryStream* Stream) const {
    if (!Stream) throw EInvalidGraphicOperation("No stream to save the bitmap to");
    if (Empty()) throw EInvalidGraphicOperation("Cannot save an empty bitmap");
    const TPixelFormat F = FPixelFormat == pfDevice ? pf24bit : FPixelFormat;
    const int Bits = BitsPerPixel(F);
    const size_t Row = static_cast<size_t>(RowBytes(FWidth, F));
    const bool Indexed = IsIndexed(F);
    const size_t Colours = Indexed ? size_t(1) << Bits : 0;
    const size_t Masks = F == pf16bit ? 12 : 0;
    // For pf8bit this is 14 + 40 + 1024 = 1078, for pf16bit 14 + 40 + 12 = 66. H has this size, so
    // header, masks and table go out in one write.
    const size_t Offset = 14 + 40 + Masks + 4 * Colours;
    const uint64_t Total = Offset + uint64_t(Row) * static_cast<uint64_t>(FHeight);
    // The header's size fields hold 32 bits, so a larger total could not be recorded.
    if (Total > UINT32_MAX) throw EInvalidGraphicOperation("Bitmap too large for a BMP file");

    std::vector<uint8_t> H(Offset, 0);
    H[0] = 'B';
    H[1] = 'M';
    Put32(H, 2, static_cast<uint32_t>(Total));
    Put32(H, 10, static_cast<uint32_t>(Offset));
    Put32(H, 14, 40);
    Put32(H, 18, static_cast<uint32_t>(FWidth));
    Put32(H, 22, static_cast<uint32_t>(FHeight)); // positive: bottom-up rows
    Put16(H, 26, 1);
    Put16(H, 28, static_cast<uint32_t>(Bits));
    Put32(H, 30, F == pf16bit ? BiBitfields : BiRgb);
    Put32(H, 34, static_cast<uint32_t>(Total - Offset));
    Put32(H, 38, 2835); // 72 dots per inch
    Put32(H, 42, 2835);
    Put32(H, 46, static_cast<uint32_t>(Colours));
    if (F == pf16bit) {
        Put32(H, 54, 0xF800);
        Put32(H, 58, 0x07E0);
        Put32(H, 62, 0x001F);
    }
    if (Indexed) {
        const std::vector<TPaletteEntry> P = Colors();
        // The loop stops at the shorter of the two tables. The fourth byte of an entry, and any
        // entries left over, keep the zeros H was created with.
        for (size_t i = 0; i < Colours && i < P.size(); ++i) {
            uint8_t* E = &H[54 + 4 * i];
            E[0] = P[i].peBlue;
            E[1] = P[i].peGreen;
            E[2] = P[i].peRed;
        }
    }
    // Taken before the first write, because the final position is set from it as an absolute
    // value.
    const int64_t Start = Stream->Position();
    Stream->Write(H.data(), static_cast<int64_t>(H.size()));
    // Only the pixels' own bits are written; padding and unused bits are zero.
    const size_t Used = (static_cast<size_t>(FWidth) * static_cast<size_t>(Bits) + 7) / 8;
    // Unused low bits in the last byte of a row. Ten 1-bit pixels take 2 bytes and leave 6 spare
    // bits, so that byte is masked with 0xC0.
    const int Spare =
        static_cast<int>(Used * 8 - static_cast<size_t>(FWidth) * static_cast<size_t>(Bits));
    // Bytes from Used onwards are never written after this, so the row padding stays zero for
    // every row.
    std::vector<uint8_t> Line(Row, 0);
    for (int32_t y = FHeight - 1; y >= 0; --y) {
        // The row is masked in this copy, which leaves the bitmap's own bytes untouched.
        std::memcpy(Line.data(), ScanLine(y), Used);
        if (Spare) Line[Used - 1] &= static_cast<uint8_t>(0xFFu << Spare);
        Stream->Write(Line.data(), static_cast<int64_t>(Row));
    }
    Stream->Position(Start + static_cast<int64_t>(Total));
}

void TBitmap::LoadFromStream(TMemoryStream* Stream) {
    if (!Stream) throw EInvalidGraphic("No stream to load the bitmap from");
    const int64_t Start = Stream->Position();
    const int64_t Avail = std::max<int64_t>(Stream->Size() - Start, 0);
    const auto* Base = static_cast<const uint8_t*>(Stream->Memory());
    const TReader R(Avail ? Base + Start : nullptr, Avail);

    if (Avail < 14) Refuse("truncated file header");
    if (Base[Start] != 'B' || Base[Start + 1] != 'M') Refuse("no BM signature");
    const uint32_t FileSize = R.U32(2);
    const uint32_t OffBits = R.U32(10);
    const uint32_t HeaderSize = R.U32(14);
    const bool Os2 = HeaderSize == 16 || HeaderSize == 64; // OS/2 2.x
    if (HeaderSize != 12 && HeaderSize != 40 && HeaderSize != 52 && HeaderSize != 56 &&
        HeaderSize != 108 && HeaderSize != 124 && !Os2)
        Refuse("unsupported info header size " + std::to_string(HeaderSize));
    R.Need(14 + int64_t(HeaderSize), "info header");

    int64_t Width, Height;
    uint32_t Planes, Bpp, Compression = BiRgb, ColoursUsed = 0;
    int64_t EntrySize = 4;
    if (HeaderSize == 12) {
        Width = R.U16(18);
        Height = R.U16(20);
        Planes = R.U16(22);
        Bpp = R.U16(24);
        EntrySize = 3;
        if (Bpp != 1 && Bpp != 4 && Bpp != 8 && Bpp != 24)
            Refuse("unsupported bit depth " + std::to_string(Bpp));
    } else {
        Width = R.I32(18);
        Height = R.I32(22);
        Planes = R.U16(26);
        Bpp = R.U16(28);
        if (HeaderSize > 16) { // a 16-byte OS/2 2.x header stops after the depth
            Compression = R.U32(30);
            ColoursUsed = R.U32(46);
        }
    }
    if (Planes != 1) Refuse("planes must be 1, not " + std::to_string(Planes));
    if (Width <= 0) Refuse("width " + std::to_string(Width) + " is not positive");
    if (Height == 0 || Height == INT32_MIN)
        Refuse("height " + std::to_string(Height) + " is invalid");
    const bool TopDown = Height < 0;
    if (TopDown) Height = -Height;

    if (Os2 && (Compression == 3 || Compression == 4))
        Refuse(std::string(Compression == 3 ? "Huffman" : "RLE24") +
               "-compressed OS/2 bitmaps are not supported");
    switch (Compression) {
    case BiRgb:
        if (Bpp != 1 && Bpp != 2 && Bpp != 4 && Bpp != 8 && Bpp != 16 && Bpp != 24 && Bpp != 32)
            Refuse("unsupported bit depth " + std::to_string(Bpp));
        break;
    case BiBitfields:
    case BiAlphaBitfields:
        if (Bpp != 16 && Bpp != 32)
            Refuse("bit-field masks need 16 or 32 bits per pixel, not " + std::to_string(Bpp));
        break;
    case BiRle8:
    case BiRle4:
        if (Bpp != (Compression == BiRle8 ? 8u : 4u))
            Refuse(std::string(Compression == BiRle8 ? "RLE8 needs 8" : "RLE4 needs 4") +
                   " bits per pixel, not " + std::to_string(Bpp));
        // The format defines compressed bitmaps as bottom-up only.
        if (TopDown) Refuse("RLE-compressed rows cannot be top-down");
        break;
    case BiJpeg:
    case BiPng:
        Refuse("JPEG- or PNG-compressed bitmaps are not supported");
    default:
        Refuse("unknown compression " + std::to_string(Compression));
    }

    // Channel masks: inside the header from 52 bytes on, else right after it.
    int64_t TableStart = 14 + int64_t(HeaderSize);
    TMask Mr, Mg, Mb, Ma;
    const bool Fields = Compression == BiBitfields || Compression == BiAlphaBitfields;
    const bool Rle = Compression == BiRle8 || Compression == BiRle4;
    if (Fields) {
        int64_t At = 14 + 40;
        const bool WithAlpha = Compression == BiAlphaBitfields || HeaderSize >= 56;
        if (HeaderSize == 40) TableStart += WithAlpha ? 16 : 12;
        R.Need(At + (WithAlpha ? 16 : 12), "bit-field masks");
        Mr = TMask(R.U32(At));
        Mg = TMask(R.U32(At + 4));
        Mb = TMask(R.U32(At + 8));
        if (WithAlpha) Ma = TMask(R.U32(At + 12));
        const uint32_t Depth = Bpp == 16 ? 0xFFFFu : 0xFFFFFFFFu;
        if (!Mr.Mask || !Mg.Mask || !Mb.Mask) Refuse("a colour bit-field mask is zero");
        for (const TMask* M : {&Mr, &Mg, &Mb, &Ma}) {
            if (M->Mask & ~Depth) Refuse("a bit-field mask is wider than the bit depth");
            if (!M->Contiguous()) Refuse("a bit-field mask is not contiguous");
        }
        if ((Mr.Mask & Mg.Mask) || (Mr.Mask & Mb.Mask) || (Mg.Mask & Mb.Mask) ||
            ((Mr.Mask | Mg.Mask | Mb.Mask) & Ma.Mask))
            Refuse("bit-field masks overlap");
    }

    // Colour table.
    int64_t Colours = 0;
    if (Bpp <= 8) {
        const int64_t Max = int64_t(1) << Bpp;
        if (ColoursUsed > Max)
            Refuse(std::to_string(ColoursUsed) + " colours used exceed the " + std::to_string(Max) +
                   " of " + std::to_string(Bpp) + " bits");
        Colours = ColoursUsed ? ColoursUsed : Max;
    }
    // The pixels start at the offset, also where it cuts the colour table short (as other
    // readers take it, and as OS/2 1.x files, which cannot say how many colours they use,
    // mark a shorter table): the table holds the entries before it, and indexes past them
    // read as black. Only an offset inside the fixed headers is refused.
    if (OffBits < TableStart) Refuse("pixel data offset lies inside the headers");
    Colours = std::min<int64_t>(Colours, (int64_t(OffBits) - TableStart) / EntrySize);
    const int64_t TableEnd = TableStart + Colours * EntrySize;
    R.Need(TableEnd, "colour table");
    if (OffBits > Avail) Refuse("pixel data offset lies past the end of the file");

    // Pixel data, in checked 64-bit arithmetic (an RLE stream's end shows when decoding).
    const int64_t FileRow = Checked::RowBytes(Width, static_cast<int32_t>(Bpp));
    if (!Rle && !Checked::ProductFits(FileRow, Height, Avail - OffBits))
        Refuse("truncated pixel data");
    int64_t DataEnd = int64_t(OffBits) + FileRow * Height;
    if (!Rle && FileSize != 0 && FileSize < DataEnd)
        Refuse("file size field is smaller than its pixel data");

    TPixelFormat F;
    enum { Copy, Generic, TwoBits } How = Copy;
    switch (Bpp) {
    case 1:
        F = pf1bit;
        break;
    case 2:
        F = pf4bit;
        How = TwoBits;
        break;
    case 4:
        F = pf4bit;
        break;
    case 8:
        F = pf8bit;
        break;
    case 16:
        if (!Fields || (Mr.Mask == 0x7C00 && Mg.Mask == 0x03E0 && Mb.Mask == 0x001F && !Ma.Mask)) {
            F = pf15bit;
        } else if (Mr.Mask == 0xF800 && Mg.Mask == 0x07E0 && Mb.Mask == 0x001F && !Ma.Mask) {
            F = pf16bit;
        } else {
            F = Ma.Mask ? pf32bit : pf24bit;
            How = Generic;
        }
        break;
    case 24:
        F = pf24bit;
        break;
    default:
        F = pf32bit;
        if (Fields && !(Mr.Mask == 0xFF0000 && Mg.Mask == 0xFF00 && Mb.Mask == 0xFF &&
                        (Ma.Mask == 0xFF000000 || Ma.Mask == 0)))
            How = Generic;
    }
    const int64_t MemRow = RowBytes(Width, F);
    if (MemRow < 0 || !Checked::ProductFits(MemRow, Height, MaxPixelBytes))
        Refuse("its size " + std::to_string(Width) + " x " + std::to_string(Height) +
               " is too large");

    std::vector<TPaletteEntry> Table(static_cast<size_t>(Colours));
    for (int64_t i = 0; i < Colours; ++i) {
        const uint8_t* E = R.At(TableStart + i * EntrySize);
        Table[static_cast<size_t>(i)] = TPaletteEntry{E[2], E[1], E[0], 0};
    }

    TBitmap Tmp;
    Tmp.PixelFormat(F);
    const auto W = static_cast<int32_t>(Width);
    const auto Hgt = static_cast<int32_t>(Height);
    const size_t Used = static_cast<size_t>((Width * Bpp + 7) / 8);
    if (Rle) {
        TBitmapAccess::Rebuild(Tmp, W, Hgt, F, [&](int32_t, uint8_t* Row) {
            std::memset(Row, 0, static_cast<size_t>(MemRow));
        });
        DataEnd =
            OffBits + bmprle::Decode(R.At(OffBits), Avail - OffBits, Compression == BiRle4, Tmp);
        if (FileSize != 0 && FileSize < DataEnd)
            Refuse("file size field is smaller than its pixel data");
        TBitmapAccess::SetPaletteEntries(Tmp, Table);
        TBitmapAccess::SwapContents(*this, Tmp);
        Stream->Position(Start + DataEnd);
        return;
    }
    TBitmapAccess::Rebuild(Tmp, W, Hgt, F, [&](int32_t y, uint8_t* Row) {
        const int64_t FileY = TopDown ? y : Height - 1 - y;
        const uint8_t* S = R.At(int64_t(OffBits) + FileY * FileRow);
        std::memset(Row, 0, static_cast<size_t>(MemRow));
        if (How == TwoBits) {
            for (int32_t x = 0; x < W; ++x)
                Row[x >> 1] |=
                    static_cast<uint8_t>(((S[x >> 2] >> (6 - 2 * (x & 3))) & 3) << (x & 1 ? 0 : 4));
            return;
        }
        if (How == Copy) {
            std::memcpy(Row, S, Used);
            // Without an alpha mask the fourth byte of a 32-bit pixel means nothing.
            if (Fields && Bpp == 32 && !Ma.Mask)
                for (int32_t x = 0; x < W; ++x) Row[4 * x + 3] = 0;
            return;
        }
        for (int32_t x = 0; x < W; ++x) {
            const uint32_t Px = Bpp == 16 ? uint32_t(S[2 * x]) | (uint32_t(S[2 * x + 1]) << 8)
                                          : uint32_t(S[4 * x]) | (uint32_t(S[4 * x + 1]) << 8) |
                                                (uint32_t(S[4 * x + 2]) << 16) |
                                                (uint32_t(S[4 * x + 3]) << 24);
            PutRaw(F, Row, x,
                   EncodePixel(F, Mb.Get(Px), Mg.Get(Px), Mr.Get(Px), Ma.Get(Px), nullptr));
        }
    });
    if (IsIndexed(F)) TBitmapAccess::SetPaletteEntries(Tmp, Table);
    TBitmapAccess::SwapContents(*this, Tmp);
    Stream->Position(Start + DataEnd);
}

} // namespace effects
