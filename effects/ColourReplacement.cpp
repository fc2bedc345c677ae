// Colour replacement: whole pixels replaced where a range test on their channels succeeds.
#include "Effects.h"
#include "ExactType.h"
#include "Levels.h"
#include "PointKernels.h"

namespace {

void Replace(const TPixelRef& PixelRef, const TPixel& Pixel) {
    for (int c = chBlue; c <= chAlpha; ++c) *PixelRef[c] = Pixel[c];
}

// Whether one channel's byte matches: its range test, used directly or reversed.
bool ChannelMatches(uint8_t V, uint8_t Min, uint8_t Max, TChangeType ChangeType) {
    return Kernels::Outcome(Kernels::Inside(V, Min, Max), ChangeType == ctNotEqual);
}

} // namespace

bool TEffects::Change(TBitmap* Bitmap, TChannel AChannel, uint8_t AMin, uint8_t AMax, TPixel APixel,
                      TChangeType AChangeType) {
    // No selection to check: the tested channel is always one. An override of CheckValue
    // must see every pixel, so the table only without one.
    TLevels Matches;
    const bool Tabulate = IsExactly<TEffects>(*this);
    if (Tabulate)
        MakeLevels(Matches, Only(AChannel), [&](TChannel, uint8_t v) {
            return static_cast<uint8_t>(ChannelMatches(v, AMin, AMax, AChangeType));
        });
    TChangeData Data{AChannel, AMin, AMax, APixel, AChangeType, Tabulate ? &Matches : nullptr};
    return RunScan(TScanEvent::Bind<&TEffects::DoChange>(this), Bitmap, &Data);
}

bool TEffects::ChangeRange(TBitmap* Bitmap, TPixel AMin, TPixel AMax, TPixel APixel,
                           TChangeTypes AChangeTypes, TChangeType AChangeType, bool AAlpha) {
    // Overrides of the tests must see every pixel, so the per-channel table only without.
    TLevels Matches;
    const bool Tabulate = IsExactly<TEffects>(*this);
    if (Tabulate)
        MakeLevels(Matches, AllChannels, [&](TChannel c, uint8_t v) {
            return static_cast<uint8_t>(ChannelMatches(v, AMin[c], AMax[c], AChangeTypes[c]));
        });
    TChangeRangeData Data{
        AMin, AMax, APixel, AChangeTypes, AChangeType, AAlpha, Tabulate ? &Matches : nullptr};
    return RunScan(TScanEvent::Bind<&TEffects::DoChangeRange>(this), Bitmap, &Data);
}

void TEffects::DoChange(const TPixelRef& PixelRef, int32_t&, int32_t&, void* Data, bool&) {
    const auto& D = *static_cast<const TChangeData*>(Data);
    const uint8_t V = *PixelRef[D.Channel];
    if (D.Matches ? (*D.Matches)[D.Channel][V] != 0 : CheckValue(V, D.Min, D.Max, D.ChangeType))
        Replace(PixelRef, D.Pixel);
}

void TEffects::DoChangeRange(const TPixelRef& PixelRef, int32_t&, int32_t&, void* Data, bool&) {
    const auto& D = *static_cast<const TChangeRangeData*>(Data);
    bool Match;
    if (D.Matches) {
        // CheckPixel without the calls: any channel taking part matches, then the reversal.
        const TLevels& M = *D.Matches;
        const bool Any =
            (M[chBlue][*PixelRef[chBlue]] | M[chGreen][*PixelRef[chGreen]] |
             M[chRed][*PixelRef[chRed]] | (D.Alpha & M[chAlpha][*PixelRef[chAlpha]])) != 0;
        Match = Kernels::Outcome(Any, D.ChangeType == ctNotEqual);
    } else {
        Match = CheckPixel(PixelRef, D.Min, D.Max, D.ChangeTypes, D.ChangeType, D.Alpha);
    }
    // The replacement takes the alpha byte too, whether alpha took part in the test or not.
    if (Match) Replace(PixelRef, D.Pixel);
}

bool TEffects::CheckValue(uint8_t Value, uint8_t Min, uint8_t Max, TChangeType ChangeType) {
    return ChannelMatches(Value, Min, Max, ChangeType);
}

bool TEffects::CheckPixel(const TPixelRef& PixelRef, TPixel Min, TPixel Max,
                          TChangeTypes ChangeTypes, TChangeType ChangeType, bool Alpha) {
    TSelection Matches;
    for (int c = chBlue; c <= chAlpha; ++c)
        Matches[c] = ChannelMatches(*PixelRef[c], Min[c], Max[c], ChangeTypes[c]);
    const bool Any = Alpha ? CheckSelection(Matches, {}) : CheckSelection(Matches, {chAlpha});
    return Kernels::Outcome(Any, ChangeType == ctNotEqual);
}
