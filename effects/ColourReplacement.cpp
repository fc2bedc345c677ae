// Colour replacement: whole pixels replaced where a range test on their channels succeeds.
#include "Effects.h"
#include "PointKernels.h"

namespace {

void Replace(const TPixelRef& PixelRef, const TPixel& Pixel) {
    for (int c = chBlue; c <= chAlpha; ++c) *PixelRef[c] = Pixel[c];
}

} // namespace

bool TEffects::Change(TBitmap* Bitmap, TChannel AChannel, uint8_t AMin, uint8_t AMax, TPixel APixel,
                      TChangeType AChangeType) {
    // No selection to check: the tested channel is always one.
    TChangeData Data{AChannel, AMin, AMax, APixel, AChangeType};
    return RunScan(TScanEvent::Bind<&TEffects::DoChange>(this), Bitmap, &Data);
}

bool TEffects::ChangeRange(TBitmap* Bitmap, TPixel AMin, TPixel AMax, TPixel APixel,
                           TChangeTypes AChangeTypes, TChangeType AChangeType, bool AAlpha) {
    TChangeRangeData Data{AMin, AMax, APixel, AChangeTypes, AChangeType, AAlpha};
    return RunScan(TScanEvent::Bind<&TEffects::DoChangeRange>(this), Bitmap, &Data);
}

void TEffects::DoChange(const TPixelRef& PixelRef, int32_t&, int32_t&, void* Data, bool&) {
    const auto& D = *static_cast<const TChangeData*>(Data);
    if (CheckValue(*PixelRef[D.Channel], D.Min, D.Max, D.ChangeType)) Replace(PixelRef, D.Pixel);
}

void TEffects::DoChangeRange(const TPixelRef& PixelRef, int32_t&, int32_t&, void* Data, bool&) {
    const auto& D = *static_cast<const TChangeRangeData*>(Data);
    // The replacement takes the alpha byte too, whether alpha took part in the test or not.
    if (CheckPixel(PixelRef, D.Min, D.Max, D.ChangeTypes, D.ChangeType, D.Alpha))
        Replace(PixelRef, D.Pixel);
}

bool TEffects::CheckValue(uint8_t Value, uint8_t Min, uint8_t Max, TChangeType ChangeType) {
    return Kernels::Outcome(Kernels::Inside(Value, Min, Max), ChangeType == ctNotEqual);
}

bool TEffects::CheckPixel(const TPixelRef& PixelRef, TPixel Min, TPixel Max,
                          TChangeTypes ChangeTypes, TChangeType ChangeType, bool Alpha) {
    TSelection Matches;
    for (int c = chBlue; c <= chAlpha; ++c)
        Matches[c] = Kernels::Outcome(Kernels::Inside(*PixelRef[c], Min[c], Max[c]),
                                      ChangeTypes[c] == ctNotEqual);
    const bool Any = Alpha ? CheckSelection(Matches, {}) : CheckSelection(Matches, {chAlpha});
    return Kernels::Outcome(Any, ChangeType == ctNotEqual);
}
