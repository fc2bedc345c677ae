// The room rule of the stream scan, for the scan itself and for Export, which must refuse
// a stream that does not fit before it sizes the caller's stream to it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>

#include "../../image/Graphics.h"
#include "../../image/MemoryStream.h"
#include "../../image/internal/Checked.h"
#include "../EffectsTypes.h"

namespace effects::StreamRoom {

// The format the scan works in: formats below pf8bit are converted to pf8bit first.
inline TPixelFormat ScanFormat(TPixelFormat Format) {
    return Format < pf8bit ? pf8bit : Format;
}

// Whether Bits stream bits have carriers in a Width x Height bitmap of Format (a scan
// format) from byte Start on. In 64 bits: the 32-bit products of the stream size, 8 and
// the factor would wrap for large streams or factors and pass by accident. A format
// without whole bytes per pixel has no byte sequence to carry bits; a negative Start
// would address rows before the first, and a custom factor below 1 would walk backwards
// or stand still. Bit numbers reach the events as Integers, so at most 2147483647 bits.
// dtEven does not use the factor.
inline bool Fits(int32_t Width, int32_t Height, TPixelFormat Format, int64_t Bits,
                 TDistributionType DistributionType, TFactor Factor, int32_t Start) {
    if (BytesPerPixel[Format] == 0) return false;
    if (Start < 0 || (DistributionType == dtCustom && Factor < 1) ||
        Bits > std::numeric_limits<int32_t>::max())
        return false;
    const int64_t Total = int64_t(Width) * BytesPerPixel[Format] * Height;
    const int64_t Available = Total - Start;
    // Needed = Bits (dtEven) or Bits * Factor (dtCustom), compared as the exact product.
    const int64_t Spacing = DistributionType == dtCustom ? Factor : 1;
    return Available >= 0 && Checked::ProductFits(Bits, Spacing, Available);
}

// Export sizes the caller's stream before the scan checks the room, and the stream keeps
// that size when the scan then refuses. A size beyond this bound cannot fit (it exceeds the
// pixel bytes, eight times what any stream may use) and would cost its allocation first, so
// Export refuses it without sizing the stream; up to 1 MiB the stream is sized as asked.
inline bool WorthSizing(int32_t Width, int32_t Height, TPixelFormat Format, int64_t Size) {
    const int64_t PixelBytes = int64_t(Width) * BytesPerPixel[Format] * Height;
    return Size <= std::max<int64_t>(PixelBytes, int64_t(1) << 20);
}

// Where a scan's carriers lie: the carrier of bit K is byte First + K * Step of the pixel
// data read as one run of rows of RowBytes bytes.
struct TCarriers {
    int64_t First, Step, RowBytes;
    int32_t Bits;
};

// The carriers of Bits stream bits in a Width x Height bitmap of Format (a scan format):
// false where they do not fit.
bool Place(int32_t Width, int32_t Height, TPixelFormat Format, int64_t Bits,
           TDistributionType DistributionType, TFactor Factor, int32_t Start, TCarriers& Carriers);

// The most stream bytes that fit (GetStreamRoom), 0 for none.
int32_t Room(int32_t Width, int32_t Height, TPixelFormat Format, TDistributionType DistributionType,
             TFactor Factor, int32_t Start);

// The checks and the conversion a scan of Stream over Bitmap makes before its first bit
// (an empty stream, no room: the scan's exceptions), and then its carriers.
TCarriers Prepare(TMemoryStream* Stream, TBitmap* Bitmap, TDistributionType DistributionType,
                  TFactor Factor, int32_t Start);

// The bits whose carriers lie in rows First .. First + Count - 1 of the picture the carriers
// were placed in, those rows at Rows, Stride bytes apart: Import's steps, setting the
// carriers' low bits from Data (the stream's bytes), and Export's, setting the stream's bits
// from the carriers, exactly as the whole scan does for those bits. For a front end that
// has the picture a band of rows at a time.
void ImportRows(const TCarriers& Carriers, const uint8_t* Data, uint8_t* Rows, size_t Stride,
                int64_t First, int32_t Count);
void ExportRows(const TCarriers& Carriers, uint8_t* Data, const uint8_t* Rows, size_t Stride,
                int64_t First, int32_t Count);

} // namespace effects::StreamRoom
