// The pieces of PNG reading through libpng that the whole decoder (io/PngCodec.cpp) and the
// row reader (io/PngRows.cpp) share, so that both read the same chunks, land the same
// pixels and say the same notes. Private to io/.
#pragma once

#include <png.h>

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "io/ImageFile.h"
#include "io/internal/Input.h"

namespace effects::io {

struct TPngContext {
    TInput* In = nullptr;
    std::vector<uint8_t>* Out = nullptr;
    std::exception_ptr Failure;
    char Message[256] = "";
    // Why libpng dropped an iCCP chunk before it reached us (over the chunk limit, say): it
    // says so in a warning and reads on.
    char IccWarning[256] = "";
};

void OnPngError(png_structp Png, png_const_charp Message);
void OnPngWarning(png_structp Png, png_const_charp Message);
// Reads from the context's input; a short read is an error ("the file is truncated").
void OnPngRead(png_structp Png, png_bytep Out, png_size_t Count);

struct TPngHeader {
    png_uint_32 Width = 0;
    png_uint_32 Height = 0;
    int BitDepth = 0;
    int ColorType = 0;
    int Interlace = 0;
    bool Transparency = false;
};

// The limits and the chunks kept or skipped, as every reader of ours sets them.
void SetUpPngRead(png_structp Png, TPngContext& C, bool Metadata);
// The size checked from IHDR (peeked) against MaxPixels, and the input bounded by what
// such a PNG can hold, before libpng reads on to the pixels.
void BoundPngInput(TInput& In, int64_t MaxPixels);
// png_read_info; false on a libpng error (the context holds it).
bool ReadPngHeader(png_structp Png, png_infop Info, TPngHeader* H);
// Every layout to BGRA rows: palette and low depths expanded, 16 bits scaled to 8 with
// rounding, gray spread, alpha 255 where the file has none; png_read_update_info. False on
// an error, or when the rows would not be 4 bytes a pixel.
bool SetPngTransforms(png_structp Png, png_infop Info, const TPngHeader* H, bool Interlaced);

// The metadata chunks of Info (before or after the pixels) into M, with notes in I.
void TakePngMetadata(png_structp Png, png_infop Info, TMetadata& M, TImageInfo& I, bool& IccSeen);
// The note for a profile libpng dropped itself, once every chunk has been seen.
void NotePngIccWarning(const TPngContext& C, bool IccSeen, TImageInfo& I);

std::string DescribePng(const TPngHeader& H);
// Samples per pixel of a PNG colour type.
int PngChannels(int ColorType);

// The context's failure, or EImageFile "cannot What PNG 'Name': " and libpng's message.
[[noreturn]] void FailPng(const TPngContext& C, const std::string& What, const std::string& Name);

} // namespace effects::io
