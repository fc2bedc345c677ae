// BMP through the bitmap's own reader and writer; only the size check before decoding is ours.
#include <cstring>

#include "CommandLine.h"
#include "ImageFile.h"
#include "image/MemoryStream.h"

using namespace effects;

namespace {

// Builds an unsigned value from little-endian bytes, so 10 02 gives 0x0210 = 528. Signed matters
// for four-byte fields alone: FF FF FF FF becomes -1 with it and 4294967295 without. There is no
// bounds check here; the caller must have made sure that Pos + Bytes lies within Data.
int64_t ReadLE(const std::vector<uint8_t>& Data, size_t Pos, size_t Bytes, bool Signed) {
    uint64_t V = 0;
    for (size_t i = 0; i < Bytes; ++i) V |= uint64_t(Data[Pos + i]) << (8 * i);
    if (Signed && Bytes == 4) return static_cast<int32_t>(static_cast<uint32_t>(V));
    return static_cast<int64_t>(V);
}

const char* FormatDescription(TPixelFormat Format) {
    switch (Format) {
    case pf1bit:
        return "1-bit palette";
    case pf4bit:
        return "4-bit palette";
    case pf8bit:
        return "8-bit palette";
    case pf15bit:
        return "15-bit RGB";
    case pf16bit:
        return "16-bit RGB";
    case pf24bit:
        return "24-bit RGB";
    case pf32bit:
        return "32-bit RGBA";
    default:
        return "device";
    }
}

} // namespace

void DecodeBmp(const std::vector<uint8_t>& Data, const std::string& Path, int64_t MaxPixels,
               TImage& Image) {
    // File header (14 bytes), then the info header, whose first field is its own size.
    if (Data.size() < 26) throw TFailure("cannot decode BMP '" + Path + "': the file is truncated");
    // Every field read here ends at byte 26 at the latest (22 + 4), which is the minimum size
    // required above.
    const int64_t InfoSize = ReadLE(Data, 14, 4, false);
    int64_t Width, Height;
    // The 12-byte info header stores its sizes as unsigned 16-bit fields; the longer headers use
    // signed 32-bit ones.
    if (InfoSize == 12) {
        Width = ReadLE(Data, 18, 2, false);
        Height = ReadLE(Data, 20, 2, false);
    } else {
        Width = ReadLE(Data, 18, 4, true);
        Height = ReadLE(Data, 22, 4, true);
    }
    // A negative height marks rows stored top-down, so -480 counts as 480 rows. The negation is
    // done in 64 bits, where even the smallest 32-bit value has a positive counterpart. Checking
    // now refuses an oversized picture before the bitmap is loaded.
    CheckPixelLimit(Width, Height < 0 ? -Height : Height, MaxPixels, Path);

    TMemoryStream Stream;
    Stream.Write(Data.data(), static_cast<int64_t>(Data.size()));
    // Writing left the position at the end, and the bitmap loads from the current position.
    Stream.Position(0);
    auto Bitmap = std::make_unique<TBitmap>();
    try {
        Bitmap->LoadFromStream(&Stream);
    } catch (const Exception& E) {
        throw TFailure("cannot decode BMP '" + Path + "': " + E.Message());
    }
    // Must be read before the conversion below, after which the source format is lost; both the
    // alpha test and the description need it.
    const TPixelFormat Original = Bitmap->PixelFormat();
    Bitmap->PixelFormat(pf32bit);
    // A 32-bit BMP whose fourth bytes are all zero is an opaque picture that never set them.
    bool Alpha = false;
    if (Original == pf32bit)
        for (int32_t y = 0; y < Bitmap->Height() && !Alpha; ++y) {
            const uint8_t* Row = Bitmap->ScanLine(y);
            for (int32_t x = 0; x < Bitmap->Width(); ++x)
                if (Row[4 * x + 3] != 0) {
                    Alpha = true;
                    break;
                }
        }
    // Covers formats without alpha as well as 32-bit files whose fourth bytes are all 0, which
    // would otherwise come out fully transparent.
    if (!Alpha) MakeOpaque(*Bitmap);

    Image.Bitmap = std::move(Bitmap);
    Image.Format = TFileFormat::Bmp;
    Image.HasAlpha = Alpha;
    Image.Description = FormatDescription(Original);
}

void EncodeBmp(const TBitmap& Bitmap, bool Alpha, std::FILE* Out, const std::string& Path) {
    TMemoryStream Stream;
    try {
        // Without alpha to keep, the fourth byte is dropped by converting a copy, since the
        // caller's bitmap is const. Other formats are saved as they are.
        if (Bitmap.PixelFormat() == pf32bit && !Alpha) {
            TBitmap Opaque;
            Opaque.Assign(&Bitmap);
            Opaque.PixelFormat(pf24bit);
            Opaque.SaveToStream(&Stream);
        } else {
            Bitmap.SaveToStream(&Stream);
        }
    } catch (const Exception& E) {
        throw TFailure("cannot encode BMP '" + Path + "': " + E.Message());
    }
    WriteAll(Out, Stream.Memory(), static_cast<size_t>(Stream.Size()), Path);
}
