// The shape of the operations that read one picture and write another (Blur, Sharpen,
// the turns): the target is Out or a new array, viewed by the library without a copy.
#pragma once

#include <cstring>

#include "InPlace.h"

namespace pyeffects {

// What the target holds before the operation: the library leaves some pixels of a turn
// under a mask as a new bitmap starts, white with alpha 0.
enum class TStart { Any, NewBitmap };

// Op(E, Source, Target) runs with the GIL released. Swap: the target has the sides
// exchanged. Out may be the input itself; the library is then handed one bitmap as both.
template <class F>
py::array SourceTarget(py::handle Img, const TMaskArgs& Mask, py::handle Out, bool Swap,
                       TStart Start, const char* What, F&& Op) {
    TArrayIn In = TakePicture(Img, "img");
    const int32_t H = Swap ? In.Width : In.Height, W = Swap ? In.Height : In.Width;
    py::array Result = TakeOutput(Out, H, W, 4);
    CheckOverlap(Result, In.Array, "img");
    TEffects E(nullptr);
    UseCallThreads(E);
    std::optional<TArrayIn> MaskHolder;
    ApplyMask(E, Mask, In.Height, In.Width, MaskHolder);
    if (In.Empty()) return Result;
    const bool Self = SameBytes(Result, In.Array);
    if (!Self && Start == TStart::NewBitmap && E.Masked()) {
        const uint32_t White = 0x00FFFFFFu; // bytes FF FF FF 00
        auto* P = static_cast<uint8_t*>(Result.mutable_data());
        for (py::ssize_t i = 0; i < Result.nbytes(); i += 4) std::memcpy(P + i, &White, 4);
    }
    // The source is only read: the library's calls take no const bitmaps.
    TBitmap Source, Target;
    Source.Borrow(In.Data, In.Width, In.Height, pf32bit, static_cast<size_t>(In.Width) * 4);
    if (!Self) BorrowArray(Target, Result, false);
    TBitmap& Written = Self ? Source : Target;
    const bool Ok = Released([&] { return Op(E, Source, Written); });
    Settle(Written, Result);
    if (!Ok) NoResult(What);
    return Result;
}

} // namespace pyeffects
