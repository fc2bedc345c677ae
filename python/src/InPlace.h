// The shape of the operations that work on one picture in place (the point operations,
// Pixelate, RoughBlur, Import): the result is Out, or a new array, holding a copy of the
// input that the operation then changes where it lies.
#pragma once

#include "Arrays.h"

namespace pyeffects {

// Op(E, Bitmap) runs with the GIL released and says whether the library gave a result.
template <class F>
py::array InPlace(py::handle Img, const TMaskArgs& Mask, py::handle Out, const char* What, F&& Op) {
    const TArrayIn In = TakePicture(Img, "img");
    py::array Result = TakeOutput(Out, In.Height, In.Width, 4);
    CheckOverlap(Result, In.Array, "img");
    TEffects E(nullptr);
    UseCallThreads(E);
    std::optional<TArrayIn> MaskHolder;
    ApplyMask(E, Mask, In.Height, In.Width, MaskHolder);
    CopyPixels(In, Result);
    if (In.Empty()) return Result;
    TBitmap B;
    BorrowArray(B, Result, false);
    const bool Ok = Released([&] { return Op(E, B); });
    Settle(B, Result);
    if (!Ok) NoResult(What);
    return Result;
}

// Channel selections, pixels, per-channel values and masks cross as plain tuples.
using TMaskTuple = std::tuple<py::object, TPixel, TPixel>;
inline TMaskArgs MaskOf(const TMaskTuple& T) {
    return {std::get<0>(T), std::get<1>(T), std::get<2>(T)};
}

} // namespace pyeffects
