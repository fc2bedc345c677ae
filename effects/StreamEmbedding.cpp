// Import and Export: a byte stream hidden in the least significant bits of a bitmap.
#include "Effects.h"
#include "internal/Arguments.h"
#include "internal/StreamRoom.h"

namespace effects {

namespace {

// Entry i clears bit i.
constexpr uint8_t BitClearMasks[8] = {0xFE, 0xFD, 0xFB, 0xF7, 0xEF, 0xDF, 0xBF, 0x7F};

} // namespace

void TEffects::Import(TMemoryStream* Stream, TBitmap* Bitmap, TDistributionType DistributionType,
                      TFactor Factor, int32_t Start) {
    Require(Stream, "Import", "Stream");
    Require(Bitmap, "Import", "Bitmap");
    TSwap<TImportEvent> Swap(FOnImport, TImportEvent::Bind<&TEffects::DoImport>(this));
    ScanBitmap(Stream, Bitmap, stImport, DistributionType, Factor, Start);
}

void TEffects::Export(TMemoryStream* Stream, TBitmap* Bitmap, TDistributionType DistributionType,
                      int32_t Size, TFactor Factor, int32_t Start) {
    Require(Stream, "Export", "Stream");
    Require(Bitmap, "Export", "Bitmap");
    TSwap<TExportEvent> Swap(FOnExport, TExportEvent::Bind<&TEffects::DoExport>(this));
    // Before the scan: it may convert a low format to pf8bit.
    const int32_t Capacity = GetBitmapCapacity(Bitmap);
    const int32_t Wanted = Size >= 0 ? Size : Capacity;
    const TPixelFormat Format = StreamRoom::ScanFormat(Bitmap->PixelFormat());
    if (!StreamRoom::WorthSizing(Bitmap->Width(), Bitmap->Height(), Format, Wanted)) {
        // The scan's refusal, but before a huge Size is allocated: the bitmap is converted
        // as the scan would have converted it, the stream stays as it was.
        Bitmap->PixelFormat(Format);
        throw EBitmapError(SOutOfBitmapSpace);
    }
    // An empty stream, or one the bitmap has no room for, is refused by the scan; the
    // stream keeps the size given here.
    Stream->Size(Wanted);
    ScanBitmap(Stream, Bitmap, stExport, DistributionType, Factor, Start);
}

void TEffects::DoImport(uint8_t& Data, void* P, int32_t Index, int32_t BitIndex) {
    const uint8_t Source = static_cast<const uint8_t*>(P)[Index];
    Data = static_cast<uint8_t>((Data & 0xFE) | ((Source >> BitIndex) & 1));
}

void TEffects::DoExport(uint8_t Data, void* P, int32_t Index, int32_t BitIndex) {
    uint8_t& Target = static_cast<uint8_t*>(P)[Index];
    Target = static_cast<uint8_t>(((Data & 1) << BitIndex) | (BitClearMasks[BitIndex] & Target));
}

} // namespace effects
