// Size arithmetic: clipping a placed rectangle, fitting a box to proportions, scaled
// copies.
#include <algorithm>
#include <cstdint>
#include <memory>

#include "../image/internal/Checked.h"
#include "Effects.h"
#include "internal/Arguments.h"

namespace effects {

bool TCustomEffects::ComputeSize(tagSIZE& SourceSize, tagSIZE TargetSize, int32_t& X, int32_t& Y) {
    // 64-bit sums: a far position plus a large size must not wrap into the area.
    if (X < 0) {
        SourceSize.cx = std::max(Checked::Add(SourceSize.cx, X), 0);
        X = 0;
    }
    if (Y < 0) {
        SourceSize.cy = std::max(Checked::Add(SourceSize.cy, Y), 0);
        Y = 0;
    }
    if (TargetSize.cx <= 0 || TargetSize.cy <= 0) return false;
    if (int64_t(X) + SourceSize.cx > TargetSize.cx) SourceSize.cx = std::max(TargetSize.cx - X, 0);
    if (int64_t(Y) + SourceSize.cy > TargetSize.cy) SourceSize.cy = std::max(TargetSize.cy - Y, 0);
    return true;
}

bool TCustomEffects::ComputeBitmap(TBitmap* SourceBitmap, TBitmap* TargetBitmap, tagSIZE TargetSize,
                                   int32_t& X, int32_t& Y) {
    Require(SourceBitmap, "ComputeBitmap", "SourceBitmap");
    Require(TargetBitmap, "ComputeBitmap", "TargetBitmap");
    const int32_t X0 = X, Y0 = Y;
    tagSIZE Size = MakeSize(SourceBitmap->Width(), SourceBitmap->Height());
    if (!ComputeSize(Size, TargetSize, X, Y)) return false;
    TargetBitmap->PixelFormat(SourceBitmap->PixelFormat());
    TargetBitmap->SetSize(Size.cx, Size.cy);
    const int32_t Left = X0 < 0 ? Checked::Saturate(-int64_t(X0)) : 0;
    const int32_t Top = Y0 < 0 ? Checked::Saturate(-int64_t(Y0)) : 0;
    if (Size.cx > 0 && Size.cy > 0)
        TargetBitmap->Canvas()->CopyRect(Rect(0, 0, Size.cx, Size.cy), SourceBitmap->Canvas(),
                                         Rect(Left, Top, Left + Size.cx, Top + Size.cy));
    return true;
}

bool TCustomEffects::AdjustSize(tagSIZE SourceSize, tagSIZE& TargetSize) {
    if (TargetSize.cx <= 0 || TargetSize.cy <= 0) return false;
    // Exact comparison of SourceSize.cy / TargetSize.cy with SourceSize.cx / TargetSize.cx.
    // The new side is at most the side it replaces, so the 64-bit quotient fits.
    const int64_t HeightRatio = int64_t(SourceSize.cy) * TargetSize.cx;
    const int64_t WidthRatio = int64_t(SourceSize.cx) * TargetSize.cy;
    if (HeightRatio > WidthRatio) {
        if (SourceSize.cy == 0) return false;
        TargetSize.cx = Checked::Saturate(int64_t(TargetSize.cy) * SourceSize.cx / SourceSize.cy);
    } else {
        // A 0 x 0 source has no proportions to fit.
        if (SourceSize.cx == 0) return false;
        TargetSize.cy = Checked::Saturate(int64_t(TargetSize.cx) * SourceSize.cy / SourceSize.cx);
    }
    return TargetSize.cx > 0 && TargetSize.cy > 0;
}

bool TCustomEffects::CopyBitmap(TBitmap* SourceBitmap, TBitmap* TargetBitmap, tagSIZE TargetSize) {
    Require(SourceBitmap, "CopyBitmap", "SourceBitmap");
    Require(TargetBitmap, "CopyBitmap", "TargetBitmap");
    if (SourceBitmap->Empty()) return false;
    tagSIZE T = TargetSize;
    const bool Result = AdjustSize(MakeSize(SourceBitmap->Width(), SourceBitmap->Height()), T);
    // A negative box (only when called directly with one) leaves an empty target.
    T.cx = std::max(T.cx, 0);
    T.cy = std::max(T.cy, 0);
    TargetBitmap->PixelFormat(SourceBitmap->PixelFormat());
    TargetBitmap->SetSize(T.cx, T.cy);
    if (!TargetBitmap->Empty())
        TargetBitmap->Canvas()->StretchDraw(Rect(0, 0, T.cx, T.cy), SourceBitmap);
    return Result;
}

bool TCustomEffects::ScaleBitmap(TBitmap*& Bitmap, tagSIZE Size) {
    Require(Bitmap, "ScaleBitmap", "Bitmap");
    if (Bitmap->Empty() || Size.cx < 1 || Size.cy < 1) return false;
    if (Bitmap->Width() == Size.cx && Bitmap->Height() == Size.cy) return true;
    auto Scaled = std::make_unique<TBitmap>();
    CopyBitmap(Bitmap, Scaled.get(), Size);
    delete Bitmap;
    Bitmap = Scaled.release();
    return true;
}

} // namespace effects
