// TCustomEffects: construction, the pixel scan, the pair scan and the event swaps.
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <typeinfo>

#include "../image/internal/Checked.h"
#include "Effects.h"
#include "internal/Arguments.h"
#include "internal/RowScan.h"

namespace effects {

const int32_t PixelSize = BytesPerPixel[pf32bit];
const char* const SNoData = "No data";
const char* const SOutOfBitmapSpace = "Out of bitmap space";

void RefuseNull(const char* Operation, const char* Argument) {
    throw EInvalidGraphicOperation(std::string(Operation) + ": " + Argument + " is null");
}

tagSIZE MakeSize(int32_t cx, int32_t cy) {
    return tagSIZE{cx, cy};
}

TCustomEffects::TCustomEffects(TComponent* AOwner) : TComponent(AOwner) {
    // Held until all three exist, so a failing allocation leaks none of them.
    auto Mask = std::make_unique<TBitmap>();
    auto Shape = std::make_unique<TShapePoints>();
    auto Range = std::make_unique<TBitmap>();
    FMaskBitmap = Mask.release();
    FShapePoints = Shape.release();
    FRangeType = rtRect;
    FTransparentRange = true;
    FRangeBitmap = Range.release();
    FPositivePixel = TPixel{0xFF, 0xFF, 0xFF, 0xFF};
    FNegativePixel = TPixel{0, 0, 0, 0};
}

TCustomEffects::~TCustomEffects() {
    delete FMaskBitmap;
    delete FShapePoints;
    delete FRangeBitmap;
}

bool TCustomEffects::Fill(TBitmap*, TChannel, uint8_t) {
    throw EAbstractError("Abstract Error: TCustomEffects::Fill");
}

bool TCustomEffects::Fill(TBitmap*, TSelection, TPixel) {
    throw EAbstractError("Abstract Error: TCustomEffects::Fill");
}

void TCustomEffects::ScanPixel(const TPixelRef& PixelRef, int32_t& HorzIndex, int32_t& VertIndex,
                               void* Data, bool& Continue, bool& Moved) {
    if (!FOnScan) {
        Continue = false;
        return;
    }
    const int32_t H = HorzIndex, V = VertIndex;
    FOnScan(PixelRef, HorzIndex, VertIndex, Data, Continue);
    Moved = HorzIndex != H || VertIndex != V;
}

namespace {

// A moved cursor must stay on a pixel boundary at or after the row start; anything else
// would hand out pointers outside the bitmap.
void CheckCursor(int32_t HorzIndex, int32_t VertIndex) {
    if (HorzIndex < 0 || HorzIndex % PixelSize != 0 || VertIndex < 0)
        throw EInvalidGraphicOperation("Scan cursor moved outside the bitmap");
}

} // namespace

TBitmap* TRowLoops::PrepareScan(TCustomEffects& E, TBitmap* Bitmap, TBitmap* Mask) {
    // HorzIndex is an Integer byte offset: a longer row cannot be addressed.
    if (!Checked::ProductFits(Bitmap->Width(), PixelSize, INT32_MAX))
        throw EInvalidGraphicOperation("Bitmap row too long to scan");
    Bitmap->PixelFormat(pf32bit);
    if (!E.FMasked) return nullptr;
    // A MaskBitmap property set to none counts as an empty mask.
    if (!Mask && E.FMaskBitmap && !E.FMaskBitmap->Empty()) Mask = E.FMaskBitmap;
    if (Mask && (Mask->Width() < Bitmap->Width() || Mask->Height() < Bitmap->Height())) {
        if (Mask == E.FMaskBitmap)
            Mask = nullptr;
        else
            E.ComputeMask(Mask, MakeSize(Bitmap->Width(), Bitmap->Height()), true);
    }
    if (Mask) Mask->PixelFormat(pf32bit);
    return Mask;
}

bool TCustomEffects::ScanBitmap(TBitmap* Bitmap, void* Data, TBitmap* Mask) {
    Require(Bitmap, "ScanBitmap", "Bitmap");
    if (Bitmap->Empty()) return false;
    Mask = TRowLoops::PrepareScan(*this, Bitmap, Mask);
    const int32_t RowBytes = Bitmap->Width() * PixelSize;
    const uint32_t Positive = RowScan::Word(FPositivePixel);

    // The cursor lives in registers (Horz, Vert); the handler gets copies in memory and
    // they are read back only to see whether it moved them, so the common step does not
    // wait on a store and reload. Whether rows have a mask row is fixed for the whole scan,
    // so the walk is compiled once for each, and no pixel tests it.
    const auto Walk = [Bitmap, Mask, RowBytes, Positive](auto Step, auto Masked) {
        int32_t Vert = 0;
        bool Moved = false;
        while (Vert < Bitmap->Height()) {
            uint8_t* Line = Bitmap->ScanLine(Vert);
            const uint8_t* MaskLine = nullptr;
            if constexpr (Masked) MaskLine = Mask->ScanLine(Vert);
            int32_t Horz = 0;
            Moved = false;
            while (Horz < RowBytes) {
                if constexpr (Masked) {
                    if (!RowScan::Selects(MaskLine, Horz / PixelSize, Positive)) {
                        Moved = false;
                        Horz += PixelSize;
                        continue;
                    }
                }
                uint8_t* P = Line + Horz;
                const TPixelRef PixelRef{P, P + 1, P + 2, P + 3};
                int32_t HorzIndex = Horz, VertIndex = Vert;
                bool Continue = true;
                Moved = false;
                if (!Step(PixelRef, HorzIndex, VertIndex, Continue, Moved)) return;
                if (Moved) {
                    if (VertIndex >= Bitmap->Height()) return;
                    CheckCursor(HorzIndex, VertIndex);
                    Horz = HorzIndex;
                    Vert = VertIndex;
                    Line = Bitmap->ScanLine(Vert);
                    if constexpr (Masked) MaskLine = Mask->ScanLine(Vert);
                } else {
                    if (HorzIndex != Horz || VertIndex != Vert) [[unlikely]] {
                        // An overridden step changed the cursor without reporting it: the
                        // scan goes on from there in the current row.
                        CheckCursor(HorzIndex, VertIndex);
                        Horz = HorzIndex;
                        Vert = VertIndex;
                    }
                    Horz += PixelSize;
                }
            }
            if (!Moved) ++Vert;
        }
    };
    const auto Run = [&](auto Step) {
        if (Mask)
            Walk(Step, std::true_type{});
        else
            Walk(Step, std::false_type{});
    };
    // TEffects overrides none of the framework's steps, so for it (and for this class) the
    // base step runs inline: it reports a move exactly when the cursor changed, so one
    // comparison serves both. Descendants may override ScanPixel and get the virtual call.
    static_assert(
        std::is_same_v<decltype(&TEffects::ScanPixel), decltype(&TCustomEffects::ScanPixel)>,
        "the scan calls the base step directly for TEffects");
    if (typeid(*this) == typeid(TEffects) || typeid(*this) == typeid(TCustomEffects))
        Run([this, Data](const TPixelRef& R, int32_t& H, int32_t& V, bool& C, bool& M) {
            // Read per pixel: a handler may assign another one, or none, as it goes.
            const TScanEvent Event = FOnScan;
            if (!Event) return false;
            const int32_t Horz = H, Vert = V;
            Event(R, H, V, Data, C);
            M = H != Horz || V != Vert;
            return C;
        });
    else
        Run([this, Data](const TPixelRef& R, int32_t& H, int32_t& V, bool& C, bool& M) {
            ScanPixel(R, H, V, Data, C, M);
            return C;
        });
    return true;
}

void TCustomEffects::ScanPairPixel(const TPixelRef& PixelRef, int32_t& HorzIndex,
                                   int32_t& VertIndex, void* Data, bool& Continue) {
    if (!FOnScanPair) return;
    auto* PairData = static_cast<TPairData*>(Data);
    FOnScanPair(PixelRef, HorzIndex, VertIndex, PairData->Lines, PairData->Data, Continue);
}

bool TCustomEffects::ScanPair(TBitmap* SourceBitmap, TBitmap* TargetBitmap, void* Data,
                              TBitmap* Mask) {
    Require(SourceBitmap, "ScanPair", "SourceBitmap");
    Require(TargetBitmap, "ScanPair", "TargetBitmap");
    if (SourceBitmap->Empty() || TargetBitmap->Empty()) return false;
    // The second bitmap first: when both are the same, its row pointers stay valid.
    TargetBitmap->PixelFormat(pf32bit);
    TPairData PairData;
    PairData.Lines.resize(static_cast<size_t>(TargetBitmap->Height()));
    for (int32_t i = 0; i < TargetBitmap->Height(); ++i)
        PairData.Lines[static_cast<size_t>(i)] = TargetBitmap->ScanLine(i);
    PairData.Data = Data;
    return RunScan(TScanEvent::Bind<&TCustomEffects::ScanPairPixel>(this), SourceBitmap, &PairData,
                   Mask);
}

bool TCustomEffects::RunScan(TScanEvent Step, TBitmap* Bitmap, void* Data, TBitmap* Mask) {
    TSwap<TScanEvent> Swap(FOnScan, Step);
    return ScanBitmap(Bitmap, Data, Mask);
}

bool TCustomEffects::RunPair(TScanPairEvent Step, TBitmap* Scanned, TBitmap* Rows, void* Data,
                             TBitmap* Mask) {
    TSwap<TScanPairEvent> Swap(FOnScanPair, Step);
    return ScanPair(Scanned, Rows, Data, Mask);
}

bool TCustomEffects::RunRange(TScanRangeEvent Step, TBitmap* Bitmap, tagSIZE ASize, void* Data,
                              TBitmap* Range, TBitmap* Mask) {
    TSwap<TScanRangeEvent> Swap(FOnScanRange, Step);
    return ScanRange(Bitmap, ASize, Data, Range, Mask);
}

void TCustomEffects::FillUnmasked(TBitmap* Bitmap, const TPixel& Pixel) {
    TSwap<bool> Swap(FMasked, false);
    Fill(Bitmap, AllChannels, Pixel);
}

} // namespace effects
