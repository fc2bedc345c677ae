// Tone operations: Saturation, Solorize and Posterize.
#include <algorithm>

#include "Effects.h"
#include "internal/Arguments.h"
#include "internal/ExactType.h"
#include "internal/Levels.h"
#include "internal/PointKernels.h"
#include "internal/PointRows.h"
#include "internal/RowKernels.h"
#include "internal/WideRows.h"

namespace effects {

namespace {

// The pixel's bytes, read once: the steps' stores through the byte pointers could
// otherwise alias every later read.
TPixel Load(const TPixelRef& PixelRef) {
    return TPixel{*PixelRef[chBlue], *PixelRef[chGreen], *PixelRef[chRed], *PixelRef[chAlpha]};
}

// The integer mean of the selected channels; the selection holds at least one.
int32_t SelectedMean(const TPixel& Pixel, const TSelection& Selection) {
    int32_t Sum = 0, Count = 0;
    for (int c = chBlue; c <= chAlpha; ++c)
        if (Selection[c]) {
            Sum += Pixel[c];
            ++Count;
        }
    // Constant divisors: no hardware division per pixel.
    switch (Count) {
    case 1:
        return Kernels::Mean(Sum, 1);
    case 2:
        return Kernels::Mean(Sum, 2);
    case 3:
        return Kernels::Mean(Sum, 3);
    default:
        return Kernels::Mean(Sum, 4);
    }
}

} // namespace

bool TEffects::Saturation(TBitmap* Bitmap, TChannel Channel, uint8_t Factor) {
    return Saturation(Bitmap, Only(Channel), Factor);
}

bool TEffects::Saturation(TBitmap* Bitmap, TSelection ASelection, uint8_t AFactor) {
    Require(Bitmap, "Saturation", "Bitmap");
    if (IsExactly<TEffects>(*this)) {
        // Nothing can override a step of TEffects itself: the rows the scan would visit,
        // directly.
        if (!CheckSelection(ASelection, {})) return false;
        const int32_t Factor = AFactor;
        return TRowLoops::SelectedPixels(
            *this, Bitmap, ASelection, [Factor](auto Selected, uint8_t* P) {
                constexpr unsigned Bits = Selected;
                // Never 0 here; the guard keeps the unused loop of the empty selection defined.
                constexpr int32_t Count = std::max(PointRows::Count<Bits>(), 1);
                const int32_t M = Kernels::Mean(PointRows::SelectedSum<Bits>(P), Count);
                PointRows::MapChannels<Bits>(
                    P, [&](int, uint8_t V) { return Kernels::Saturate(V, M, Factor); });
            });
    }
    TShares Shares;
    for (int32_t d = -255; d <= 255; ++d)
        Shares[static_cast<size_t>(d + 255)] =
            static_cast<int16_t>(Kernels::SaturationShare(d, AFactor));
    TSaturationData Data{ASelection, AFactor, &Shares};
    return PointOperation(Bitmap, ASelection, TScanEvent::Bind<&TEffects::DoSaturation>(this),
                          &Data);
}

void TEffects::DoSaturation(const TPixelRef& PixelRef, int32_t&, int32_t&, void* Data, bool&) {
    const auto& D = *static_cast<const TSaturationData*>(Data);
    const TSelection Selection = D.Selection;
    const int32_t Factor = D.Factor;
    const TPixel Pixel = Load(PixelRef);
    const int32_t M = SelectedMean(Pixel, Selection);
    if (D.Shares) {
        const int16_t* Share = D.Shares->data() + 255 - M; // Share[v] for the distance v - M
        for (int c = chBlue; c <= chAlpha; ++c)
            if (Selection[c]) *PixelRef[c] = static_cast<uint8_t>(M + Share[Pixel[c]]);
        return;
    }
    for (int c = chBlue; c <= chAlpha; ++c)
        if (Selection[c]) *PixelRef[c] = Kernels::Saturate(Pixel[c], M, Factor);
}

bool TEffects::Solorize(TBitmap* Bitmap, TChannel Channel, uint8_t Factor) {
    return Solorize(Bitmap, Only(Channel), Factor);
}

namespace {

// The rows the scan would visit, directly, for TEffects itself. A function of its own: with
// the argument check in the same body, GCC 12 made the pixel loop run at half its speed.
bool SolorizeRows(TEffects& E, TBitmap* Bitmap, const TSelection& ASelection, int32_t Factor) {
    return TRowLoops::SelectedPixels(E, Bitmap, ASelection, [Factor](auto Selected, uint8_t* P) {
        constexpr unsigned Bits = Selected;
        constexpr int32_t Count = std::max(PointRows::Count<Bits>(), 1);
        const bool Above = Kernels::Mean(PointRows::SelectedSum<Bits>(P), Count) > Factor;
        PointRows::MapChannels<15>(P,
                                   [Above](int, uint8_t V) { return Kernels::InvertIf(V, Above); });
    });
}

} // namespace

bool TEffects::Solorize(TBitmap* Bitmap, TSelection ASelection, uint8_t AFactor) {
    Require(Bitmap, "Solorize", "Bitmap");
    if (IsExactly<TEffects>(*this)) {
        // Nothing can override a step of TEffects itself.
        if (!CheckSelection(ASelection, {})) return false;
        return SolorizeRows(*this, Bitmap, ASelection, AFactor);
    }
    TSolorizeData Data{ASelection, AFactor};
    return PointOperation(Bitmap, ASelection, TScanEvent::Bind<&TEffects::DoSolorize>(this), &Data);
}

void TEffects::DoSolorize(const TPixelRef& PixelRef, int32_t&, int32_t&, void* Data, bool&) {
    const auto& D = *static_cast<const TSolorizeData*>(Data);
    // The selection only chooses the channels of the mean; the whole pixel is inverted.
    const TPixel Pixel = Load(PixelRef);
    // Written either way, so that the data-dependent test costs no mispredicted branch.
    const bool Above = SelectedMean(Pixel, D.Selection) > D.Factor;
    for (int c = chBlue; c <= chAlpha; ++c) *PixelRef[c] = Kernels::InvertIf(Pixel[c], Above);
}

bool TEffects::Posterize(TBitmap* Bitmap, TChannel Channel, uint8_t Factor) {
    return Posterize(Bitmap, Only(Channel), Factor);
}

bool TEffects::Posterize(TBitmap* Bitmap, TSelection ASelection, uint8_t AFactor) {
    Require(Bitmap, "Posterize", "Bitmap");
    // A step of 0 would divide by zero; 1 is the identity it stands for.
    const uint8_t Factor = AFactor == 0 ? uint8_t(1) : AFactor;
    // Every result once, in the caller's rounding mode, which the call does not change.
    TLevels Levels;
    MakeLevels(Levels, ASelection,
               [Factor](TChannel, uint8_t v) { return Kernels::Posterize(v, Factor); });
    if (IsExactly<TEffects>(*this)) {
        // Nothing can override a step of TEffects itself: the rows the scan would visit,
        // directly.
        if (!CheckSelection(ASelection, {})) return false;
        return TRowLoops::LevelRows(*this, Bitmap, ASelection, Levels);
    }
    TPosterizeData Data{ASelection, Factor, &Levels};
    return PointOperation(Bitmap, ASelection, TScanEvent::Bind<&TEffects::DoPosterize>(this),
                          &Data);
}

void TEffects::DoPosterize(const TPixelRef& PixelRef, int32_t&, int32_t&, void* Data, bool&) {
    const auto& D = *static_cast<const TPosterizeData*>(Data);
    if (D.Levels) return ApplyLevels(PixelRef, D.Selection, *D.Levels);
    // Posterize never stores 0; a record built elsewhere still must not divide by zero.
    const int32_t F = D.Factor == 0 ? 1 : D.Factor;
    for (int c = chBlue; c <= chAlpha; ++c)
        if (D.Selection[c]) *PixelRef[c] = Kernels::Posterize(*PixelRef[c], F);
}

} // namespace effects
