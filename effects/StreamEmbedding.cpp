// Import and Export: a byte stream hidden in the least significant bits of a bitmap.
#include "Effects.h"
#include "internal/Arguments.h"
#include "internal/ExactType.h"
#include "internal/StreamRoom.h"
#include "internal/ThreadPool.h"

namespace effects {

namespace {

// Entry i clears bit i.
constexpr uint8_t BitClearMasks[8] = {0xFE, 0xFD, 0xFB, 0xF7, 0xEF, 0xDF, 0xBF, 0x7F};

// Bit(Carrier, K) for the carriers of bits K = 8 From .. 8 To - 1, in order: the scan's
// walk from any byte of the stream on.
template <class TBit>
void EachCarrier(TBitmap* Bitmap, const StreamRoom::TCarriers& C, int32_t From, int32_t To,
                 TBit&& Bit) {
    const int64_t End = int64_t(To) * 8;
    const int64_t Position = C.First + int64_t(From) * 8 * C.Step;
    int64_t Row = Position / C.RowBytes, Column = Position % C.RowBytes;
    uint8_t* Line = Bitmap->ScanLine(static_cast<int32_t>(Row));
    for (int64_t K = int64_t(From) * 8; K < End; ++K) {
        Bit(Line[Column], K);
        if (K + 1 == End) break;
        Column += C.Step;
        if (Column >= C.RowBytes) {
            Row += Column / C.RowBytes;
            Column %= C.RowBytes;
            Line = Bitmap->ScanLine(static_cast<int32_t>(Row));
        }
    }
}

// The scan with TEffects's own steps, on bands of the stream's bytes: every bit has a
// carrier of its own and every stream byte is written by one band, so the bands touch
// nothing in common.
template <class TBit>
void ScanBands(int32_t Threads, TMemoryStream* Stream, TBitmap* Bitmap,
               TDistributionType DistributionType, TFactor Factor, int32_t Start, TBit Bit) {
    const StreamRoom::TCarriers C =
        StreamRoom::Prepare(Stream, Bitmap, DistributionType, Factor, Start);
    uint8_t* Data = static_cast<uint8_t*>(Stream->Memory());
    // A byte of the stream costs about what eight pixels of a row cost.
    ThreadPool::Bands(Threads, C.Bits / 8, 1, 8, [&](int32_t From, int32_t To) {
        EachCarrier(Bitmap, C, From, To, [&](uint8_t& Carrier, int64_t K) {
            Bit(Carrier, Data[K >> 3], static_cast<int32_t>(K & 7));
        });
    });
}

} // namespace

void TEffects::Import(TMemoryStream* Stream, TBitmap* Bitmap, TDistributionType DistributionType,
                      TFactor Factor, int32_t Start) {
    Require(Stream, "Import", "Stream");
    Require(Bitmap, "Import", "Bitmap");
    if (IsExactly<TEffects>(*this)) {
        // Nothing can override the scan or a step of TEffects itself.
        ScanBands(FThreads, Stream, Bitmap, DistributionType, Factor, Start,
                  [](uint8_t& Carrier, uint8_t Source, int32_t BitIndex) {
                      Carrier = static_cast<uint8_t>((Carrier & 0xFE) | ((Source >> BitIndex) & 1));
                  });
        return;
    }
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
    if (IsExactly<TEffects>(*this)) {
        ScanBands(FThreads, Stream, Bitmap, DistributionType, Factor, Start,
                  [](uint8_t& Carrier, uint8_t& Target, int32_t BitIndex) {
                      Target = static_cast<uint8_t>(((Carrier & 1) << BitIndex) |
                                                    (BitClearMasks[BitIndex] & Target));
                  });
        return;
    }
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
