// The point operations: fill, invert, increase, contrast, saturation, solorize, posterize,
// noise, change, change_range.
#include <mutex>

#include "Bindings.h"
#include "InPlace.h"

namespace pyeffects {

namespace {

// The library's random generator is one for the process and not locked: Noise calls take
// turns, so that a seeded call gives the same picture whatever other threads do.
std::mutex NoiseLock;

} // namespace

// Each binding wraps one library call in a lambda and leaves checking, copying and masking to
// InPlace. InPlace runs the lambda before it returns, so capturing the arguments by reference is
// sound. The lambda runs without the GIL and must use just the converted C++ values. It is not
// called at all for an empty picture, which comes back as it is.
void RegisterPoint(py::module_& m) {
    m.def("fill", [](py::handle Img, const TSelection& S, const TPixel& P, py::handle Out,
                     const TMaskTuple& M) {
        return InPlace(Img, MaskOf(M), Out, "fill",
                       [&](TEffects& E, TBitmap& B) { return E.Fill(&B, S, P); });
    });
    m.def("invert", [](py::handle Img, const TSelection& S, py::handle Out, const TMaskTuple& M) {
        return InPlace(Img, MaskOf(M), Out, "invert",
                       [&](TEffects& E, TBitmap& B) { return E.Invert(&B, S); });
    });
    m.def("increase", [](py::handle Img, const TSelection& S, const TSelection& Wrap,
                         const TIncrements& I, py::handle Out, const TMaskTuple& M) {
        return InPlace(Img, MaskOf(M), Out, "increase",
                       [&](TEffects& E, TBitmap& B) { return E.Increase(&B, S, Wrap, I); });
    });
    m.def("contrast", [](py::handle Img, const TSelection& S, const TIncrements& I, py::handle Out,
                         const TMaskTuple& M) {
        return InPlace(Img, MaskOf(M), Out, "contrast",
                       [&](TEffects& E, TBitmap& B) { return E.Contrast(&B, S, I); });
    });
    m.def("saturation",
          [](py::handle Img, const TSelection& S, uint8_t F, py::handle Out, const TMaskTuple& M) {
              // F is a uint8_t, so pybind11 itself turns away 256 or -1 with a TypeError before
              // this body starts.
              return InPlace(Img, MaskOf(M), Out, "saturation",
                             [&](TEffects& E, TBitmap& B) { return E.Saturation(&B, S, F); });
          });
    m.def("solorize",
          [](py::handle Img, const TSelection& S, uint8_t F, py::handle Out, const TMaskTuple& M) {
              return InPlace(Img, MaskOf(M), Out, "solorize",
                             [&](TEffects& E, TBitmap& B) { return E.Solorize(&B, S, F); });
          });
    m.def("posterize",
          [](py::handle Img, const TSelection& S, uint8_t F, py::handle Out, const TMaskTuple& M) {
              return InPlace(Img, MaskOf(M), Out, "posterize",
                             [&](TEffects& E, TBitmap& B) { return E.Posterize(&B, S, F); });
          });
    m.def("noise", [](py::handle Img, const TSelection& S, uint8_t F, std::optional<uint32_t> Seed,
                      py::handle Out, const TMaskTuple& M) {
        return InPlace(Img, MaskOf(M), Out, "noise", [&](TEffects& E, TBitmap& B) {
            // The GIL is already released here, so a thread waiting for its turn does not stop
            // other Python threads. The lock covers seeding and drawing together: otherwise a
            // second call could reseed between the two, and the first would draw from the wrong
            // sequence.
            const std::lock_guard<std::mutex> Hold(NoiseLock);
            // Tests whether a seed was given, not its value, so 0 is a seed like any other.
            // Without one the generator carries on from where the previous call left it.
            if (Seed) SetRandSeed(*Seed);
            return E.Noise(&B, S, F);
        });
    });
    m.def("change", [](py::handle Img, int Channel, uint8_t Min, uint8_t Max, const TPixel& P,
                       int Type, py::handle Out, const TMaskTuple& M) {
        return InPlace(Img, MaskOf(M), Out, "change", [&](TEffects& E, TBitmap& B) {
            // Channel and Type are cast from int unchecked and rely on the wrappers for their
            // range; Min and Max are held to 0..255 by their type.
            return E.Change(&B, static_cast<TChannel>(Channel), Min, Max, P,
                            static_cast<TChangeType>(Type));
        });
    });
    m.def("change_range", [](py::handle Img, const TPixel& Min, const TPixel& Max, const TPixel& P,
                             const std::array<int, 4>& Types, int Type, bool Alpha, py::handle Out,
                             const TMaskTuple& M) {
        TChangeTypes T{};
        // The four per-channel types cross as ints and are turned into the library's array before
        // InPlace starts. T lives in this frame, so the lambda can refer to it for the whole call.
        for (int c = 0; c < 4; ++c) T[c] = static_cast<TChangeType>(Types[c]);
        return InPlace(Img, MaskOf(M), Out, "change_range", [&](TEffects& E, TBitmap& B) {
            return E.ChangeRange(&B, Min, Max, P, T, static_cast<TChangeType>(Type), Alpha);
        });
    });
}

} // namespace pyeffects
