// The pixel vocabulary and the scan contracts of the effects component.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "../image/Graphics.h"
#include "../image/GrayBitmap.h"
#include "../image/MemUtils.h"
#include "../image/Shape.h"
#include "../image/SysUtils.h"
#include "../image/Types.h"
#include "Event.h"

namespace effects {

// The byte order of a 32-bit pixel.
enum TChannel : uint8_t { chBlue, chGreen, chRed, chAlpha };

using TPixel = std::array<uint8_t, 4>;     // blue, green, red, alpha
using PPixel = const TPixel*;              // optional pixel argument; null for none
using TPixelRef = std::array<uint8_t*, 4>; // the four bytes of the visited pixel
using TSelection = std::array<bool, 4>;    // the channels an operation touches

constexpr TSelection AllChannels{true, true, true, true};
constexpr TSelection NoChannels{false, false, false, false};

// A set of channels (a bit per channel).
class TChannels {
public:
    constexpr TChannels() = default;
    constexpr TChannels(std::initializer_list<TChannel> List) {
        for (TChannel C : List) FBits = static_cast<uint8_t>(FBits | (1u << C));
    }
    constexpr bool Contains(TChannel C) const { return (FBits >> C) & 1u; }
    friend constexpr bool operator==(TChannels, TChannels) = default;

private:
    uint8_t FBits = 0;
};

// Bytes per pixel of the formats that have a whole number of them; 0 elsewhere.
constexpr std::array<int32_t, 9> BytesPerPixel{0, 0, 0, 1, 2, 2, 3, 4, 0};
// The pixel size the scans step by: the pf32bit entry, 4.
extern const int32_t PixelSize;

// Row pointers of the second bitmap of a pair scan, top row first.
using TLines = std::vector<uint8_t*>;

struct TPairData {
    TLines Lines;
    void* Data = nullptr;
};

enum TRangeType : uint8_t {
    rtRect,
    rtEllipse,
    rtFrame,
    rtStar5,
    rtStar6,
    rtTriangle0,
    rtTriangle1,
    rtTriangle2,
    rtTriangle3,
    rtRhomb,
    rtCross
};

struct TRangeData {
    tagSIZE Size;
    void* Data = nullptr;
};

enum TScanType : uint8_t { stImport, stExport };
enum TDistributionType : uint8_t { dtEven, dtCustom };
using TFactor = int32_t; // 1 .. 2147483647

// Events. None has a sender parameter.
using TScanEvent = TEvent<void(const TPixelRef& PixelRef, int32_t& HorzIndex, int32_t& VertIndex,
                               void* Data, bool& Continue)>;
using TScanPairEvent =
    TEvent<void(const TPixelRef& PixelRef, int32_t& HorzIndex, int32_t& VertIndex,
                const TLines& Lines, void* Data, bool& Continue)>;
using TScanRangeEvent =
    TEvent<void(const TPixelRef& PixelRef, int32_t& HorzIndex, int32_t& VertIndex,
                int32_t RangeIndex, const TRect& Rect, void* Data, bool& Continue)>;
using TImportEvent = TEvent<void(uint8_t& Data, void* P, int32_t Index, int32_t BitIndex)>;
using TExportEvent = TEvent<void(uint8_t Data, void* P, int32_t Index, int32_t BitIndex)>;

class EStreamError : public Exception {
public:
    using Exception::Exception;
};
class EBitmapError : public Exception {
public:
    using Exception::Exception;
};

extern const char* const SNoData;           // "No data"
extern const char* const SOutOfBitmapSpace; // "Out of bitmap space"

tagSIZE MakeSize(int32_t cx, int32_t cy);

// Operation parameter types.
using TIncrement = int16_t; // -255 .. 255
using TIncrements = std::array<TIncrement, 4>;
enum TChangeType : uint8_t { ctEqual, ctNotEqual };
using TChangeTypes = std::array<TChangeType, 4>;
using TRadius = uint8_t; // 1 .. 5
enum TSharpenType : uint8_t { stBrightness, stContrast };
enum TPixelateType : uint8_t { ptGet, ptSet };
using TRowData = std::array<TIntArray, 4>;
using TGrayBitmaps = std::array<TGrayBitmap*, 4>;

} // namespace effects
