/*
 * Recognises picture files, loads them into a bitmap and writes bitmaps back, leaving the
 * format-specific work to the Decode and Encode functions. The path, memory and descriptor forms
 * of LoadImage wrap their source in a TInput and meet in LoadInput, which picks the decoder from
 * the leading bytes rather than from the file name, then settles the orientation. Both forms of
 * SaveImage go through EncodeImage, which builds the complete file in memory before a byte is
 * written. Names, extensions and writability come from one static table. CheckPixelLimit,
 * PrepareBitmap and MakeOpaque are shared helpers for bitmap dimensions, storage and alpha.
 */
#include "io/ImageFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "image/internal/PixelCodec.h"
#include "io/internal/Codecs.h"
#include "io/internal/Exif.h"

namespace effects {

using namespace io;

namespace {

// The one table of the formats: name, extensions (the usual one first), whether written.
struct TFormatEntry {
    TFileFormat Format;
    const char* Name;
    std::vector<std::string> Extensions;
    // Read by CanWrite and FormatNames only; EncodeImage refuses GIF in its own switch, so the
    // flag and that switch must change together.
    bool Written;
};

// Built on first use and kept until the program ends, so the references and name pointers handed
// out by the functions below stay valid. A new format needs a row here, a test in
// FormatFromContent and a case in the switches of LoadInput and EncodeImage.
const std::vector<TFormatEntry>& FormatTable() {
    static const std::vector<TFormatEntry> Table{
        {TFileFormat::Png, "PNG", {"png"}, true},
        {TFileFormat::Jpeg, "JPEG", {"jpg", "jpeg"}, true},
        {TFileFormat::Bmp, "BMP", {"bmp"}, true},
        {TFileFormat::WebP, "WebP", {"webp"}, true},
        {TFileFormat::Tiff, "TIFF", {"tif", "tiff"}, true},
        {TFileFormat::Gif, "GIF", {"gif"}, false},
        {TFileFormat::Heic, "HEIC", {"heic", "heif"}, true},
        {TFileFormat::Avif, "AVIF", {"avif"}, true},
        {TFileFormat::Jxl, "JPEG XL", {"jxl"}, true},
    };
    return Table;
}

// Throws for a value without a row, so FormatName, FormatExtensions and CanWrite throw for it as
// well.
const TFormatEntry& EntryOf(TFileFormat Format) {
    for (const TFormatEntry& E : FormatTable())
        if (E.Format == Format) return E;
    throw EImageFile("unknown file format");
}

// ISO base media files (HEIF, AVIF) name their kind by brands in their first box, ftyp:
// a major brand, then compatible ones.
std::optional<TFileFormat> FromBrands(const uint8_t* D, size_t Size) {
    if (Size < 16 || std::memcmp(D + 4, "ftyp", 4) != 0) return {};
    // The box length is big-endian and comes from the file, so it is capped at the bytes at hand.
    const size_t Box = std::min<size_t>(Size, size_t(D[0]) << 24 | size_t(D[1]) << 16 |
                                                  size_t(D[2]) << 8 | size_t(D[3]));
    bool Heif = false;
    // With a box of 24 bytes, the major brand is read at 8, the minor version at 12 is stepped
    // over, and compatible brands are read at 16 and 20.
    for (size_t At = 8; At + 4 <= Box; At += At == 8 ? 8 : 4) { // the minor version skipped
        const std::string Brand(reinterpret_cast<const char*>(D + At), 4);
        // An AVIF brand decides at once, while a HEIF one is only remembered: a file may lead with
        // the general 'mif1' and name 'avif' later, and it must come out as AVIF.
        if (Brand == "avif" || Brand == "avis") return TFileFormat::Avif;
        if (Brand == "heic" || Brand == "heix" || Brand == "hevc" || Brand == "hevx" ||
            Brand == "heim" || Brand == "heis" || Brand == "mif1" || Brand == "msf1")
            Heif = true;
    }
    if (Heif) return TFileFormat::Heic;
    return {};
}

} // namespace

const std::vector<TFileFormat>& AllFormats() {
    static const std::vector<TFileFormat> All = [] {
        std::vector<TFileFormat> F;
        for (const TFormatEntry& E : FormatTable()) F.push_back(E.Format);
        return F;
    }();
    return All;
}

const char* FormatName(TFileFormat Format) {
    return EntryOf(Format).Name;
}

const std::vector<std::string>& FormatExtensions(TFileFormat Format) {
    return EntryOf(Format).Extensions;
}

std::optional<TFileFormat> FormatFromExtension(const std::string& Path) {
    const size_t Slash = Path.find_last_of('/');
    const size_t Dot = Path.find_last_of('.');
    // A dot before the last slash belongs to a directory: 'a.b/photo' has no extension. A trailing
    // dot leaves an empty one, which matches no row.
    if (Dot == std::string::npos || (Slash != std::string::npos && Dot < Slash)) return {};
    std::string Ext = Path.substr(Dot + 1);
    // The unsigned char parameter matters, as tolower is undefined for negative values other than
    // EOF, which bytes above 0x7F become where char is signed.
    std::transform(Ext.begin(), Ext.end(), Ext.begin(),
                   [](unsigned char C) { return static_cast<char>(std::tolower(C)); });
    for (const TFormatEntry& E : FormatTable())
        for (const std::string& X : E.Extensions)
            if (Ext == X) return E.Format;
    return {};
}

std::optional<TFileFormat> FormatFromContent(const void* Data, size_t Size) {
    const auto* D = static_cast<const uint8_t*>(Data);
    // The length is passed explicitly because some signatures contain NUL bytes. Data too short
    // for a signature simply doesn't match, and the bytes are then not touched.
    const auto Is = [&](size_t At, const char* Magic, size_t N) {
        return Size >= At + N && std::memcmp(D + At, Magic, N) == 0;
    };
    if (Is(0, "\x89PNG\r\n\x1a\n", 8)) return TFileFormat::Png;
    if (Is(0, "\xff\xd8\xff", 3)) return TFileFormat::Jpeg;
    if (Is(0, "BM", 2)) return TFileFormat::Bmp;
    // RIFF also wraps other kinds of file, such as WAV, so the form type at byte 8 has to match
    // too.
    if (Is(0, "RIFF", 4) && Is(8, "WEBP", 4)) return TFileFormat::WebP;
    if (Is(0, "II*\0", 4) || Is(0, "MM\0*", 4) || Is(0, "II+\0", 4) || Is(0, "MM\0+", 4))
        return TFileFormat::Tiff;
    if (Is(0, "GIF87a", 6) || Is(0, "GIF89a", 6)) return TFileFormat::Gif;
    // JPEG XL: a bare codestream, or its container's signature box.
    if (Is(0, "\xff\x0a", 2) || Is(0, "\0\0\0\x0cJXL \r\n\x87\n", 12)) return TFileFormat::Jxl;
    return FromBrands(D, Size);
}

bool CanWrite(TFileFormat Format) {
    return EntryOf(Format).Written;
}

// Joins the names in table order for use in messages: three would read 'A, B or C', and a single
// one has no separator.
std::string FormatNames(bool WrittenOnly) {
    std::vector<const char*> Names;
    for (const TFormatEntry& E : FormatTable())
        if (E.Written || !WrittenOnly) Names.push_back(E.Name);
    std::string S;
    for (size_t i = 0; i < Names.size(); ++i)
        S += std::string(i == 0 ? "" : i + 1 == Names.size() ? " or " : ", ") + Names[i];
    return S;
}

namespace io {

TImageInfo LoadInput(TInput& In, TBitmap& Bitmap, const TLoadOptions& Options) {
    // Checked before any input is looked at, so a bad limit is reported as such whatever the file
    // holds.
    if (Options.MaxPixels < 1 || Options.MaxPixels > MaxMaxPixels)
        throw EImageFile("the pixel limit must be within 1.." + std::to_string(MaxMaxPixels));
    const std::span<const uint8_t> Head = In.Peek(ContentBytes);
    if (Head.empty()) throw EImageFile("'" + In.Name() + "' is empty");
    const std::optional<TFileFormat> Format = FormatFromContent(Head.data(), Head.size());
    TImageInfo Info;
    TDecodeJob Job{In, Bitmap, Options, Info};
    if (!Format) throw EImageFile("'" + In.Name() + "' is not a " + FormatNames() + " image");
    Info.Format = *Format; // HEIC and AVIF share a decoder
    switch (*Format) {
    case TFileFormat::Png:
        DecodePng(Job);
        break;
    case TFileFormat::Jpeg:
        DecodeJpeg(Job);
        break;
    case TFileFormat::Bmp:
        DecodeBmp(Job);
        break;
    case TFileFormat::WebP:
        DecodeWebP(Job);
        break;
    case TFileFormat::Tiff:
        DecodeTiff(Job);
        break;
    case TFileFormat::Gif:
        DecodeGif(Job);
        break;
    case TFileFormat::Heic:
    case TFileFormat::Avif:
        DecodeHeif(Job);
        break;
    case TFileFormat::Jxl:
        DecodeJxl(Job);
        break;
    }
    // EXIF's orientation, where there is one, is what viewers follow; TIFF's own tag
    // otherwise.
    if (!Info.Metadata.Exif.empty() && ExifOrientation(Info.Metadata.Exif) != 1)
        Info.Orientation = ExifOrientation(Info.Metadata.Exif);
    // Once the pixels are turned, both the EXIF value and Info must say 1; otherwise whoever
    // follows them would turn the picture a second time.
    if (Options.AutoOrient && Info.Orientation != 1) {
        ApplyOrientation(Bitmap, Info.Orientation);
        SetExifOrientation(Info.Metadata.Exif, 1);
        Info.Orientation = 1;
    }
    return Info;
}

} // namespace io

TImageInfo LoadImage(const std::string& Path, TBitmap& Bitmap, const TLoadOptions& Options) {
    const int Fd = open(Path.c_str(), O_RDONLY | O_CLOEXEC);
    if (Fd < 0) throw EImageFile("cannot open '" + Path + "': " + std::strerror(errno));
    // Declared before the TInput, so it is destroyed after it: the descriptor stays open while the
    // input exists and is closed even when decoding throws.
    struct TClose {
        int Fd;
        ~TClose() { close(Fd); }
    } Close{Fd};
    TInput In(Fd, Path, Options.MaxInputBytes);
    return io::LoadInput(In, Bitmap, Options);
}

TImageInfo LoadImage(const void* Data, size_t Size, TBitmap& Bitmap, const TLoadOptions& Options,
                     const std::string& Name) {
    TInput In(Data, Size, Name, Options.MaxInputBytes);
    return io::LoadInput(In, Bitmap, Options);
}

// Nothing here closes Fd, unlike in the path form; that stays with the caller.
TImageInfo LoadImage(int Fd, const std::string& Name, TBitmap& Bitmap,
                     const TLoadOptions& Options) {
    TInput In(Fd, Name, Options.MaxInputBytes);
    return io::LoadInput(In, Bitmap, Options);
}

std::vector<uint8_t> EncodeImage(const TBitmap& Bitmap, const TSaveOptions& Options,
                                 const std::string& Name) {
    // These checks come before the switch so that every encoder can count on a non-empty bitmap of
    // 32-bit or 8-bit gray pixels.
    if (Bitmap.Empty()) throw EImageFile("cannot write '" + Name + "': the picture is empty");
    const bool Gray = Bitmap.PixelFormat() == pf8bit;
    if (Bitmap.PixelFormat() != pf32bit && !Gray)
        throw EImageFile("cannot write '" + Name + "': only 32-bit and 8-bit gray pictures");
    std::vector<uint8_t> Out;
    switch (Options.Format) {
    case TFileFormat::Png:
        EncodePng(Bitmap, Options, Name, Out);
        break;
    case TFileFormat::Jpeg:
        EncodeJpeg(Bitmap, Options, Name, Out);
        break;
    case TFileFormat::Bmp:
        EncodeBmp(Bitmap, Options, Name, Out);
        break;
    case TFileFormat::WebP:
        EncodeWebP(Bitmap, Options, Name, Out);
        break;
    case TFileFormat::Tiff:
        EncodeTiff(Bitmap, Options, Name, Out);
        break;
    case TFileFormat::Gif:
        throw EImageFile("cannot write '" + Name + "': " + FormatName(Options.Format) +
                         " is read only");
    case TFileFormat::Heic:
    case TFileFormat::Avif:
        EncodeHeif(Bitmap, Options, Name, Out);
        break;
    case TFileFormat::Jxl:
        EncodeJxl(Bitmap, Options, Name, Out);
        break;
    }
    return Out;
}

// The stream is neither flushed nor closed here, so an error that shows only when buffered bytes
// go out is for the caller to detect.
void SaveImage(const TBitmap& Bitmap, std::FILE* Out, const TSaveOptions& Options,
               const std::string& Name) {
    const std::vector<uint8_t> Bytes = EncodeImage(Bitmap, Options, Name);
    if (!Bytes.empty() && std::fwrite(Bytes.data(), 1, Bytes.size(), Out) != Bytes.size())
        throw EImageFile("cannot write '" + Name + "': " + std::strerror(errno));
}

void SaveImage(const TBitmap& Bitmap, const std::string& Path, const TSaveOptions& Options) {
    // Encoding precedes fopen because 'wb' empties an existing file; a picture that can't be
    // encoded leaves the old file as it was.
    const std::vector<uint8_t> Bytes = EncodeImage(Bitmap, Options, Path);
    std::FILE* F = std::fopen(Path.c_str(), "wb");
    if (!F) throw EImageFile("cannot create '" + Path + "': " + std::strerror(errno));
    const bool Written =
        Bytes.empty() || std::fwrite(Bytes.data(), 1, Bytes.size(), F) == Bytes.size();
    // Kept because fclose may overwrite errno before the message for a failed write is made.
    const int Err = errno;
    // fclose stands first in the condition so that it runs even after a failed write. It also
    // flushes, so a full disk may show up only here, and then errno is the one to report.
    if (std::fclose(F) != 0 || !Written)
        throw EImageFile("cannot write '" + Path + "': " + std::strerror(Written ? errno : Err));
}

namespace io {

void CheckPixelLimit(int64_t Width, int64_t Height, int64_t MaxPixels, const std::string& Name) {
    if (Width <= 0 || Height <= 0)
        throw EImageFile("'" + Name + "' has no pixels (" + std::to_string(Width) + " x " +
                         std::to_string(Height) + ")");
    // Testing each side first keeps huge ones out of the product: 2^40 x 2^40 stops at the width,
    // where multiplying would overflow 64 bits. With a limit of 100, 10 x 10 passes and 20 x 6 is
    // refused, as EImageLimit rather than plain EImageFile.
    if (Width > MaxPixels || Height > MaxPixels || Width * Height > MaxPixels)
        throw EImageLimit("'" + Name + "' is " + std::to_string(Width) + " x " +
                              std::to_string(Height) + " pixels, more than the limit of " +
                              std::to_string(MaxPixels),
                          EImageLimit::MaxPixels);
}

// Returns true only when the storage is new and zeroed. On false the bitmap is the caller's or the
// allocator's and may hold old pixels, so a decoder must not count on zeros there. Both sides must
// already fit in 32 bits, as the casts don't check.
bool PrepareBitmap(TBitmap& Bitmap, int64_t Width, int64_t Height, const TLoadOptions& Options) {
    const auto W = static_cast<int32_t>(Width), H = static_cast<int32_t>(Height);
    // A bitmap of the right size and format (a caller's borrowed rows) is decoded into as
    // it is; any other gets new storage.
    const auto Fits = [&] {
        return Bitmap.PixelFormat() == pf32bit && Bitmap.Width() == W && Bitmap.Height() == H;
    };
    if (Fits()) return false;
    if (Options.Allocate) {
        Options.Allocate(Bitmap, W, H);
        // The allocator's result is tested again; if the size or format is not the one asked for,
        // the bitmap gets zeroed storage below instead.
        if (Fits()) return false;
    }
    // Zero and unwritten: a file that declares a large picture and holds little of it costs
    // only the rows decoded (the pages are the system's until written).
    TBitmapAccess::Zeroed(Bitmap, W, H, pf32bit);
    return true;
}

// Needs a 32-bit bitmap: alpha is the fourth byte of each pixel, so x = 2 sets byte 11 of the row.
// Rows of 8-bit gray would be overrun.
void MakeOpaque(TBitmap& Bitmap) {
    for (int32_t y = 0; y < Bitmap.Height(); ++y) {
        uint8_t* Row = Bitmap.ScanLine(y);
        for (int32_t x = 0; x < Bitmap.Width(); ++x) Row[4 * x + 3] = 0xFF;
    }
}

} // namespace io
} // namespace effects
