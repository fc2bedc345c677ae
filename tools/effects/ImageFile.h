// Image files: reading PNG, JPEG and BMP (told apart by their first bytes) into 32-bit
// bitmaps, and encoding bitmaps as PNG, JPEG or BMP (chosen by the output's extension).
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "image/Graphics.h"

using namespace effects;

enum class TFileFormat { Png, Jpeg, Bmp };

const char* FormatName(TFileFormat Format);

// A decoded file. The bitmap is always pf32bit; pixels of files without alpha get alpha 255.
struct TImage {
    std::unique_ptr<TBitmap> Bitmap;
    TFileFormat Format = TFileFormat::Png;
    bool HasAlpha = false;   // the file carries an alpha channel (or PNG transparency)
    std::string Description; // the file's own pixel layout, e.g. "8-bit RGBA"
};

// The largest image accepted unless --max-pixels says otherwise.
constexpr int64_t DefaultMaxPixels = 178956970;
// Keeps 4 x pixels within 32-bit arithmetic.
constexpr int64_t MaxMaxPixels = 536870911;

// Reads and decodes Path; throws TFailure naming the file. MaxPixels is checked from the
// header, before any pixel memory is allocated.
TImage LoadImage(const std::string& Path, int64_t MaxPixels);

// Throws TUsageError when Path has no extension we can write.
TFileFormat OutputFormat(const std::string& Path);

struct TEncodeOptions {
    int Quality = 90;       // JPEG only
    int Compression = 6;    // PNG only: the zlib level
    bool WriteAlpha = true; // PNG and BMP; JPEG never has alpha
};

// Encodes a pf32bit bitmap, or an 8-bit gray bitmap (pf8bit with the gray ramp), into Out.
// Throws TFailure naming Path.
void EncodeImage(const TBitmap& Bitmap, TFileFormat Format, const TEncodeOptions& Options,
                 std::FILE* Out, const std::string& Path);

// Codec entry points (one file each).
void DecodePng(const std::vector<uint8_t>& Data, const std::string& Path, int64_t MaxPixels,
               TImage& Image);
void DecodeJpeg(const std::vector<uint8_t>& Data, const std::string& Path, int64_t MaxPixels,
                TImage& Image);
void DecodeBmp(const std::vector<uint8_t>& Data, const std::string& Path, int64_t MaxPixels,
               TImage& Image);
void EncodePng(const TBitmap& Bitmap, bool Alpha, int Level, std::FILE* Out,
               const std::string& Path);
void EncodeJpeg(const TBitmap& Bitmap, int Quality, std::FILE* Out, const std::string& Path);
void EncodeBmp(const TBitmap& Bitmap, bool Alpha, std::FILE* Out, const std::string& Path);

// Throws TFailure when Width x Height exceeds MaxPixels.
void CheckPixelLimit(int64_t Width, int64_t Height, int64_t MaxPixels, const std::string& Path);
// Sets every alpha byte of a pf32bit bitmap to 255.
void MakeOpaque(TBitmap& Bitmap);
// Writes Size bytes or throws TFailure naming Path.
void WriteAll(std::FILE* Out, const void* Data, size_t Size, const std::string& Path);
