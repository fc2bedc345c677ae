// The turns and mirrors, rotate_custom and insert.
#include <cmath>

#include "Bindings.h"
#include "SourceTarget.h"

namespace pyeffects {

namespace {

using TTurn = bool (TEffects::*)(TBitmap*, TBitmap*, PPixel);

template <TTurn Turn> void DefTurn(py::module_& m, const char* Name, bool Swap) {
    m.def(Name, [Name, Swap](py::handle Img, std::optional<TPixel> Background, py::handle Out,
                             const TMaskTuple& M) {
        // Without a background, pixels the mask leaves out stay as a new bitmap starts.
        const TStart Start = Background ? TStart::Any : TStart::NewBitmap;
        return SourceTarget(Img, MaskOf(M), Out, Swap, Start, Name,
                            [&](TEffects& E, TBitmap& Src, TBitmap& Dst) {
                                return (E.*Turn)(&Src, &Dst, Background ? &*Background : nullptr);
                            });
    });
}

} // namespace

void RegisterGeometry(py::module_& m) {
    DefTurn<&TEffects::Rotate>(m, "rotate", false);
    DefTurn<&TEffects::RotateLeft>(m, "rotate_left", true);
    DefTurn<&TEffects::RotateRight>(m, "rotate_right", true);
    DefTurn<&TEffects::Mirror>(m, "mirror", false);
    DefTurn<&TEffects::RotateAndMirror>(m, "rotate_and_mirror", false);

    // The target's size comes from the angle: the library sizes a bitmap of its own, which
    // the result then adopts.
    m.def("rotate_custom", [](py::handle Img, double Angle, bool Radians,
                              std::optional<TPixel> Background, py::handle Out,
                              const TMaskTuple& M) {
        TArrayIn In = TakePicture(Img, "img");
        TEffects E(nullptr);
        std::optional<TArrayIn> MaskHolder;
        ApplyMask(E, MaskOf(M), In.Height, In.Width, MaskHolder);
        // Degrees are reduced exactly first, so that 90, 180, 270 and 360 land on the turns
        // the library recognises instead of on a tiny remainder (as the tool does).
        const long double Theta = Radians ? static_cast<long double>(Angle)
                                          : std::fmod(static_cast<long double>(Angle), 360.0L) *
                                                (3.141592653589793238462643383279502884L / 180.0L);
        auto Target = std::make_unique<TBitmap>();
        TBitmap Source;
        if (!In.Empty())
            Source.Borrow(In.Data, In.Width, In.Height, pf32bit, static_cast<size_t>(In.Width) * 4);
        const bool Ok = Released([&] {
            return E.RotateCustom(&Source, Target.get(), Theta,
                                  Background ? &*Background : nullptr);
        });
        if (!Ok && !In.Empty()) NoResult("rotate_custom");
        py::array Result = AdoptBitmap(std::move(Target), false);
        if (Out.is_none()) return Result;
        py::array Dest = TakeOutput(Out, static_cast<int32_t>(Result.shape(0)),
                                    static_cast<int32_t>(Result.shape(1)), 4);
        if (Result.nbytes())
            std::memcpy(Dest.mutable_data(), Result.data(), static_cast<size_t>(Result.nbytes()));
        return Dest;
    });

    m.def("insert", [](py::handle Src, py::handle Dst, int32_t X, int32_t Y, bool Transparent,
                       py::handle Out, const TMaskTuple& M) {
        TArrayIn Source = TakePicture(Src, "source");
        const TArrayIn Target = TakePicture(Dst, "target");
        if (Source.Empty()) throw py::value_error("source: the picture is empty");
        if (Target.Empty()) throw py::value_error("target: the picture is empty");
        if (int64_t(X) >= Target.Width || int64_t(Y) >= Target.Height ||
            int64_t(X) <= -int64_t(Source.Width) || int64_t(Y) <= -int64_t(Source.Height))
            throw py::value_error("insert: the source (" + std::to_string(Source.Width) + " x " +
                                  std::to_string(Source.Height) + ") placed at (" +
                                  std::to_string(X) + ", " + std::to_string(Y) +
                                  ") does not overlap the target (" + std::to_string(Target.Width) +
                                  " x " + std::to_string(Target.Height) + ")");
        py::array Result = TakeOutput(Out, Target.Height, Target.Width, 4);
        CheckOverlap(Result, Target.Array, "target");
        // The target's pixels go into the result first: a source there would be lost.
        if (Overlap(Result, Source.Array) && !SameBytes(Result, Target.Array))
            throw py::value_error("out: overlaps source; pass the target itself or a separate "
                                  "array");
        // The library copies the part of the source it inserts before writing anything.
        TEffects E(nullptr);
        std::optional<TArrayIn> MaskHolder;
        ApplyMask(E, MaskOf(M), Target.Height, Target.Width, MaskHolder);
        CopyPixels(Target, Result);
        TBitmap S, T;
        S.Borrow(Source.Data, Source.Width, Source.Height, pf32bit,
                 static_cast<size_t>(Source.Width) * 4);
        BorrowArray(T, Result, false);
        const bool Ok = Released([&] { return E.Insert(&S, &T, X, Y, Transparent); });
        Settle(T, Result);
        if (!Ok) NoResult("insert");
        return Result;
    });
}

} // namespace pyeffects
