// The bitmap: storage, sizes, pixel formats and their conversion, palettes.
#include "Graphics.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "internal/Checked.h"
#include "internal/PixelCodec.h"

namespace effects {

using namespace pixelcodec;

// Manages a bitmap's pixel memory, its palette and the changes of size and format. Allocate checks
// a size and obtains the memory, and Install makes it the bitmap's own; FStorage holds owned
// pixels, while FBits is the address that rows are read from. SetSize, PixelFormat and Assign pass
// Rebuild a callback that fills one new row at a time. The callbacks of SetSize and PixelFormat
// read the old FBits and FStride, so the old pixels must stay in place until the last row is
// written. FPalette is a raw owning pointer, replaced only after the pixels have been rebuilt;
// null stands for the format's default palette.
HPALETTE CreatePalette(const TMaxLogPalette* LogPalette) {
    if (!LogPalette || LogPalette->palVersion != 0x300 || LogPalette->palNumEntries == 0 ||
        LogPalette->palNumEntries > 256)
        return nullptr;
    try {
        // The vector copies the entries, so LogPalette need not outlive the call. Running out of
        // memory gives null, just as rejected input does.
        return new TPaletteObject(std::vector<TPaletteEntry>(
            LogPalette->palPalEntry, LogPalette->palPalEntry + LogPalette->palNumEntries));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void DeleteObject(HPALETTE Palette) {
    // Deleting null does nothing, so callers pass FPalette without checking whether there is one.
    delete Palette;
}

namespace {

[[noreturn]] void OutOfMemory() {
    throw EInvalidGraphicOperation("Out of memory for the bitmap's pixels");
}

HPALETTE NewPalette(const std::vector<TPaletteEntry>& Entries) {
    try {
        // Unlike CreatePalette, failure here is an exception, the same type that a failed pixel
        // allocation raises.
        return new TPaletteObject(Entries);
    } catch (const std::bad_alloc&) {
        OutOfMemory();
    }
}

} // namespace

// ---- TBitmapAccess ----------------------------------------------------------------------

TFormatView TBitmapAccess::View(const TBitmap& B, std::vector<TPaletteEntry>& Store) {
    TFormatView V;
    V.Format = B.FPixelFormat;
    if (IsIndexed(B.FPixelFormat)) {
        if (B.FPalette) {
            // The view points into Store, so the caller must keep Store alive and unchanged for as
            // long as it uses the view.
            Store = B.FPalette->Entries();
            V.Palette = &Store;
        } else {
            V.Palette = &DefaultPalette(B.FPixelFormat);
        }
    }
    return V;
}

void TBitmap::TFreePixels::operator()(uint8_t* P) const noexcept {
    std::free(P);
}

// Weak, so that a test program can make it fail, as it replaces operator new for the rest.
[[gnu::weak]] void* AllocatePixelMemory(size_t Bytes) {
    // A replacement must also return zeroed memory that std::free accepts: Zeroed relies on the
    // zeros and TFreePixels frees the block.
    return std::calloc(Bytes, 1);
}

TBitmapAccess::TStorage TBitmapAccess::Allocate(int32_t W, int32_t H, TPixelFormat Format,
                                                size_t& Stride) {
    if (W < 0 || H < 0)
        throw EInvalidGraphicOperation("Invalid bitmap size " + std::to_string(W) + " x " +
                                       std::to_string(H) + ": dimensions must not be negative");
    const int64_t Row = RowBytes(W, Format);
    if (Row < 0) throw EInvalidGraphicOperation("Invalid pixel format");
    // Checked before Row * H is computed below, so that the product cannot overflow.
    if (!Checked::ProductFits(Row, H, TBitmap::MaxPixelBytes))
        throw EInvalidGraphicOperation("Bitmap size " + std::to_string(W) + " x " +
                                       std::to_string(H) + " is too large: its pixels would " +
                                       "exceed " + std::to_string(TBitmap::MaxPixelBytes) +
                                       " bytes");
    const int64_t Bytes = Row * H;
    Stride = static_cast<size_t>(Row);
    // At least one byte, so that even an empty bitmap's rows have an address. calloc hands
    // out fresh zero pages for large blocks without writing them.
    auto* P = static_cast<uint8_t*>(
        AllocatePixelMemory(static_cast<size_t>(std::max<int64_t>(Bytes, 1))));
    if (!P) OutOfMemory();
    return TStorage(P);
}

void TBitmapAccess::Zeroed(TBitmap& B, int32_t W, int32_t H, TPixelFormat Format) {
    if (IsIndexed(Format)) throw EInvalidGraphicOperation("Zeroed storage has no palette");
    size_t Stride = 0;
    // Allocation comes before any change to B, so a size that is refused leaves its pixels and
    // palette as they were.
    TStorage Storage = Allocate(W, H, Format, Stride);
    Install(B, W, H, Format, Stride, std::move(Storage));
    DeleteObject(B.FPalette);
    B.FPalette = nullptr;
}

void TBitmapAccess::Install(TBitmap& B, int32_t W, int32_t H, TPixelFormat Format, size_t Stride,
                            TStorage Storage) {
    // Taking over the new storage frees the pixels owned before. FBits must be read after the
    // move; with null storage it becomes null, and Borrow then sets it itself. The palette is left
    // to the caller.
    B.FStorage = std::move(Storage);
    B.FBits = B.FStorage.get();
    B.FStride = Stride;
    B.FWidth = W;
    B.FHeight = H;
    B.FPixelFormat = Format;
}

// FCanvas stays behind on purpose: a canvas is built with a pointer to its own bitmap, so it must
// not move to the other one.
void TBitmapAccess::SwapContents(TBitmap& A, TBitmap& B) {
    std::swap(A.FWidth, B.FWidth);
    std::swap(A.FHeight, B.FHeight);
    std::swap(A.FPixelFormat, B.FPixelFormat);
    std::swap(A.FStride, B.FStride);
    std::swap(A.FStorage, B.FStorage);
    std::swap(A.FBits, B.FBits);
    std::swap(A.FPalette, B.FPalette);
}

void TBitmapAccess::SetPaletteEntries(TBitmap& B, const std::vector<TPaletteEntry>& Entries) {
    B.Palette(NewPalette(Entries));
}

// ---- TBitmap ----------------------------------------------------------------------------

TBitmap::TBitmap() = default;

TBitmap::~TBitmap() {
    // Only the palette needs freeing by hand. Owned pixels go with FStorage, and borrowed ones are
    // not in it.
    DeleteObject(FPalette);
}

void TBitmap::ScanLineError(int32_t Row) {
    throw EInvalidGraphicOperation("Scan line index out of range: " + std::to_string(Row));
}

void TBitmap::Borrow(uint8_t* Bits, int32_t Width, int32_t Height, TPixelFormat Format,
                     size_t Stride) {
    if (!Bits) throw EInvalidGraphicOperation("Cannot borrow pixels at a null address");
    if (Width < 0 || Height < 0)
        throw EInvalidGraphicOperation("Invalid bitmap size " + std::to_string(Width) + " x " +
                                       std::to_string(Height) +
                                       ": dimensions must not be negative");
    const int64_t Row = RowBytes(Width, Format);
    if (Row < 0 || BitsPerPixel(Format) == 0)
        throw EInvalidGraphicOperation("Invalid pixel format");
    // Row is known not to be negative here, so the cast to unsigned keeps its value.
    if (Stride < static_cast<uint64_t>(Row))
        throw EInvalidGraphicOperation("Stride " + std::to_string(Stride) +
                                       " is shorter than a row of " + std::to_string(Row) +
                                       " bytes");
    // The limit applies to Stride rather than Row, since gaps between rows are part of the memory
    // spanned.
    if (!Checked::ProductFits(static_cast<int64_t>(Stride), Height, TBitmap::MaxPixelBytes))
        throw EInvalidGraphicOperation("Bitmap size " + std::to_string(Width) + " x " +
                                       std::to_string(Height) + " is too large: its pixels would " +
                                       "exceed " + std::to_string(TBitmap::MaxPixelBytes) +
                                       " bytes");
    // Null storage means that the bitmap never frees the borrowed block; the caller keeps it alive
    // while the bitmap uses it.
    TBitmapAccess::Install(*this, Width, Height, Format, Stride, nullptr);
    FBits = Bits;
}

void TBitmap::SetSize(int32_t NewWidth, int32_t NewHeight) {
    // A bitmap that has no pixel address yet goes on to Rebuild even when the size is unchanged.
    if (NewWidth == FWidth && NewHeight == FHeight && (FBits || NewWidth < 0)) return;
    // New area takes the brush colour, or white if no canvas was ever asked for; no canvas is
    // created just to find out.
    const TColor C = FCanvas ? FCanvas->Brush()->Color() : clWhite;
    std::vector<TPaletteEntry> Store;
    const TFormatView V = TBitmapAccess::View(*this, Store);
    std::unique_ptr<TColorMatcher> Matcher;
    if (V.Palette) Matcher = std::make_unique<TColorMatcher>(*V.Palette);
    // New pixels have no alpha of their own: 0, as after a conversion from 24 bits.
    const uint32_t Raw =
        EncodePixel(FPixelFormat, GetBValue(C), GetGValue(C), GetRValue(C), 0, Matcher.get());
    const int32_t KeepW = std::min(NewWidth, FWidth), KeepH = std::min(NewHeight, FHeight);
    const int Bits = BitsPerPixel(FPixelFormat);
    TBitmapAccess::Rebuild(*this, NewWidth, NewHeight, FPixelFormat, [&](int32_t y, uint8_t* Row) {
        const size_t RowLen = static_cast<size_t>(RowBytes(NewWidth, FPixelFormat));
        std::memset(Row, 0, RowLen);
        int32_t From = 0;
        if (y < KeepH && KeepW > 0) {
            const uint8_t* Old = FBits + static_cast<size_t>(y) * FStride;
            // Only bytes filled entirely by kept pixels are copied at once. At 1 bit a pixel with
            // KeepW = 10, WholeBytes is 10 / 8 = 1 and From becomes 8, so pixels 8 and 9 are
            // copied singly and the fill starts at 10, inside the same byte.
            const size_t WholeBytes = static_cast<size_t>(int64_t(KeepW) * Bits / 8);
            std::memcpy(Row, Old, WholeBytes);
            From = static_cast<int32_t>(int64_t(WholeBytes) * 8 / Bits);
            for (int32_t x = From; x < KeepW; ++x)
                PutRaw(FPixelFormat, Row, x, GetRaw(FPixelFormat, Old, x));
            From = KeepW;
        }
        FillRaw(FPixelFormat, Row, From, NewWidth, Raw);
    });
}

void TBitmap::PixelFormat(TPixelFormat Value) {
    if (Value == FPixelFormat) return;
    if (BitsPerPixel(Value) == 0) throw EInvalidGraphicOperation("Invalid pixel format");
    const TPixelFormat Old = FPixelFormat;
    // The table of the new format is made first, so that a failure changes nothing.
    HPALETTE NewTable = IsIndexed(Value) ? NewPalette(DefaultPalette(Value)) : nullptr;
    try {
        std::vector<TPaletteEntry> Store;
        const TFormatView V = TBitmapAccess::View(*this, Store);
        std::unique_ptr<TColorMatcher> Matcher;
        if (NewTable) Matcher = std::make_unique<TColorMatcher>(NewTable->Entries());
        // One row of four-byte pixels, reused for each row as the halfway form between the old
        // format and the new.
        std::vector<uint8_t> Buf(4 * static_cast<size_t>(FWidth));
        TBitmapAccess::Rebuild(*this, FWidth, FHeight, Value, [&](int32_t y, uint8_t* Row) {
            const uint8_t* S = FBits + static_cast<size_t>(y) * FStride;
            const size_t RowLen = static_cast<size_t>(RowBytes(FWidth, Value));
            // Shortcut past Buf for this pair of formats. It writes all four bytes of each pixel,
            // so it can return before the memset.
            if ((Old == pf24bit || Old == pfDevice) && Value == pf32bit) {
                for (int32_t x = 0; x < FWidth; ++x, S += 3, Row += 4) {
                    Row[0] = S[0];
                    Row[1] = S[1];
                    Row[2] = S[2];
                    Row[3] = 0;
                }
                return;
            }
            std::memset(Row, 0, RowLen);
            // Going through Buf lets any two formats be converted with one decoder and one
            // encoder. Matcher is null unless the new format is indexed.
            DecodeRow(V, S, 0, FWidth, Buf.data());
            EncodeRow(Value, Buf.data(), FWidth, Row, 0, Matcher.get());
        });
    } catch (...) {
        // NewTable is still a raw pointer owned by this function, so it must be freed before the
        // exception goes on.
        DeleteObject(NewTable);
        throw;
    }
    // The old palette goes only once the pixels no longer need it. For a format without indices
    // NewTable is null, which leaves the bitmap with no palette of its own.
    DeleteObject(FPalette);
    FPalette = NewTable;
}

void TBitmap::Assign(const TBitmap* Source) {
    if (Source == this) return;
    if (!Source) {
        // Nothing to copy: the bitmap becomes empty and keeps its format.
        TBitmapAccess::Rebuild(*this, 0, 0, FPixelFormat, [](int32_t, uint8_t*) {});
        return;
    }
    // The palette is copied, never shared, because each bitmap deletes its own. Making it first
    // means that a failure here leaves the target untouched.
    HPALETTE NewTable = Source->FPalette ? NewPalette(Source->FPalette->Entries()) : nullptr;
    try {
        TBitmapAccess::Rebuild(*this, Source->FWidth, Source->FHeight, Source->FPixelFormat,
                               [&](int32_t y, uint8_t* Row) {
                                   std::memcpy(Row, Source->ScanLine(y), Source->FStride);
                               });
    } catch (...) {
        DeleteObject(NewTable);
        throw;
    }
    DeleteObject(FPalette);
    FPalette = NewTable;
}

void TBitmap::Palette(HPALETTE Value) {
    // Without this test, setting the current palette again would delete it and keep a dangling
    // pointer.
    if (Value == FPalette) return;
    DeleteObject(FPalette);
    // The bitmap now owns Value, so the caller must not delete it or give it to a second bitmap.
    // Null returns an indexed bitmap to its default palette.
    FPalette = Value;
}

std::vector<TPaletteEntry> TBitmap::Colors() const {
    // Returns a copy, which stays valid when the palette is later replaced.
    if (FPalette) return FPalette->Entries();
    return DefaultPalette(FPixelFormat);
}

TCanvas* TBitmap::Canvas() {
    // Made on first use and owned by the bitmap, so callers must not delete it; later calls return
    // the same canvas with its brush and pen.
    if (!FCanvas) FCanvas = std::make_unique<TCanvas>(this);
    return FCanvas.get();
}

} // namespace effects
