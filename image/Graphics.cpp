// Minimal surface to get the build going: pf24bit and pf32bit only.
#include "Graphics.h"

#include <algorithm>
#include <cstring>
#include <string>

HPALETTE CreatePalette(const TMaxLogPalette* LogPalette) {
    if (!LogPalette || LogPalette->palNumEntries > 256) return nullptr;
    return new TPaletteObject(std::vector<TPaletteEntry>(
        LogPalette->palPalEntry, LogPalette->palPalEntry + LogPalette->palNumEntries));
}

void DeleteObject(HPALETTE Palette) { delete Palette; }

class TBitmapAccess {
public:
    static size_t StrideOf(int32_t Width, TPixelFormat F) {
        const size_t Bpp = F == pf24bit ? 3 : 4;
        return (static_cast<size_t>(Width) * Bpp + 3) & ~size_t(3);
    }
};

TBitmap::TBitmap() = default;

TBitmap::~TBitmap() { DeleteObject(FPalette); }

void TBitmap::ScanLineError(int32_t Row) {
    throw EInvalidGraphicOperation("Scan line index out of range: " + std::to_string(Row));
}

void TBitmap::SetSize(int32_t NewWidth, int32_t NewHeight) {
    if (NewWidth < 0 || NewHeight < 0) throw EInvalidGraphicOperation("Invalid bitmap size");
    if (NewWidth == FWidth && NewHeight == FHeight) return;
    const size_t Stride = TBitmapAccess::StrideOf(NewWidth, FPixelFormat);
    std::unique_ptr<uint8_t[]> Storage(new uint8_t[Stride * static_cast<size_t>(NewHeight) + 1]);
    const TColor C = FCanvas ? FCanvas->Brush()->Color() : clWhite;
    const int Bpp = FPixelFormat == pf24bit ? 3 : 4;
    for (int32_t y = 0; y < NewHeight; ++y) {
        uint8_t* Row = Storage.get() + Stride * static_cast<size_t>(y);
        for (int32_t x = 0; x < NewWidth; ++x) {
            uint8_t* P = Row + x * Bpp;
            P[0] = GetBValue(C);
            P[1] = GetGValue(C);
            P[2] = GetRValue(C);
            if (Bpp == 4) P[3] = 0;
        }
        if (y < FHeight)
            std::memcpy(Row, FBits + FStride * static_cast<size_t>(y),
                        static_cast<size_t>(std::min(NewWidth, FWidth) * Bpp));
    }
    FStorage = std::move(Storage);
    FBits = FStorage.get();
    FStride = Stride;
    FWidth = NewWidth;
    FHeight = NewHeight;
}

void TBitmap::PixelFormat(TPixelFormat Value) {
    if (Value == FPixelFormat) return;
    const int32_t W = FWidth, H = FHeight;
    const size_t Stride = TBitmapAccess::StrideOf(W, Value);
    std::unique_ptr<uint8_t[]> Storage(new uint8_t[Stride * static_cast<size_t>(H) + 1]);
    for (int32_t y = 0; y < H; ++y) {
        const uint8_t* S = FBits + FStride * static_cast<size_t>(y);
        uint8_t* D = Storage.get() + Stride * static_cast<size_t>(y);
        for (int32_t x = 0; x < W; ++x) {
            if (Value == pf32bit) {
                std::memcpy(D + 4 * x, S + 3 * x, 3);
                D[4 * x + 3] = 0;
            } else {
                std::memcpy(D + 3 * x, S + 4 * x, 3);
            }
        }
    }
    FStorage = std::move(Storage);
    FBits = FStorage.get();
    FStride = Stride;
    FPixelFormat = Value;
}

void TBitmap::Assign(const TBitmap* Source) {
    if (Source == this) return;
    FWidth = FHeight = 0;
    FPixelFormat = Source->FPixelFormat;
    FStride = Source->FStride;
    const size_t Bytes = FStride * static_cast<size_t>(Source->FHeight);
    FStorage.reset(new uint8_t[Bytes + 1]);
    if (Bytes) std::memcpy(FStorage.get(), Source->FBits, Bytes);
    FBits = FStorage.get();
    FWidth = Source->FWidth;
    FHeight = Source->FHeight;
}

void TBitmap::Palette(HPALETTE Value) {
    if (Value == FPalette) return;
    DeleteObject(FPalette);
    FPalette = Value;
}

std::vector<TPaletteEntry> TBitmap::Colors() const {
    return FPalette ? FPalette->Entries() : std::vector<TPaletteEntry>{};
}

TCanvas* TBitmap::Canvas() {
    if (!FCanvas) FCanvas = std::make_unique<TCanvas>(this);
    return FCanvas.get();
}

void TBitmap::SaveToStream(TMemoryStream*) const { throw EInvalidGraphicOperation("TODO"); }
void TBitmap::LoadFromStream(TMemoryStream*) { throw EInvalidGraphicOperation("TODO"); }

void TCanvas::FillRect(const TRect& R) {
    TBitmap* B = FBitmap;
    const int Bpp = B->PixelFormat() == pf24bit ? 3 : 4;
    const TColor C = FBrush.Color();
    for (int32_t y = std::max(0, R.Top); y < std::min(B->Height(), R.Bottom); ++y)
        for (int32_t x = std::max(0, R.Left); x < std::min(B->Width(), R.Right); ++x) {
            uint8_t* P = B->ScanLine(y) + x * Bpp;
            P[0] = GetBValue(C);
            P[1] = GetGValue(C);
            P[2] = GetRValue(C);
        }
}

void TCanvas::FrameRect(const TRect&) { throw EInvalidGraphicOperation("TODO"); }
void TCanvas::Ellipse(const TRect&) { throw EInvalidGraphicOperation("TODO"); }
void TCanvas::Polygon(const std::vector<TPoint>&) { throw EInvalidGraphicOperation("TODO"); }
void TCanvas::CopyRect(const TRect&, TCanvas*, const TRect&) {
    throw EInvalidGraphicOperation("TODO");
}
void TCanvas::StretchDraw(const TRect&, TBitmap*) { throw EInvalidGraphicOperation("TODO"); }

TColor TCanvas::Pixels(int32_t X, int32_t Y) const {
    const int Bpp = FBitmap->PixelFormat() == pf24bit ? 3 : 4;
    const uint8_t* P = FBitmap->ScanLine(Y) + X * Bpp;
    return RGB(P[2], P[1], P[0]);
}

void TCanvas::Pixels(int32_t X, int32_t Y, TColor Color) {
    const int Bpp = FBitmap->PixelFormat() == pf24bit ? 3 : 4;
    uint8_t* P = FBitmap->ScanLine(Y) + X * Bpp;
    P[0] = GetBValue(Color);
    P[1] = GetGValue(Color);
    P[2] = GetRValue(Color);
}
