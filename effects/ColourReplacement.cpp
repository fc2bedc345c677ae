// Colour replacement: whole pixels replaced where a range test on their channels succeeds.
#include "Effects.h"
#include "internal/Arguments.h"
#include "internal/ExactType.h"
#include "internal/PointKernels.h"
#include "internal/PointRows.h"

namespace effects {

namespace {

void Replace(const TPixelRef& PixelRef, const TPixel& Pixel) {
    for (int c = chBlue; c <= chAlpha; ++c) *PixelRef[c] = Pixel[c];
}

bool ChannelMatches(uint8_t V, uint8_t Min, uint8_t Max, TChangeType ChangeType) {
    return Kernels::Matches(V, Min, Max, ChangeType == ctNotEqual);
}

} // namespace

bool TEffects::Change(TBitmap* Bitmap, TChannel AChannel, uint8_t AMin, uint8_t AMax, TPixel APixel,
                      TChangeType AChangeType) {
    Require(Bitmap, "Change", "Bitmap");
    if (IsExactly<TEffects>(*this)) {
        // Nothing can override a step or a test of TEffects itself: the rows the scan would
        // visit, directly.
        const uint32_t Replacement = RowScan::Word(APixel);
        const bool Reversed = AChangeType == ctNotEqual;
        return PointRows::ByChannel(AChannel, [&](auto Tested) {
            constexpr int c = Tested;
            // The row function holds its values, so that each band's copy holds them.
            return TRowLoops::BandRows(
                *this, Bitmap, nullptr,
                [Positive = FPositivePixel, Replacement, AMin, AMax,
                 Reversed](uint8_t* Line, const uint8_t* MaskLine, int32_t W, int32_t) {
                    RowScan::EachPixel(Line, MaskLine, W, Positive, [&](uint8_t* P) {
                        // Every pixel stored whole, replaced or not: no jumps along the row.
                        const uint32_t Pixel = PointRows::Load(P);
                        const bool Match =
                            Kernels::Matches(PointRows::ByteOf(Pixel, c), AMin, AMax, Reversed);
                        PointRows::Store(P, Match ? Replacement : Pixel);
                    });
                });
        });
    }
    // No selection to check: the tested channel is always one. The step calls CheckValue
    // through the virtual table, so that an override sees every visited pixel.
    TChangeData Data{AChannel, AMin, AMax, APixel, AChangeType};
    return RunScan(TScanEvent::Bind<&TEffects::DoChange>(this), Bitmap, &Data);
}

bool TEffects::ChangeRange(TBitmap* Bitmap, TPixel AMin, TPixel AMax, TPixel APixel,
                           TChangeTypes AChangeTypes, TChangeType AChangeType, bool AAlpha) {
    Require(Bitmap, "ChangeRange", "Bitmap");
    if (IsExactly<TEffects>(*this)) {
        // Nothing can override a step or a test of TEffects itself: the rows the scan would
        // visit, directly.
        const uint32_t Replacement = RowScan::Word(APixel);
        const bool Reversed = AChangeType == ctNotEqual;
        std::array<bool, 4> ChannelReversed;
        for (int c = chBlue; c <= chAlpha; ++c) ChannelReversed[c] = AChangeTypes[c] == ctNotEqual;
        return TRowLoops::BandRows(
            *this, Bitmap, nullptr,
            [Positive = FPositivePixel, Replacement, AMin, AMax, ChannelReversed, Reversed,
             AAlpha](uint8_t* Line, const uint8_t* MaskLine, int32_t W, int32_t) {
                RowScan::EachPixel(Line, MaskLine, W, Positive, [&](uint8_t* P) {
                    const uint32_t Pixel = PointRows::Load(P);
                    bool M[4];
                    for (int c = chBlue; c <= chAlpha; ++c)
                        M[c] = Kernels::Matches(PointRows::ByteOf(Pixel, c), AMin[c], AMax[c],
                                                ChannelReversed[c]);
                    const bool Any = Kernels::AnyMatches(M[chBlue], M[chGreen], M[chRed],
                                                         M[chAlpha], AAlpha, Reversed);
                    PointRows::Store(P, Any ? Replacement : Pixel);
                });
            });
    }
    // The step calls CheckPixel (and it CheckSelection) through the virtual table, so that
    // overrides of the tests see every visited pixel.
    TChangeRangeData Data{AMin, AMax, APixel, AChangeTypes, AChangeType, AAlpha};
    return RunScan(TScanEvent::Bind<&TEffects::DoChangeRange>(this), Bitmap, &Data);
}

void TEffects::DoChange(const TPixelRef& PixelRef, int32_t&, int32_t&, void* Data, bool&) {
    const auto& D = *static_cast<const TChangeData*>(Data);
    const uint8_t V = *PixelRef[D.Channel];
    if (CheckValue(V, D.Min, D.Max, D.ChangeType)) Replace(PixelRef, D.Pixel);
}

void TEffects::DoChangeRange(const TPixelRef& PixelRef, int32_t&, int32_t&, void* Data, bool&) {
    const auto& D = *static_cast<const TChangeRangeData*>(Data);
    // The replacement takes the alpha byte too, whether alpha took part in the test or not.
    if (CheckPixel(PixelRef, D.Min, D.Max, D.ChangeTypes, D.ChangeType, D.Alpha))
        Replace(PixelRef, D.Pixel);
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

} // namespace effects
