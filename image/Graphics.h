// The bitmap surface: bitmaps in nine pixel formats, their canvas, brush and pen.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "MemoryStream.h"
#include "SysUtils.h"
#include "Types.h"

namespace effects {

enum TPixelFormat : uint8_t {
    pfDevice,
    pf1bit,
    pf4bit,
    pf8bit,
    pf15bit,
    pf16bit,
    pf24bit,
    pf32bit,
    pfCustom
};

// A colour value: red in the low byte, then green, then blue.
using TColor = uint32_t;
constexpr TColor clBlack = 0x000000;
constexpr TColor clWhite = 0xFFFFFF;
constexpr TColor clBtnFace = 0xF0F0F0;
// What Pixels reads outside the bitmap: no colour value has its top byte set.
constexpr TColor CLR_INVALID = 0xFFFFFFFF;

constexpr TColor RGB(uint8_t R, uint8_t G, uint8_t B) {
    return TColor(R) | (TColor(G) << 8) | (TColor(B) << 16);
}
constexpr uint8_t GetRValue(TColor C) {
    return uint8_t(C);
}
constexpr uint8_t GetGValue(TColor C) {
    return uint8_t(C >> 8);
}
constexpr uint8_t GetBValue(TColor C) {
    return uint8_t(C >> 16);
}

// Raised for a file that is not a bitmap we can read.
class EInvalidGraphic : public Exception {
public:
    using Exception::Exception;
};

// Raised for an operation the surface cannot perform: a row outside the bitmap, a size
// whose pixels cannot be addressed, an unsupported format.
class EInvalidGraphicOperation : public Exception {
public:
    using Exception::Exception;
};

// Palettes, as the graphics device interface builds them.
struct TPaletteEntry {
    uint8_t peRed = 0;
    uint8_t peGreen = 0;
    uint8_t peBlue = 0;
    uint8_t peFlags = 0;
    friend bool operator==(const TPaletteEntry&, const TPaletteEntry&) = default;
};

// A logical palette of up to 256 entries (palNumEntries of them are used).
struct TMaxLogPalette {
    uint16_t palVersion = 0x300;
    uint16_t palNumEntries = 0;
    TPaletteEntry palPalEntry[256];
};

// A palette object; a bitmap that is given one owns it.
class TPaletteObject {
public:
    explicit TPaletteObject(std::vector<TPaletteEntry> Entries) : FEntries(std::move(Entries)) {}
    const std::vector<TPaletteEntry>& Entries() const { return FEntries; }

private:
    std::vector<TPaletteEntry> FEntries;
};
using HPALETTE = TPaletteObject*;

// Returns a new palette object, or null when the record is not a valid palette.
HPALETTE CreatePalette(const TMaxLogPalette* LogPalette);
void DeleteObject(HPALETTE Palette);

class TBitmap;

class TBrush {
public:
    TColor Color() const { return FColor; }
    void Color(TColor Value) { FColor = Value & 0xFFFFFF; }

private:
    TColor FColor = clWhite;
};

// The pen is always 1 pixel wide and solid.
class TPen {
public:
    TColor Color() const { return FColor; }
    void Color(TColor Value) { FColor = Value & 0xFFFFFF; }

private:
    TColor FColor = clBlack;
};

class TCanvas {
public:
    explicit TCanvas(TBitmap* Owner) : FBitmap(Owner) {}
    TCanvas(const TCanvas&) = delete;
    TCanvas& operator=(const TCanvas&) = delete;

    TBrush* Brush() { return &FBrush; }
    TPen* Pen() { return &FPen; }
    TBitmap* Bitmap() const { return FBitmap; }

    // All drawing clips to the bitmap.
    void FillRect(const TRect& R);
    void FrameRect(const TRect& R);
    void Ellipse(const TRect& R);
    void Ellipse(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) { Ellipse(Rect(X1, Y1, X2, Y2)); }
    // Closed polygon, alternate fill rule, brush interior, 1-pixel pen outline.
    void Polygon(const std::vector<TPoint>& Points);
    // Copies Source of Canvas's bitmap into Dest of ours, scaled without interpolation:
    // repeated rows/columns when enlarging, bitwise AND of collapsing ones when shrinking.
    void CopyRect(const TRect& Dest, TCanvas* Canvas, const TRect& Source);
    // Draws the whole of Bitmap scaled into R; collapsing rows and columns are dropped.
    void StretchDraw(const TRect& R, TBitmap* Bitmap);

