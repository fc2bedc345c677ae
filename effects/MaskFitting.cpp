// Fitting MaskBitmap to other sizes: stretched or centred, or cut out under a placed
// source.
#include <algorithm>
#include <cstdint>
#include <memory>

#include "../image/internal/Checked.h"
#include "Effects.h"
#include "internal/Arguments.h"

namespace effects {

namespace {

// MaskBitmap set to none through the property is taken as an empty mask.
bool HasPixels(const TBitmap* B) {
    return B && !B->Empty();
}

} // namespace

void TCustomEffects::ComputeMask(TBitmap* TargetBitmap, tagSIZE TargetSize, bool Scale) {
    Require(TargetBitmap, "ComputeMask", "TargetBitmap");
    const tagSIZE M = HasPixels(FMaskBitmap) ? MakeSize(FMaskBitmap->Width(), FMaskBitmap->Height())
                                             : MakeSize(0, 0);
    const tagSIZE T = TargetSize;
    TargetBitmap->SetSize(T.cx, T.cy);
    const bool Wider = T.cx > M.cx;
    const bool Taller = T.cy > M.cy;
    // Where the mask does not reach, nothing is selected.
    if (Wider || Taller) FillUnmasked(TargetBitmap, FNegativePixel);

    TRect S, D;
    if (Scale) {
        S = Rect(0, 0, M.cx, M.cy);
        D = Rect(0, 0, T.cx, T.cy);
    } else {
        // Centred along each axis on its own; an odd surplus goes to the high side.
        S.Left = std::clamp((M.cx - T.cx) / 2, 0, M.cx);
        S.Right = std::min(Checked::Add(S.Left, T.cx), M.cx);
        D.Left = Wider ? (T.cx - M.cx) / 2 : 0;
        D.Right = Wider ? D.Left + M.cx : T.cx;
        S.Top = std::clamp((M.cy - T.cy) / 2, 0, M.cy);
        S.Bottom = std::min(Checked::Add(S.Top, T.cy), M.cy);
        D.Top = Taller ? (T.cy - M.cy) / 2 : 0;
        D.Bottom = Taller ? D.Top + M.cy : T.cy;
    }
    if (HasPixels(FMaskBitmap) && !TargetBitmap->Empty())
        TargetBitmap->Canvas()->CopyRect(D, FMaskBitmap->Canvas(), S);
}

void TCustomEffects::ComputeMask(TBitmap* Mask, tagSIZE SourceSize, tagSIZE TargetSize, int32_t X,
                                 int32_t Y) {
    Require(Mask, "ComputeMask", "Mask");
    // Works on copies; only the clipping matters, not whether the area was valid.
    ComputeSize(SourceSize, TargetSize, X, Y);
    const int32_t W = std::max(SourceSize.cx, 0);
    const int32_t H = std::max(SourceSize.cy, 0);
    Mask->SetSize(W, H);
    if (W > 0 && H > 0 && HasPixels(FMaskBitmap)) {
        // Past the last Integer there is no mask to copy anyway.
        Mask->Canvas()->CopyRect(Rect(0, 0, W, H), FMaskBitmap->Canvas(),
                                 Rect(X, Y, Checked::Add(X, W), Checked::Add(Y, H)));
    }
}

void TCustomEffects::CorrectMask(tagSIZE Size, bool Scale) {
    auto Fitted = std::make_unique<TBitmap>();
    ComputeMask(Fitted.get(), Size, Scale);
    delete FMaskBitmap;
    FMaskBitmap = Fitted.release();
}

} // namespace effects
