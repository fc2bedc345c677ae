// The stream scan: every bit of a byte stream goes to (or comes from) the least
// significant bit of one carrier byte of a bitmap's pixel data.
#include <algorithm>
#include <cstdint>
#include <limits>

#include "../image/internal/Checked.h"
#include "Effects.h"
#include "internal/Arguments.h"
#include "internal/StreamRoom.h"

namespace effects {

namespace {

// Bytes per pixel for the stream scan; formats without an entry count as pf8bit.
int32_t StreamBytesPerPixel(TPixelFormat Format) {
    const int32_t Bpp = BytesPerPixel[Format];
    return Bpp > 0 ? Bpp : 1;
}

[[noreturn]] void OutOfBitmapSpace() {
    throw EBitmapError(SOutOfBitmapSpace);
}

} // namespace

int32_t TCustomEffects::GetBitmapCapacity(TBitmap* Bitmap) {
    Require(Bitmap, "GetBitmapCapacity", "Bitmap");
    // 64-bit so that a large bitmap does not wrap; the result saturates at the
    // largest Integer.
    const int64_t Bytes =
        int64_t(Bitmap->Width()) * Bitmap->Height() * StreamBytesPerPixel(Bitmap->PixelFormat());
    return Checked::Saturate(Bytes / 8);
}

int32_t TCustomEffects::GetStreamRoom(TBitmap* Bitmap, TDistributionType DistributionType,
                                      TFactor Factor, int32_t Start) {
    Require(Bitmap, "GetStreamRoom", "Bitmap");
    return StreamRoom::Room(Bitmap->Width(), Bitmap->Height(),
                            StreamRoom::ScanFormat(Bitmap->PixelFormat()), DistributionType, Factor,
                            Start);
}

int32_t StreamRoom::Room(int32_t Width, int32_t Height, TPixelFormat Format,
                         TDistributionType DistributionType, TFactor Factor, int32_t Start) {
    const auto Fit = [&](int64_t Size) {
        return Fits(Width, Height, Format, 8 * Size, DistributionType, Factor, Start);
    };
    // The scan's own check decides, so the room can never disagree with it. A stream that
    // fits fits shorter too, so the room is found by bisection: Fit(Low), not Fit(High),
    // with High past what an Integer holds.
    if (!Fit(1)) return 0;
    int64_t Low = 1;
    int64_t High = int64_t(std::numeric_limits<int32_t>::max()) + 1;
    while (High - Low > 1) {
        const int64_t Middle = Low + (High - Low) / 2;
        if (Fit(Middle))
            Low = Middle;
        else
            High = Middle;
    }
    return static_cast<int32_t>(Low);
}

void TCustomEffects::ImportBit(uint8_t& Data, void* P, int32_t BitNumber) {
    if (FOnImport) FOnImport(Data, P, BitNumber / 8, BitNumber % 8);
}

void TCustomEffects::ExportBit(uint8_t Data, void* P, int32_t BitNumber) {
    if (FOnExport) FOnExport(Data, P, BitNumber / 8, BitNumber % 8);
}

bool StreamRoom::Place(int32_t Width, int32_t Height, TPixelFormat Format, int64_t Bits,
                       TDistributionType DistributionType, TFactor Factor, int32_t Start,
                       TCarriers& Carriers) {
    if (Bits < 1 || !Fits(Width, Height, Format, Bits, DistributionType, Factor, Start))
        return false;
    const int64_t RowBytes = int64_t(Width) * BytesPerPixel[Format];
    const int64_t Available = RowBytes * Height - Start;
    const int64_t Step = DistributionType == dtCustom ? Factor : Available / Bits;
    if (Step < 1) return false; // cannot happen once the room check passed
    // The candidates are StartRow * RowBytes + k * Step; the carriers are the first Bits
    // candidates at or after Start. The room check keeps every carrier inside the data.
    const int64_t StartRow = Start / RowBytes;
    int64_t Position = StartRow * RowBytes;
    if (Position < Start) Position += ((Start - Position + Step - 1) / Step) * Step;
    Carriers = {Position, Step, RowBytes, static_cast<int32_t>(Bits)};
    return true;
}

StreamRoom::TCarriers StreamRoom::Prepare(TMemoryStream* Stream, TBitmap* Bitmap,
                                          TDistributionType DistributionType, TFactor Factor,
                                          int32_t Start) {
    if (Stream->Size() == 0) throw EStreamError(SNoData);
    // The room is that of the format the scan works in, and the bitmap is in that format
    // even when the stream is then refused: callers see the same bitmap either way.
    const TPixelFormat Format = ScanFormat(Bitmap->PixelFormat());
    Bitmap->PixelFormat(Format);
    TCarriers Carriers;
    if (!Place(Bitmap->Width(), Bitmap->Height(), Format, 8 * Stream->Size(), DistributionType,
               Factor, Start, Carriers))
        OutOfBitmapSpace();
    return Carriers;
}

namespace {

// Bit(Carrier, K) for every carrier in rows First .. First + Count - 1, in order.
template <class TByte, class TBit>
void EachRowCarrier(const StreamRoom::TCarriers& C, TByte* Rows, size_t Stride, int64_t First,
                    int32_t Count, TBit&& Bit) {
    const int64_t Begin = First * C.RowBytes, End = (First + Count) * C.RowBytes;
    // The first bit at or after Begin, and the first at or past End.
    const auto FirstAt = [&](int64_t Byte) {
        if (Byte <= C.First) return int64_t(0);
        return std::min<int64_t>(C.Bits, (Byte - C.First + C.Step - 1) / C.Step);
    };
    for (int64_t K = FirstAt(Begin), Last = FirstAt(End); K < Last; ++K) {
        const int64_t P = C.First + K * C.Step;
        Bit(Rows[static_cast<size_t>(P / C.RowBytes - First) * Stride +
                 static_cast<size_t>(P % C.RowBytes)],
            K);
    }
}

} // namespace

void StreamRoom::ImportRows(const TCarriers& Carriers, const uint8_t* Data, uint8_t* Rows,
                            size_t Stride, int64_t First, int32_t Count) {
    EachRowCarrier(Carriers, Rows, Stride, First, Count, [Data](uint8_t& Carrier, int64_t K) {
        Carrier = static_cast<uint8_t>((Carrier & 0xFE) | ((Data[K >> 3] >> (K & 7)) & 1));
    });
}

void StreamRoom::ExportRows(const TCarriers& Carriers, uint8_t* Data, const uint8_t* Rows,
                            size_t Stride, int64_t First, int32_t Count) {
    EachRowCarrier(Carriers, Rows, Stride, First, Count, [Data](const uint8_t& Carrier, int64_t K) {
        uint8_t& Target = Data[K >> 3];
        const int Bit = static_cast<int>(K & 7);
        Target = static_cast<uint8_t>(((Carrier & 1) << Bit) | (Target & ~(1 << Bit)));
    });
}

void TCustomEffects::ScanBitmap(TMemoryStream* Stream, TBitmap* Bitmap, TScanType ScanType,
                                TDistributionType DistributionType, TFactor Factor, int32_t Start) {
    Require(Stream, "ScanBitmap", "Stream");
    Require(Bitmap, "ScanBitmap", "Bitmap");
    const StreamRoom::TCarriers C =
        StreamRoom::Prepare(Stream, Bitmap, DistributionType, Factor, Start);

    void* P = Stream->Memory();
    int64_t Row = C.First / C.RowBytes;
    int64_t Column = C.First % C.RowBytes;
    uint8_t* Line = Bitmap->ScanLine(static_cast<int32_t>(Row));
    for (int32_t BitNumber = 0; BitNumber < C.Bits; ++BitNumber) {
        if (ScanType == stImport)
            ImportBit(Line[Column], P, BitNumber);
        else
            ExportBit(Line[Column], P, BitNumber);
        if (BitNumber + 1 == C.Bits) break;
        Column += C.Step;
        if (Column >= C.RowBytes) {
            Row += Column / C.RowBytes;
            Column %= C.RowBytes;
            Line = Bitmap->ScanLine(static_cast<int32_t>(Row));
        }
    }
}

} // namespace effects
