// Private to the bitmap surface: how each pixel format lays out its rows, and the
// conversion of rows to and from a common 4-byte blue-green-red-alpha form.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "../Graphics.h"

namespace effects {

namespace pixelcodec {

// Bits one pixel occupies in a row; 0 for a format that cannot be stored.
int BitsPerPixel(TPixelFormat F);
// Bytes of one row including the padding to a multiple of 4 (the BMP row layout), or -1
// when the row cannot be addressed.
int64_t RowBytes(int64_t Width, TPixelFormat F);
bool IsIndexed(TPixelFormat F);

// The colour tables used when an indexed bitmap carries none of its own.
const std::vector<TPaletteEntry>& DefaultPalette(TPixelFormat F);
// The 256-entry halftone table: a 6 x 6 x 6 colour cube (entry 36r + 6g + b, levels
// 0, 51, ..., 255) followed by 40 grays between the cube's grays.
const std::vector<TPaletteEntry>& HalftonePalette();

// Finds the palette entry nearest to a colour (squared RGB distance, lowest index on a
// tie). Exact and fast for the halftone table; cached otherwise.
class TColorMatcher {
public:
    explicit TColorMatcher(const std::vector<TPaletteEntry>& Entries);
    uint32_t Nearest(uint8_t R, uint8_t G, uint8_t B);

private:
    uint32_t Search(uint8_t R, uint8_t G, uint8_t B) const;
    std::vector<TPaletteEntry> FEntries;
    bool FHalftone = false;
    std::array<uint32_t, 4096> FKeys{};
    std::array<uint8_t, 4096> FValues{};
};

// Everything needed to read and write pixels of one bitmap by colour.
struct TFormatView {
    TPixelFormat Format = pf32bit;
    const std::vector<TPaletteEntry>* Palette = nullptr; // indexed formats only
};

// Decodes Count pixels starting at column X0 of Row into Out (4 bytes per pixel: blue,
// green, red, alpha). Formats without a fourth byte give alpha 0; indices past the palette
// decode as black.
void DecodeRow(const TFormatView& V, const uint8_t* Row, int32_t X0, int32_t Count, uint8_t* Out);
// Encodes Count BGRA pixels into Row from column X0 (indexed formats through Matcher).
void EncodeRow(TPixelFormat F, const uint8_t* In, int32_t Count, uint8_t* Row, int32_t X0,
               TColorMatcher* Matcher);

// A pixel's raw value in a format: the index, the 16-bit word, or the bytes read as a
// little-endian number.
uint32_t EncodePixel(TPixelFormat F, uint8_t B, uint8_t G, uint8_t R, uint8_t A,
                     TColorMatcher* Matcher);
uint32_t GetRaw(TPixelFormat F, const uint8_t* Row, int32_t X);
void PutRaw(TPixelFormat F, uint8_t* Row, int32_t X, uint32_t Raw);
// Sets columns X0 <= x < X1 of Row to Raw.
void FillRaw(TPixelFormat F, uint8_t* Row, int32_t X0, int32_t X1, uint32_t Raw);

// 5- and 6-bit channels to 8 bits and back (nearest value).
inline uint8_t Expand5(uint32_t V) {
    return static_cast<uint8_t>((V << 3) | (V >> 2));
}
inline uint8_t Expand6(uint32_t V) {
    return static_cast<uint8_t>((V << 2) | (V >> 4));
}
inline uint32_t Reduce5(uint32_t V) {
    return (V * 31 + 127) / 255;
}
inline uint32_t Reduce6(uint32_t V) {
    return (V * 63 + 127) / 255;
}

} // namespace pixelcodec

// Access to the bitmap's private state for the surface's own implementation files.
// Zeroed pixel memory (calloc; null when there is none), freed with free().
void* AllocatePixelMemory(size_t Bytes);

class TBitmapAccess {
public:
    using TStorage = std::unique_ptr<uint8_t[], TBitmap::TFreePixels>;
    static pixelcodec::TFormatView View(const TBitmap& B, std::vector<TPaletteEntry>& Store);
    // Replaces B's pixels with a new image of the given size and format, filled row by
    // row by Fill(row index, row pointer). Strong guarantee: on an exception B is
    // unchanged. Raises EInvalidGraphicOperation for an unaddressable size or when memory
    // runs out.
    template <typename F>
    static void Rebuild(TBitmap& B, int32_t W, int32_t H, TPixelFormat Format, F&& Fill);
    static void Install(TBitmap& B, int32_t W, int32_t H, TPixelFormat Format, size_t Stride,
                        TStorage Storage);
    // Zeroed storage for W x H of Format, untouched until written.
    static TStorage Allocate(int32_t W, int32_t H, TPixelFormat Format, size_t& Stride);
    // B becomes W x H of a format without a palette, every byte 0 and none of its pages
    // written yet: a decoder that writes every row it reads costs only those rows. (SetSize
    // would write every pixel with the brush colour first.)
    static void Zeroed(TBitmap& B, int32_t W, int32_t H, TPixelFormat Format);
    static void SwapContents(TBitmap& A, TBitmap& B);
    static void SetPaletteEntries(TBitmap& B, const std::vector<TPaletteEntry>& Entries);
    static void SetFormatOnly(TBitmap& B, TPixelFormat F) { B.FPixelFormat = F; }
};

template <typename F>
void TBitmapAccess::Rebuild(TBitmap& B, int32_t W, int32_t H, TPixelFormat Format, F&& Fill) {
    size_t Stride = 0;
    TStorage Storage = Allocate(W, H, Format, Stride);
    for (int32_t y = 0; y < H; ++y) Fill(y, Storage.get() + static_cast<size_t>(y) * Stride);
    Install(B, W, H, Format, Stride, std::move(Storage));
}

} // namespace effects
