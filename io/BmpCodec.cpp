// BMP through the bitmap's own reader and writer; the size check before decoding and the
// ICC profile a version 5 header embeds are ours.
#include <algorithm>
#include <cstring>

#include "image/MemoryStream.h"
#include "io/internal/Codecs.h"
#include "io/internal/IccProfile.h"
#include "io/internal/Limits.h"
#include "io/internal/RowConvert.h"

namespace effects::io {

namespace {

int64_t ReadLE(std::span<const uint8_t> Data, size_t Pos, size_t Bytes, bool Signed) {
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

void DecodeBmp(TDecodeJob& Job) {
    TInput& In = Job.In;
    const std::string& Path = In.Name();
    // File header (14 bytes), then the info header, whose first field is its own size.
    const std::span<const uint8_t> Head = In.Peek(26);
    if (Head.size() < 26)
        throw EImageFile("cannot decode BMP '" + Path + "': the file is truncated");
    const int64_t InfoSize = ReadLE(Head, 14, 4, false);
    int64_t Width, Height;
    if (InfoSize == 12) {
        Width = ReadLE(Head, 18, 2, false);
        Height = ReadLE(Head, 20, 2, false);
    } else {
        Width = ReadLE(Head, 18, 4, true);
        Height = ReadLE(Head, 22, 4, true);
    }
    if (Height < 0) Height = -Height;
    CheckPixelLimit(Width, Height, Job.Options.MaxPixels, Path);
    // Uncompressed pixels end where the header says they start plus their rows; anything
    // else (RLE) takes at most 32 bits a pixel after the headers and a colour table.
    const int64_t Offset = ReadLE(Head, 10, 4, false);
    const std::span<const uint8_t> Info = In.Peek(34);
    const size_t BitsAt = InfoSize == 12 ? 24 : 28;
    const int64_t Bits = Info.size() >= BitsAt + 2 ? ReadLE(Info, BitsAt, 2, false) : 0;
    const int64_t Compression =
        InfoSize >= 40 && Info.size() >= 34 ? ReadLE(Info, 30, 4, false) : 0;
    const bool Plain = Compression == 0 || Compression == 3 || Compression == 6;
    int64_t Size =
        Plain && Bits >= 1 && Bits <= 32
            ? std::max<int64_t>(Offset, 14 + InfoSize) + (Width * Bits + 31) / 32 * 4 * Height
            : ((Width * 32 + 31) / 32) * 4 * Height + StreamAllowance;
    // A version 5 header can name an ICC profile embedded in the file, usually after the
    // pixels: the file is read that far too, for a profile within the metadata limit.
    const std::span<const uint8_t> V5 = In.Peek(14 + 124);
    const bool V5Header = InfoSize == 124 && V5.size() == 14 + 124;
    const int64_t ProfileType = V5Header ? ReadLE(V5, 14 + 56, 4, false) : 0;
    const int64_t ProfileAt = V5Header ? 14 + ReadLE(V5, 14 + 112, 4, false) : 0;
    const int64_t ProfileSize = V5Header ? ReadLE(V5, 14 + 116, 4, false) : 0;
    const bool Embedded = ProfileType == 0x4D424544 && Job.Options.Metadata; // 'MBED'
    if (Embedded && ProfileSize <= MaxMetadataBytes) Size = std::max(Size, ProfileAt + ProfileSize);
    In.Bound(In.Position() + Size, "more than a " + std::to_string(Width) + " x " +
                                       std::to_string(Height) + " BMP can hold");
    const std::span<const uint8_t> Data = In.Rest();

    TMemoryStream Stream;
    Stream.Write(Data.data(), static_cast<int64_t>(Data.size()));
    Stream.Position(0);
    TBitmap& Bitmap = Job.Bitmap;
    // 24-bit pictures (the most common) are read as they are stored and widened into the
    // target's rows in one pass that also makes them opaque; the others are read into the
    // target and converted there.
    TBitmap Stored;
    const bool Widen = Plain && Bits == 24;
    try {
        (Widen ? Stored : Bitmap).LoadFromStream(&Stream);
    } catch (const Exception& E) {
        throw EImageFile("cannot decode BMP '" + Path + "': " + E.Message());
    }
    const TPixelFormat Original = (Widen ? Stored : Bitmap).PixelFormat();
    bool Alpha = false;
    if (Widen && Original == pf24bit) {
        PrepareBitmap(Bitmap, Stored.Width(), Stored.Height(), Job.Options);
        for (int32_t y = 0; y < Bitmap.Height(); ++y)
            BgrToBgra(Stored.ScanLine(y), Bitmap.ScanLine(y), static_cast<size_t>(Bitmap.Width()));
    } else {
        if (Widen) Bitmap.Assign(&Stored);
        Bitmap.PixelFormat(pf32bit);
        // A 32-bit BMP whose fourth bytes are all zero is an opaque picture that never set
        // them.
        if (Original == pf32bit)
            for (int32_t y = 0; y < Bitmap.Height() && !Alpha; ++y) {
                const uint8_t* Row = Bitmap.ScanLine(y);
                for (int32_t x = 0; x < Bitmap.Width(); ++x)
                    if (Row[4 * x + 3] != 0) {
                        Alpha = true;
                        break;
                    }
            }
        if (!Alpha) MakeOpaque(Bitmap);
    }

    TImageInfo& I = Job.Info;
    if (Embedded) {
        const std::string LeftOut = "ICC profile left out: ";
        if (ProfileSize > MaxMetadataBytes)
            I.Notes.push_back(LeftOut + "it is over " + std::to_string(MaxMetadataBytes >> 20) +
                              " MiB, the most one metadata item may take");
        else if (ProfileAt + ProfileSize > static_cast<int64_t>(Data.size()))
            I.Notes.push_back(LeftOut + "it runs past the end of the file");
        else if (const std::optional<std::string> Fault =
                     IccHeaderFault(Data.data() + ProfileAt, static_cast<size_t>(ProfileSize)))
            I.Notes.push_back(LeftOut + "it " + *Fault);
        else
            I.Metadata.Icc.assign(Data.begin() + ProfileAt, Data.begin() + ProfileAt + ProfileSize);
    } else if (ProfileType == 0x4C494E4B && Job.Options.Metadata) { // 'LINK'
        I.Notes.push_back("ICC profile left out: the file names one in another file");
    }
    I.Format = TFileFormat::Bmp;
    I.HasAlpha = Alpha;
    I.Description = FormatDescription(Original);
}

void EncodeBmp(const TBitmap& Bitmap, const TSaveOptions& Options, const std::string& Path,
               std::vector<uint8_t>& Out) {
    TMemoryStream Stream;
    try {
        if (Bitmap.PixelFormat() == pf32bit && !Options.Alpha) {
            // Without alpha: 24 bits, narrowed a row at a time.
            TBitmap Opaque;
            Opaque.PixelFormat(pf24bit);
            Opaque.SetSize(Bitmap.Width(), Bitmap.Height());
            for (int32_t y = 0; y < Bitmap.Height(); ++y)
                BgraToBgr(Bitmap.ScanLine(y), Opaque.ScanLine(y),
                          static_cast<size_t>(Bitmap.Width()));
            Opaque.SaveToStream(&Stream);
        } else {
            Bitmap.SaveToStream(&Stream);
        }
    } catch (const Exception& E) {
        throw EImageFile("cannot encode BMP '" + Path + "': " + E.Message());
    }
    const auto* Bytes = static_cast<const uint8_t*>(Stream.Memory());
    Out.assign(Bytes, Bytes + Stream.Size());
}

} // namespace effects::io
