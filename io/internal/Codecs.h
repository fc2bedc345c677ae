// The format readers and writers behind LoadImage and EncodeImage, one file each.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "io/ImageFile.h"
#include "io/internal/Input.h"

namespace effects::io {

// Everything a decoder needs besides its input.
struct TDecodeJob {
    TInput& In;
    TBitmap& Bitmap;
    const TLoadOptions& Options;
    TImageInfo& Info;
};

// LoadImage from an input: the format its first bytes show, decoded, oriented as asked.
TImageInfo LoadInput(TInput& In, TBitmap& Bitmap, const TLoadOptions& Options);

void DecodePng(TDecodeJob& Job);
void DecodeJpeg(TDecodeJob& Job);
void DecodeBmp(TDecodeJob& Job);
void DecodeWebP(TDecodeJob& Job);
void DecodeTiff(TDecodeJob& Job);
void DecodeGif(TDecodeJob& Job);
void DecodeHeif(TDecodeJob& Job); // HEIC and AVIF
void DecodeJxl(TDecodeJob& Job);

void EncodePng(const TBitmap& Bitmap, const TSaveOptions& Options, const std::string& Name,
               std::vector<uint8_t>& Out);
void EncodeJpeg(const TBitmap& Bitmap, const TSaveOptions& Options, const std::string& Name,
                std::vector<uint8_t>& Out);
void EncodeBmp(const TBitmap& Bitmap, const TSaveOptions& Options, const std::string& Name,
               std::vector<uint8_t>& Out);
void EncodeWebP(const TBitmap& Bitmap, const TSaveOptions& Options, const std::string& Name,
                std::vector<uint8_t>& Out);
void EncodeTiff(const TBitmap& Bitmap, const TSaveOptions& Options, const std::string& Name,
                std::vector<uint8_t>& Out);
void EncodeHeif(const TBitmap& Bitmap, const TSaveOptions& Options, const std::string& Name,
                std::vector<uint8_t>& Out); // HEIC or AVIF, as Options.Format says
void EncodeJxl(const TBitmap& Bitmap, const TSaveOptions& Options, const std::string& Name,
               std::vector<uint8_t>& Out);

// Throws EImageLimit when Width x Height exceeds MaxPixels, EImageFile when it is empty.
void CheckPixelLimit(int64_t Width, int64_t Height, int64_t MaxPixels, const std::string& Name);
// Makes Bitmap pf32bit of the given size (already checked against the limit). True when its
// pixels are all 0 (new storage, none of its pages written yet: leave rows that need to be
// 0 as they are); false when the bitmap is one the caller lent, which may hold anything.
bool PrepareBitmap(TBitmap& Bitmap, int64_t Width, int64_t Height, const TLoadOptions& Options);
// Sets every alpha byte of a pf32bit bitmap to 255.
void MakeOpaque(TBitmap& Bitmap);

} // namespace effects::io
