// Brightness (Increase) and contrast (Contrast, AdjustContrast).
#include "Effects.h"
#include "ExactType.h"
#include "Levels.h"
#include "PointKernels.h"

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
    // An override of AdjustContrast must see every channel byte, so tables only without one.
    TLevels Levels;
    const bool Tabulate = IsExactly<TEffects>(*this);
    if (Tabulate)
        MakeLevels(Levels, ASelection,
                   [&](TChannel c, uint8_t v) { return Kernels::Contrast(v, AIncrements[c]); });
    TContrastData Data{ASelection, AIncrements, Tabulate ? &Levels : nullptr};
    return PointOperation(Bitmap, ASelection, TScanEvent::Bind<&TEffects::DoContrast>(this), &Data);
}

void TEffects::DoContrast(const TPixelRef& PixelRef, int32_t&, int32_t&, void* Data, bool&) {
    const auto& D = *static_cast<const TContrastData*>(Data);
    if (D.Levels) return ApplyLevels(PixelRef, D.Selection, *D.Levels);
    // Through the virtual method, so that an override serves the whole operation.
    for (int c = chBlue; c <= chAlpha; ++c)
        if (D.Selection[c]) AdjustContrast(*PixelRef[c], D.Increments[c]);
}

void TEffects::AdjustContrast(uint8_t& Value, TIncrement Increment) {
    Value = Kernels::Contrast(Value, Increment);
}
