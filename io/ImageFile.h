// Image files for the effects library (the companion library Effects::io): reading PNG,
// JPEG, BMP, WebP, TIFF, GIF, HEIC, AVIF and JPEG XL (told apart by their contents) into
// 32-bit bitmaps, and writing bitmaps in all of them but GIF, with their EXIF, ICC and XMP
// metadata.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "../image/Graphics.h"
#include "../image/SysUtils.h"

namespace effects {

enum class TFileFormat { Png, Jpeg, Bmp, WebP, Tiff, Gif, Heic, Avif, Jxl };

// Every format, in the order the library names them.
const std::vector<TFileFormat>& AllFormats();
// "PNG", "JPEG", ..., "JPEG XL".
const char* FormatName(TFileFormat Format);
// The file name extensions of a format, without the dot, the usual one first ("jpg",
// "jpeg").
const std::vector<std::string>& FormatExtensions(TFileFormat Format);
// The format a file name's extension names (any of FormatExtensions, in any case); nullopt
// for any other name.
std::optional<TFileFormat> FormatFromExtension(const std::string& Path);
// The format the first bytes of a file show (ContentBytes of them are enough); nullopt
// when they show none of ours.
std::optional<TFileFormat> FormatFromContent(const void* Data, size_t Size);
constexpr size_t ContentBytes = 64;
// Whether the library writes this format (GIF is read only).
bool CanWrite(TFileFormat Format);
// "PNG, JPEG, BMP, WebP, TIFF, GIF, HEIC, AVIF or JPEG XL": the formats, or only the ones
// written, for messages.
std::string FormatNames(bool WrittenOnly = false);

// A file that cannot be read or written: the message names the file and what was wrong.
class EImageFile : public Exception {
public:
    using Exception::Exception;
};

// A file over one of the limits of TLoadOptions, refused before its pixels were read.
class EImageLimit : public EImageFile {
public:
    enum TLimit { MaxPixels, MaxInputBytes };
    EImageLimit(std::string Message, TLimit Limit)
        : EImageFile(std::move(Message)), FLimit(Limit) {}
    TLimit Limit() const { return FLimit; }

private:
    TLimit FLimit;
};

// What a file says about its picture besides the pixels, as the file stores it.
struct TMetadata {
    std::vector<uint8_t> Exif; // the EXIF TIFF structure, from its byte order mark ("II*\0")
    std::vector<uint8_t> Icc;  // an ICC colour profile
    std::string Xmp;           // an XMP packet (XML)