    // Single-pixel access by colour value (slow; for tests and tools). Reading outside the
    // bitmap gives CLR_INVALID; writing there does nothing.
    TColor Pixels(int32_t X, int32_t Y) const;
    void Pixels(int32_t X, int32_t Y, TColor Color);

private:
    TBitmap* FBitmap;
    TBrush FBrush;
    TPen FPen;
};

class TBitmap {
public:
    TBitmap();
    virtual ~TBitmap();
    TBitmap(const TBitmap&) = delete;
    TBitmap& operator=(const TBitmap&) = delete;

    int32_t Width() const { return FWidth; }
    void Width(int32_t Value) { SetSize(Value, FHeight); }
    int32_t Height() const { return FHeight; }
    void Height(int32_t Value) { SetSize(FWidth, Value); }
    // Keeps the overlapping top-left area; new pixels take the brush colour. Raises
    // EInvalidGraphicOperation, leaving the bitmap as it was, for a negative or
    // unaddressable size.
    void SetSize(int32_t NewWidth, int32_t NewHeight);
    bool Empty() const { return FWidth == 0 || FHeight == 0; }

    TPixelFormat PixelFormat() const { return FPixelFormat; }
    // Converts the pixels, keeping their colour as far as the format can hold it: a
    // fourth byte that the old format lacks becomes 0; pf1bit, pf4bit and pf8bit get
    // their default table (black and white, the 16 VGA colours, the halftone table) and
    // the nearest entry. pfDevice is stored like pf24bit. pfCustom cannot be stored:
    // setting it raises EInvalidGraphicOperation and changes nothing. A failure (also
    // running out of memory) leaves the bitmap as it was.
    void PixelFormat(TPixelFormat Value);

    // Address of the first byte of row Row (0 = top). A cheap lookup; a row outside the
    // bitmap raises EInvalidGraphicOperation.
    uint8_t* ScanLine(int32_t Row) const {
        if (static_cast<uint32_t>(Row) >= static_cast<uint32_t>(FHeight)) ScanLineError(Row);
        return FBits + static_cast<size_t>(Row) * FStride;
    }
    // Distance in bytes between the starts of two rows.
    size_t Stride() const { return FStride; }

    // Makes the bitmap a view of the caller's pixels: Height rows of Stride bytes in
    // Format, top row first, which must outlive the view (or the next change of size or
    // format). The bitmap never frees them; a change of size or format gives it storage of
    // its own again and leaves the caller's bytes alone. For bindings that share memory
    // with another language's arrays. Raises EInvalidGraphicOperation for a null pointer,
    // a negative or unaddressable size or a stride shorter than a row.
    void Borrow(uint8_t* Bits, int32_t Width, int32_t Height, TPixelFormat Format, size_t Stride);
    // True while the pixels are the caller's (see Borrow).
    bool Borrowed() const { return FBits != nullptr && !FStorage; }

    // An independent copy of Source (size, format, palette, pixels); the canvas's brush
    // and pen stay this bitmap's own. Assign(this) does nothing; Assign(nullptr) empties
    // the bitmap, keeping its format.
    virtual void Assign(const TBitmap* Source);

    HPALETTE Palette() const { return FPalette; }
    // Installs (and takes ownership of) a colour table, or removes it with null; the
    // pixel bytes stay as they are.
    void Palette(HPALETTE Value);
    // The colour table that pixel indices refer to (the palette's, or the default one of
    // the format when none is installed; empty for formats without indices). Indices past
    // the table read as black.
    std::vector<TPaletteEntry> Colors() const;

    TCanvas* Canvas();

    // Writes a BMP file image at the stream's position (an empty bitmap raises
    // EInvalidGraphicOperation); reads one from the stream's position, leaving the
    // position after its pixel data. A malformed or unsupported file (RLE, JPEG, PNG)
    // raises EInvalidGraphic and leaves the bitmap unchanged.
    void SaveToStream(TMemoryStream* Stream) const;
    void LoadFromStream(TMemoryStream* Stream);

    // The most bytes of pixel data (rows with their padding) a bitmap may hold; larger
    // sizes are refused rather than attempted.
    static constexpr int64_t MaxPixelBytes = int64_t(1) << 31;

private:
    [[noreturn]] static void ScanLineError(int32_t Row);

    int32_t FWidth = 0;
    int32_t FHeight = 0;
    TPixelFormat FPixelFormat = pf32bit;
    size_t FStride = 0;
    // From calloc: zero from the start, and for a large picture taken from the system page by
    // page as rows are first written, so that a bitmap costs what its written rows hold.
    struct TFreePixels {
        void operator()(uint8_t* P) const noexcept;
    };
    std::unique_ptr<uint8_t[], TFreePixels> FStorage;
    uint8_t* FBits = nullptr;
    HPALETTE FPalette = nullptr;
    std::unique_ptr<TCanvas> FCanvas;

    friend class TBitmapAccess; // the surface's own implementation; not installed
};

} // namespace effects
