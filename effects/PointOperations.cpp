// The shape of channel-limited point operations, and Fill and Invert on it.
#include "Effects.h"
#include "internal/Arguments.h"
#include "internal/ExactType.h"
#include "internal/PointKernels.h"
#include "internal/PointRows.h"
#include "internal/RowKernels.h"

namespace effects {

// Step runs only if at least one channel is selected; otherwise the result is false and RunScan is
// never called. Data goes to Step untyped, so it must point to the type that Step casts it to.
bool TEffects::PointOperation(TBitmap* Bitmap, const TSelection& ASelection, TScanEvent Step,
                              void* Data) {
    if (!CheckSelection(ASelection, {})) return false;
    return RunScan(Step, Bitmap, Data);
}

// True as soon as one selected channel is not in AExcluded. With only alpha selected and alpha
// excluded the result is false, as for an empty selection.
bool TEffects::CheckSelection(TSelection ASelection, TChannels AExcluded) {
    for (int c = chBlue; c <= chAlpha; ++c)
        if (!AExcluded.Contains(TChannel(c)) && ASelection[c]) return true;
    return false;
}

bool TEffects::Fill(TBitmap* Bitmap, TChannel Channel, uint8_t Value) {
    TPixel Pixel{0, 0, 0, 0};
    Pixel[Channel] = Value;
    return Fill(Bitmap, Only(Channel), Pixel);
}

bool TEffects::Fill(TBitmap* Bitmap, TSelection ASelection, TPixel APixel) {
    Require(Bitmap, "Fill", "Bitmap");
    // No selection check: an empty selection still scans (and converts) the bitmap.
    if (!IsExactly<TEffects>(*this)) {
        TFillData Data{ASelection, APixel};
        return RunScan(TScanEvent::Bind<&TEffects::DoFill>(this), Bitmap, &Data);
    }
    // Nothing can override a step of TEffects itself: the rows the scan would visit, directly.
    return TRowLoops::SelectedPixels(
        *this, Bitmap, ASelection, [APixel](auto Selected, uint8_t* P) {
            // MapChannels calls the kernel for selected channels only, so Fill gets a constant
            // true here and the old byte V is not used.
            PointRows::MapChannels<decltype(Selected)::value>(
                P, [&](int c, uint8_t V) { return Kernels::Fill(V, true, APixel[c]); });
        });
}

// Unselected channels are written too, with the byte they already hold.
void TEffects::DoFill(const TPixelRef& PixelRef, int32_t&, int32_t&, void* Data, bool&) {
    const auto& D = *static_cast<const TFillData*>(Data);
    for (int c = chBlue; c <= chAlpha; ++c)
        *PixelRef[c] = Kernels::Fill(*PixelRef[c], D.Selection[c], D.Pixel[c]);
}

bool TEffects::Invert(TBitmap* Bitmap, TChannel Channel) {
    return Invert(Bitmap, Only(Channel));
}

bool TEffects::Invert(TBitmap* Bitmap, TSelection ASelection) {
    Require(Bitmap, "Invert", "Bitmap");
    // This path leaves the selection check to PointOperation. The step gets the address of the
    // by-value parameter, which lives until the call returns.
    if (!IsExactly<TEffects>(*this))
        return PointOperation(Bitmap, ASelection, TScanEvent::Bind<&TEffects::DoInvert>(this),
                              &ASelection);
    if (!CheckSelection(ASelection, {})) return false;
    // The complement of a byte is the byte XOR FF: unselected bytes XOR 0.
    uint8_t Pattern[4];
    // With only blue selected the pattern is FF 00 00 00: a blue byte of 200 becomes 200 XOR 255 =
    // 55, which is 255 - 200, and the other three stay as they are.
    for (int c = chBlue; c <= chAlpha; ++c) Pattern[c] = ASelection[c] ? 0xFF : 0;
    return TRowLoops::BandRows(
        *this, Bitmap, nullptr, [&](uint8_t* Line, const uint8_t* MaskLine, int32_t W, int32_t) {
            // The length is in bytes, four per pixel, and is multiplied as size_t so that a wide
            // row does not overflow int32_t.
            if (!MaskLine)
                return RowKernels::Active.XorRow(Line, 4 * static_cast<size_t>(W), Pattern);
            RowScan::EachPixel(Line, MaskLine, W, FPositivePixel, [&](uint8_t* P) {
                for (int c = chBlue; c <= chAlpha; ++c)
                    P[c] = static_cast<uint8_t>(P[c] ^ Pattern[c]);
            });
        });
}

// Data is the TSelection itself, not a parameter struct as in DoFill.
void TEffects::DoInvert(const TPixelRef& PixelRef, int32_t&, int32_t&, void* Data, bool&) {
    const auto& S = *static_cast<const TSelection*>(Data);
    for (int c = chBlue; c <= chAlpha; ++c)
        if (S[c]) *PixelRef[c] = Kernels::Invert(*PixelRef[c]);
}

} // namespace effects