    bool Empty() const { return Exif.empty() && Icc.empty() && Xmp.empty(); }
};

// The largest picture accepted unless the options say otherwise.
constexpr int64_t DefaultMaxPixels = 178956970;
// Keeps 4 x pixels within 32-bit arithmetic.
constexpr int64_t MaxMaxPixels = 536870911;
// The most bytes read from one input unless the options say otherwise (256 MiB).
constexpr int64_t DefaultMaxInputBytes = int64_t(1) << 28;

struct TLoadOptions {
    // Width x Height above this is refused from the header, before any pixel memory.
    int64_t MaxPixels = DefaultMaxPixels;
    // Reading stops with EImageLimit past this many bytes of input.
    int64_t MaxInputBytes = DefaultMaxInputBytes;
    // Keep EXIF, ICC and XMP in TImageInfo::Metadata.
    bool Metadata = true;
    // Turn the pixels as the EXIF orientation says and set the orientation in the kept EXIF
    // to 1 (top left), as a viewer would show the picture.
    bool AutoOrient = false;
    // Called once the picture's size is known, before any pixel is decoded, unless the
    // bitmap already is pf32bit of that size: it may give the bitmap rows of that size to
    // decode into (TBitmap::Borrow), such as memory reused from file to file. Whatever it
    // leaves that is not pf32bit Width x Height gets storage of the bitmap's own.
    std::function<void(TBitmap& Bitmap, int32_t Width, int32_t Height)> Allocate;
    // The most threads a decoder that can share its work uses (lossy WebP: one more, for its
    // filtering); 0 for one per core. The pixels do not depend on it.
    int Threads = 0;
};

// What was found in a file, besides the pixels.
struct TImageInfo {
    TFileFormat Format = TFileFormat::Png;
    bool HasAlpha = false;   // the file carries alpha (or PNG/GIF transparency)
    std::string Description; // the file's own pixel layout, e.g. "8-bit RGBA"
    TMetadata Metadata;
    int Orientation = 1; // the EXIF orientation as the file has it (1..8; 1 without one)
    // What the reading changed or left out, one short sentence each: "16-bit samples
    // reduced to 8 bits", "read the first of 3 pages".
    std::vector<std::string> Notes;
};

// Reads the file Path and decodes it straight into Bitmap's rows: Bitmap becomes pf32bit of
// the picture's size, and pixels of files without alpha get alpha 255. Throws EImageFile
// (EImageLimit for the limits) naming Path; Bitmap's contents are then unspecified.
TImageInfo LoadImage(const std::string& Path, TBitmap& Bitmap, const TLoadOptions& Options = {});
// The same from a file's bytes in memory; Name stands for the file in messages.
TImageInfo LoadImage(const void* Data, size_t Size, TBitmap& Bitmap,
                     const TLoadOptions& Options = {}, const std::string& Name = "memory");
// The same from an open descriptor (a file, a pipe, standard input), read up to the end of
// the picture; the descriptor is neither closed nor rewound.
TImageInfo LoadImage(int Fd, const std::string& Name, TBitmap& Bitmap,
                     const TLoadOptions& Options = {});

enum class TTiffCompression { None, Lzw, Deflate, Jpeg };

// The chroma resolution of JPEG, HEIC and AVIF: Auto is each format's own choice (JPEG:
// full at quality 90 and above, else halved both ways; HEIC and AVIF: halved both ways,
// full when lossless).
enum class TSubsampling { Auto, S444, S422, S420 };

struct TSaveOptions {
    TFileFormat Format = TFileFormat::Png;
    int Quality = 90;      // JPEG, lossy WebP and JPEG-compressed TIFF: 1..100
    int Compression = 6;   // PNG and Deflate TIFF: the zlib level 0..9
    bool Lossless = false; // WebP, HEIC, AVIF and JPEG XL: lossless instead of lossy
    TTiffCompression TiffCompression = TTiffCompression::Lzw;
    bool Progressive = false;                      // JPEG: progressive instead of baseline
    TSubsampling Subsampling = TSubsampling::Auto; // JPEG, HEIC, AVIF
    // How hard the encoder works, slower for smaller files: WebP 0..6, JPEG XL 1..9, HEIC
    // and AVIF 0..9; -1 for the format's own default.
    int Effort = -1;
    int NearLossless = 100; // lossless WebP: 0..100, below 100 trades exactness for size
    double Distance = 1.0;  // lossy JPEG XL: 0..25, the visual distance (1 is near the eye's)
    bool Alpha = true;      // write the alpha channel, where the format has one
    TMetadata Metadata;     // written where the format can hold it
    // The most threads an encoder that can share its work uses (PNG, JPEG, WebP); 0 for one
    // per core. The file's bytes do not depend on it.
    int Threads = 0;
};

// Encodes a pf32bit bitmap, or an 8-bit gray one (pf8bit with the gray ramp), in the
// options' format. Throws EImageFile naming Name.
std::vector<uint8_t> EncodeImage(const TBitmap& Bitmap, const TSaveOptions& Options,
                                 const std::string& Name = "memory");
// The same, written to Out.
void SaveImage(const TBitmap& Bitmap, std::FILE* Out, const TSaveOptions& Options,
               const std::string& Name);
// The same, written to the file Path (created or truncated).
void SaveImage(const TBitmap& Bitmap, const std::string& Path, const TSaveOptions& Options);

} // namespace effects
