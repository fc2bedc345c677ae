// The benchmark's yardstick: the plain C++ call of an operation, timed in this module so
// that it is built with the same compiler and flags as the bindings it is compared with.
// Not part of the public package (effects._core._reference_seconds).
#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <vector>

#include "Bindings.h"
#include "InPlace.h"

namespace pyeffects {

namespace {

using TCall = std::function<void(TEffects&, TBitmap& Source, TBitmap& Work, TBitmap& Target)>;

// The calls with the benchmark's arguments. In-place operations work on Work, a copy of the
// picture made before the clock starts; the others write Target, sized before the clock
// starts (the turned size for the quarter turns), as a C++ caller reusing a bitmap would.
const std::map<std::string, TCall>& Calls() {
    static const TSelection All = AllChannels;
    static const TPixel Pixel{1, 2, 3, 4};
    static const std::map<std::string, TCall> C = {
        {"invert", [](TEffects& E, TBitmap&, TBitmap& W, TBitmap&) { E.Invert(&W, All); }},
        {"fill", [](TEffects& E, TBitmap&, TBitmap& W, TBitmap&) { E.Fill(&W, All, Pixel); }},
        {"increase",
         [](TEffects& E, TBitmap&, TBitmap& W, TBitmap&) {
             E.Increase(&W, All, NoChannels, TIncrements{20, 20, 20, 20});
         }},
        {"contrast",
         [](TEffects& E, TBitmap&, TBitmap& W, TBitmap&) {
             E.Contrast(&W, All, TIncrements{40, 40, 40, 40});
         }},
        {"saturation",
         [](TEffects& E, TBitmap&, TBitmap& W, TBitmap&) { E.Saturation(&W, All, 128); }},
        {"solorize", [](TEffects& E, TBitmap&, TBitmap& W, TBitmap&) { E.Solorize(&W, All, 128); }},
        {"posterize",
         [](TEffects& E, TBitmap&, TBitmap& W, TBitmap&) { E.Posterize(&W, All, 64); }},
        {"noise",
         [](TEffects& E, TBitmap&, TBitmap& W, TBitmap&) {
             SetRandSeed(1);
             E.Noise(&W, All, 32);
         }},
        {"change", [](TEffects& E, TBitmap&, TBitmap& W,
                      TBitmap&) { E.Change(&W, chRed, 100, 200, Pixel, ctEqual); }},
        {"change_range",
         [](TEffects& E, TBitmap&, TBitmap& W, TBitmap&) {
             E.ChangeRange(&W, TPixel{0, 0, 100, 0}, TPixel{255, 255, 255, 255}, Pixel,
                           TChangeTypes{ctEqual, ctEqual, ctEqual, ctEqual}, ctEqual, false);
         }},
        {"blur", [](TEffects& E, TBitmap& S, TBitmap&, TBitmap& T) { E.Blur(&S, &T, All, 5); }},
        {"sharpen", [](TEffects& E, TBitmap& S, TBitmap&,
                       TBitmap& T) { E.Sharpen(&S, &T, All, 1, 10, 50, stBrightness); }},
        {"pixelate",
         [](TEffects& E, TBitmap&, TBitmap& W, TBitmap&) { E.Pixelate(&W, All, MakeSize(8, 8)); }},
        {"rough_blur", [](TEffects& E, TBitmap&, TBitmap& W,
                          TBitmap&) { E.RoughBlur(&W, All, MakeSize(8, 8), 1, false); }},
        {"rotate",
         [](TEffects& E, TBitmap& S, TBitmap&, TBitmap& T) { E.Rotate(&S, &T, nullptr); }},
        {"rotate_left",
         [](TEffects& E, TBitmap& S, TBitmap&, TBitmap& T) { E.RotateLeft(&S, &T, nullptr); }},
        {"rotate_right",
         [](TEffects& E, TBitmap& S, TBitmap&, TBitmap& T) { E.RotateRight(&S, &T, nullptr); }},
        {"mirror",
         [](TEffects& E, TBitmap& S, TBitmap&, TBitmap& T) { E.Mirror(&S, &T, nullptr); }},
        {"rotate_and_mirror",
         [](TEffects& E, TBitmap& S, TBitmap&, TBitmap& T) { E.RotateAndMirror(&S, &T, nullptr); }},
        {"rotate_custom",
         [](TEffects& E, TBitmap& S, TBitmap&, TBitmap&) {
             TBitmap T; // sized by the call
             E.RotateCustom(&S, &T, 30.0L * 3.141592653589793238L / 180.0L, nullptr);
         }},
        {"separate",
         [](TEffects& E, TBitmap& S, TBitmap&, TBitmap&) {
             static std::array<TGrayBitmap, 4> G; // sized by the first call
             E.Separate(&S, TGrayBitmaps{&G[0], &G[1], &G[2], &G[3]});
         }},
    };
    return C;
}

} // namespace

void RegisterReference(py::module_& m) {
    m.def("_reference_seconds", [](const std::string& Name, py::handle Img, int Repeats) {
        if (Repeats < 1) throw py::value_error("repeats: at least 1");
        const auto It = Calls().find(Name);
        if (It == Calls().end()) throw py::value_error("no reference call for " + Name);
        const TArrayIn In = TakePicture(Img, "img");
        TBitmap Source;
        Source.SetSize(In.Width, In.Height);
        for (int32_t y = 0; y < In.Height; ++y)
            std::memcpy(Source.ScanLine(y), In.Data + static_cast<size_t>(y) * In.Width * 4,
                        static_cast<size_t>(In.Width) * 4);
        std::vector<double> Times;
        py::gil_scoped_release Release;
        for (int i = 0; i < Repeats; ++i) {
            TBitmap Work, Target;
            Work.Assign(&Source);
            const bool Turned = Name == "rotate_left" || Name == "rotate_right";
            Target.SetSize(Turned ? In.Height : In.Width, Turned ? In.Width : In.Height);
            TEffects E(nullptr);
            const auto Start = std::chrono::steady_clock::now();
            It->second(E, Source, Work, Target);
            Times.push_back(
                std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count());
        }
        std::sort(Times.begin(), Times.end());
        return Times[Times.size() / 2];
    });
}

} // namespace pyeffects
