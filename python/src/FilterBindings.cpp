// The neighbourhood filters: blur, sharpen, pixelate, rough_blur.
#include "Bindings.h"
#include "SourceTarget.h"

namespace pyeffects {

namespace {

// The cell shape settings of Pixelate and RoughBlur.
using TRangeTuple = std::tuple<int, bool, int32_t>;
// Called from inside the operation's lambda, so the settings land on the TEffects made for that
// one call and do not carry over to the next. It runs without the GIL, which is fine for a tuple
// of plain values.
void ApplyRange(TEffects& E, const TRangeTuple& R) {
    E.RangeType(static_cast<TRangeType>(std::get<0>(R)));
    E.TransparentRange(std::get<1>(R));
    E.ShapePoints()->Offset(std::get<2>(R));
}

} // namespace

// blur and sharpen read one bitmap and write another, while pixelate and rough_blur change a
// single bitmap that InPlace has already filled with the input.
void RegisterFilters(py::module_& m) {
    m.def("blur",
          [](py::handle Img, const TSelection& S, int Radius, py::handle Out, const TMaskTuple& M) {
              return SourceTarget(Img, MaskOf(M), Out, false, TStart::Any, "blur",
                                  [&](TEffects& E, TBitmap& Src, TBitmap& Dst) {
                                      // Radius crosses as an int and is cast without a check, so
                                      // this relies on the package's wrappers having limited it to
                                      // the enum's values.
                                      return E.Blur(&Src, &Dst, S, static_cast<TRadius>(Radius));
                                  });
          });
    m.def("sharpen", [](py::handle Img, const TSelection& S, int Radius, uint8_t Difference,
                        double Percent, int Type, py::handle Out, const TMaskTuple& M) {
        return SourceTarget(Img, MaskOf(M), Out, false, TStart::Any, "sharpen",
                            [&](TEffects& E, TBitmap& Src, TBitmap& Dst) {
                                // Percent arrives as a Python float, a double, and widening it to
                                // long double loses nothing.
                                return E.Sharpen(&Src, &Dst, S, static_cast<TRadius>(Radius),
                                                 Difference, static_cast<long double>(Percent),
                                                 static_cast<TSharpenType>(Type));
                            });
    });
    m.def("pixelate", [](py::handle Img, const TSelection& S, int32_t W, int32_t H,
                         const TRangeTuple& R, py::handle Out, const TMaskTuple& M) {
        return InPlace(Img, MaskOf(M), Out, "pixelate", [&](TEffects& E, TBitmap& B) {
            // The cell settings have to be on E before Pixelate runs, since they are not among its
            // arguments.
            ApplyRange(E, R);
            return E.Pixelate(&B, S, MakeSize(W, H));
        });
    });
    m.def("rough_blur", [](py::handle Img, const TSelection& S, int32_t W, int32_t H, int Radius,
                           bool Fast, const TRangeTuple& R, py::handle Out, const TMaskTuple& M) {
        return InPlace(Img, MaskOf(M), Out, "rough_blur", [&](TEffects& E, TBitmap& B) {
            // Same order as in pixelate: settings first, then the operation that takes its cell
            // shape from them.
            ApplyRange(E, R);
            return E.RoughBlur(&B, S, MakeSize(W, H), static_cast<TRadius>(Radius), Fast);
        });
    });
}

} // namespace pyeffects
