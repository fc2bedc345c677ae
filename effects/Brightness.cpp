// Brightness (Increase) and contrast (Contrast, AdjustContrast).
#include "Effects.h"
#include "internal/Arguments.h"
#include "internal/ExactType.h"
#include "internal/Levels.h"
#include "internal/PointKernels.h"
#include "internal/PointRows.h"
#include "internal/RowKernels.h"
#include "internal/WideRows.h"

namespace effects {

bool TEffects::Increase(TBitmap* Bitmap, TChannel Channel, TIncrement Increment,
                        bool IgnoreBorder) {
    TSelection IgnoreBorders = NoChannels;
    IgnoreBorders[Channel] = IgnoreBorder;
    TIncrements Increments{0, 0, 0, 0};
    Increments[Channel] = Increment;
    return Increase(Bitmap, Only(Channel), IgnoreBorders, Increments);
}

bool TEffects::Increase(TBitmap* Bitmap, TSelection ASelection, TSelection AIgnoreBorders,
                        TIncrements AIncrements) {
    Require(Bitmap, "Increase", "Bitmap");
    if (IsExactly<TEffects>(*this)) {
        // Nothing can override a step of TEffects itself: the rows the scan would visit,
        // directly, in arithmetic that vectorises.
        if (!CheckSelection(ASelection, {})) return false;
        std::array<Kernels::TIncrease, 4> By;
        for (int c = chBlue; c <= chAlpha; ++c)
            By[c] = Kernels::IncreaseBy(AIncrements[c], AIgnoreBorders[c]);
        return TRowLoops::SelectedPixels(
            *this, Bitmap, ASelection, [By](auto Selected, uint8_t* P) {
                PointRows::MapChannels<decltype(Selected)::value>(
                    P, [&](int c, uint8_t V) { return Kernels::Increase(V, By[c]); });
            });
    }
    TLevels Levels;
    MakeLevels(Levels, ASelection, [&](TChannel c, uint8_t v) {
        return Kernels::Increase(v, AIncrements[c], AIgnoreBorders[c]);
    });
    TIncreaseData Data{ASelection, AIgnoreBorders, AIncrements, &Levels};
    return PointOperation(Bitmap, ASelection, TScanEvent::Bind<&TEffects::DoIncrease>(this), &Data);
}

void TEffects::DoIncrease(const TPixelRef& PixelRef, int32_t&, int32_t&, void* Data, bool&) {
    const auto& D = *static_cast<const TIncreaseData*>(Data);
    if (D.Levels) return ApplyLevels(PixelRef, D.Selection, *D.Levels);
    for (int c = chBlue; c <= chAlpha; ++c)
        if (D.Selection[c])
            *PixelRef[c] = Kernels::Increase(*PixelRef[c], D.Increments[c], D.IgnoreBorders[c]);
}

bool TEffects::Contrast(TBitmap* Bitmap, TChannel Channel, TIncrement Increment) {
    TIncrements Increments{0, 0, 0, 0};
    Increments[Channel] = Increment;
    return Contrast(Bitmap, Only(Channel), Increments);
}

bool TEffects::Contrast(TBitmap* Bitmap, TSelection ASelection, TIncrements AIncrements) {
    Require(Bitmap, "Contrast", "Bitmap");
    // An override of AdjustContrast must see every channel byte: the step calls it.
    if (!IsExactly<TEffects>(*this)) {
        TContrastData Data{ASelection, AIncrements};
        return PointOperation(Bitmap, ASelection, TScanEvent::Bind<&TEffects::DoContrast>(this),
                              &Data);
    }
    // Nothing can override a step of TEffects itself: the rows the scan would visit, directly,
    // through a table of AdjustContrast's results.
    if (!CheckSelection(ASelection, {})) return false;
    TLevels Levels;
    MakeLevels(Levels, ASelection,
               [&](TChannel c, uint8_t v) { return Kernels::Contrast(v, AIncrements[c]); });
    return TRowLoops::LevelRows(*this, Bitmap, ASelection, Levels);
}

void TEffects::DoContrast(const TPixelRef& PixelRef, int32_t&, int32_t&, void* Data, bool&) {
    const auto& D = *static_cast<const TContrastData*>(Data);
    // Through the virtual method, so that an override serves the whole operation.
    for (int c = chBlue; c <= chAlpha; ++c)
        if (D.Selection[c]) AdjustContrast(*PixelRef[c], D.Increments[c]);
}

void TEffects::AdjustContrast(uint8_t& Value, TIncrement Increment) {
    Value = Kernels::Contrast(Value, Increment);
}

} // namespace effects
