// The library's own result for each end-to-end case of the command-line tests: reads raw
// BGRA files, makes one direct call with fixed arguments, writes the result raw.
// Raw file: width and height as 32-bit little-endian integers, then the BGRA rows.
//   cli-reference CASE OUT.raw IN.raw [SECOND.raw] [MASK.raw]
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "effects/Effects.h"
#include "image/MemUtils.h"

using namespace effects;

namespace {

// Returns a bitmap owned by the caller. A file that can't be opened, or that ends inside the
// header or a row, throws std::runtime_error, which main turns into exit code 1.
std::unique_ptr<TBitmap> ReadRaw(const std::string& Path) {
    std::FILE* F = std::fopen(Path.c_str(), "rb");
    if (!F) throw std::runtime_error("cannot open " + Path);
    uint32_t Size[2] = {0, 0};
    // fread returns the number of whole items, not bytes: a file of 7 bytes yields 1 here, not 2,
    // and is refused before a size is taken from it.
    if (std::fread(Size, 4, 2, F) != 2) throw std::runtime_error("short " + Path);
    auto B = std::make_unique<TBitmap>();
    // The format is set before the size, and the row loop relies on it: it reads four bytes per
    // pixel straight into each scan line.
    B->PixelFormat(pf32bit);
    B->SetSize(static_cast<int32_t>(Size[0]), static_cast<int32_t>(Size[1]));
    // Rows go through ScanLine one at a time, so the file holds them in index order without
    // padding, however the bitmap lays them out in memory. A width of 3 takes 12 bytes a row; a
    // height of 0 reads nothing after the header.
    for (int32_t y = 0; y < B->Height(); ++y)
        if (std::fread(B->ScanLine(y), 4, Size[0], F) != Size[0])
            throw std::runtime_error("short " + Path);
    std::fclose(F);
    return B;
}

// The reverse of ReadRaw, with the same header and row order. It writes four bytes per pixel
// without converting, so B has to be a 32-bit bitmap.
void WriteRaw(const TBitmap& B, const std::string& Path) {
    std::FILE* F = std::fopen(Path.c_str(), "wb");
    if (!F) throw std::runtime_error("cannot create " + Path);
    const uint32_t Size[2] = {static_cast<uint32_t>(B.Width()), static_cast<uint32_t>(B.Height())};
    std::fwrite(Size, 4, 2, F);
    for (int32_t y = 0; y < B.Height(); ++y) std::fwrite(B.ScanLine(y), 4, Size[0], F);
    std::fclose(F);
}

// What a case works on. In and Second are borrowed from the unique_ptrs in main, and Second is
// null when no second picture was given. Out belongs to this struct, so a result pointing at it is
// valid only as long as the struct lives.
struct TInputs {
    TBitmap* In;
    TBitmap* Second;
    TBitmap Out;
};

using TCase = std::function<TBitmap*(TEffects&, TInputs&)>;

// Flags go in blue, green, red, alpha order, as the bytes of a pixel in the raw files do: Sel(0,
// 1, 1, 0) selects green and red.
constexpr TSelection Sel(bool B, bool G, bool R, bool A) {
    return TSelection{B, G, R, A};
}
constexpr TPixel Px(uint8_t B, uint8_t G, uint8_t R, uint8_t A) {
    return TPixel{B, G, R, A};
}
// Rotations take the background by address, with nullptr for none. At namespace scope the pixel
// outlives every call that is given its address.
const TPixel Background = Px(0x10, 0x20, 0x30, 0x40);
constexpr long double Pi = 3.141592653589793238462643383279502884L;

// For operations that change their input: the result to write is In itself. Null stands for
// failure and is what main tests.
TBitmap* InPlace(bool Ok, TInputs& I) {
    return Ok ? I.In : nullptr;
}
// For operations that write to a separate bitmap: the result is Out, and In is only the source.
TBitmap* Target(bool Ok, TInputs& I) {
    return Ok ? &I.Out : nullptr;
}

// Names and arguments mirror the table in test_operations.py.
const std::map<std::string, TCase>& Cases() {
    // Built on the first call and kept. main calls Cases() once for find and once for end, and the
    // two iterators can be compared only because both come from this same map.
    static const std::map<std::string, TCase> C = {
        {"blur",
         [](TEffects& E, TInputs& I) { return Target(E.Blur(I.In, &I.Out, AllChannels, 1), I); }},
        {"blur-r3-rg",
         [](TEffects& E, TInputs& I) {
             return Target(E.Blur(I.In, &I.Out, Sel(0, 1, 1, 0), 3), I);
         }},
        {"blur-masked",
         [](TEffects& E, TInputs& I) { return Target(E.Blur(I.In, &I.Out, AllChannels, 2), I); }},
        {"sharpen",
         [](TEffects& E, TInputs& I) {
             return Target(E.Sharpen(I.In, &I.Out, AllChannels, 1, 10, 50, stBrightness), I);
         }},
        {"sharpen-contrast",
         [](TEffects& E, TInputs& I) {
             return Target(E.Sharpen(I.In, &I.Out, Sel(1, 1, 1, 0), 2, 5, 120.5L, stContrast), I);
         }},
        {"pixelate",
         [](TEffects& E, TInputs& I) {
             return InPlace(E.Pixelate(I.In, AllChannels, MakeSize(8, 8)), I);
         }},
        {"pixelate-ellipse",
         [](TEffects& E, TInputs& I) {
             // Range settings are state of E, not arguments, so they have to be made before the
             // call. They can't leak into another case, since a process runs just one.
             E.RangeType(rtEllipse);
             E.TransparentRange(false);
             return InPlace(E.Pixelate(I.In, Sel(1, 1, 1, 0), MakeSize(5, 3)), I);
         }},
        {"pixelate-triangle",
         [](TEffects& E, TInputs& I) {
             E.RangeType(rtTriangle2);
             E.ShapePoints()->Offset(1);
             return InPlace(E.Pixelate(I.In, AllChannels, MakeSize(6, 6)), I);
         }},
        {"rough-blur",
         [](TEffects& E, TInputs& I) {
             return InPlace(E.RoughBlur(I.In, AllChannels, MakeSize(8, 8), 1, false), I);
         }},
        {"rough-blur-fast",
         [](TEffects& E, TInputs& I) {
             E.RangeType(rtCross);
             return InPlace(E.RoughBlur(I.In, Sel(1, 0, 1, 0), MakeSize(4, 3), 2, true), I);
         }},
        {"invert", [](TEffects& E, TInputs& I) { return InPlace(E.Invert(I.In, AllChannels), I); }},
        {"invert-ra",
         [](TEffects& E, TInputs& I) { return InPlace(E.Invert(I.In, Sel(0, 0, 1, 1)), I); }},
        {"invert-masked",
         [](TEffects& E, TInputs& I) { return InPlace(E.Invert(I.In, AllChannels), I); }},
        {"invert-positive",
         [](TEffects& E, TInputs& I) {
             E.PositivePixel(Px(0, 0xFF, 0, 0xFF));
             return InPlace(E.Invert(I.In, Sel(1, 1, 1, 0)), I);
         }},
        {"fill",
         [](TEffects& E, TInputs& I) {
             return InPlace(E.Fill(I.In, Sel(0, 1, 1, 0), Px(0x10, 0x20, 0x30, 0x40)), I);
         }},
        {"increase",
         [](TEffects& E, TInputs& I) {
             return InPlace(E.Increase(I.In, AllChannels, NoChannels, TIncrements{40, 40, 40, 40}),
                            I);
         }},
        {"increase-per-channel",
         [](TEffects& E, TInputs& I) {
             return InPlace(
                 E.Increase(I.In, Sel(1, 1, 1, 0), Sel(0, 0, 1, 0), TIncrements{10, -20, 250, 0}),
                 I);
         }},
        {"increase-four-values",
         [](TEffects& E, TInputs& I) {
             return InPlace(E.Increase(I.In, AllChannels, NoChannels, TIncrements{10, -20, 250, 5}),
                            I);
         }},
        {"contrast",
         [](TEffects& E, TInputs& I) {
             return InPlace(E.Contrast(I.In, AllChannels, TIncrements{-100, -100, -100, -100}), I);
         }},
        {"contrast-per-channel",
         [](TEffects& E, TInputs& I) {
             return InPlace(E.Contrast(I.In, Sel(1, 0, 1, 0), TIncrements{50, 0, -30, 0}), I);
         }},
        {"saturation",
         [](TEffects& E, TInputs& I) { return InPlace(E.Saturation(I.In, AllChannels, 128), I); }},
        {"saturation-bgr",
         [](TEffects& E, TInputs& I) {
             return InPlace(E.Saturation(I.In, Sel(1, 1, 1, 0), 100), I);
         }},
        {"solorize",
         [](TEffects& E, TInputs& I) { return InPlace(E.Solorize(I.In, Sel(0, 0, 1, 1), 90), I); }},
        {"posterize",
         [](TEffects& E, TInputs& I) { return InPlace(E.Posterize(I.In, AllChannels, 64), I); }},
        {"posterize-50",
         [](TEffects& E, TInputs& I) {
             return InPlace(E.Posterize(I.In, Sel(1, 1, 0, 0), 50), I);
         }},
        {"noise",
         [](TEffects& E, TInputs& I) {
             // The seed is set right before the call so that the noise is the same in every run.
             // It is not part of E, so a fresh TEffects does not reset it.
             SetRandSeed(1234);
             return InPlace(E.Noise(I.In, Sel(1, 1, 0, 0), 20), I);
         }},
        {"change",
         [](TEffects& E, TInputs& I) {
             return InPlace(E.Change(I.In, chRed, 100, 200, Px(0x11, 0x22, 0x33, 0x44), ctNotEqual),
                            I);
         }},
        {"change-range",
         [](TEffects& E, TInputs& I) {
             return InPlace(E.ChangeRange(I.In, Px(10, 20, 0, 0), Px(255, 255, 100, 255),
                                          Px(1, 2, 3, 4),
                                          TChangeTypes{ctEqual, ctNotEqual, ctEqual, ctEqual},
                                          ctNotEqual, true),
                            I);
         }},
        {"change-range-default",
         [](TEffects& E, TInputs& I) {
             return InPlace(
                 E.ChangeRange(I.In, Px(0, 0, 0, 0), Px(255, 255, 255, 255), Px(9, 8, 7, 6),
                               TChangeTypes{ctEqual, ctEqual, ctEqual, ctEqual}, ctEqual, false),
                 I);
         }},
        {"rotate",
         [](TEffects& E, TInputs& I) { return Target(E.Rotate(I.In, &I.Out, nullptr), I); }},
        {"rotate-left",
         [](TEffects& E, TInputs& I) { return Target(E.RotateLeft(I.In, &I.Out, nullptr), I); }},
        {"rotate-right",
         [](TEffects& E, TInputs& I) { return Target(E.RotateRight(I.In, &I.Out, nullptr), I); }},
        {"mirror",
         [](TEffects& E, TInputs& I) { return Target(E.Mirror(I.In, &I.Out, nullptr), I); }},
        {"rotate-and-mirror",
         [](TEffects& E, TInputs& I) {
             return Target(E.RotateAndMirror(I.In, &I.Out, nullptr), I);
         }},
        {"rotate-left-masked",
         [](TEffects& E, TInputs& I) {
             return Target(E.RotateLeft(I.In, &I.Out, &Background), I);
         }},
        {"rotate-custom-30",
         [](TEffects& E, TInputs& I) {
             // The angle is in radians: 30 degrees is 30 * (Pi / 180), about 0.5236, worked out in
             // long double. Regrouping the expression may change its last bits.
             return Target(E.RotateCustom(I.In, &I.Out, 30 * (Pi / 180), nullptr), I);
         }},
        {"rotate-custom-minus-90",
         [](TEffects& E, TInputs& I) {
             return Target(E.RotateCustom(I.In, &I.Out, -Pi / 2, nullptr), I);
         }},
        {"rotate-custom-radians",
         [](TEffects& E, TInputs& I) {
             // Already in radians, about 40.1 degrees.
             return Target(E.RotateCustom(I.In, &I.Out, 0.7L, &Background), I);
         }},
        {"rotate-custom-masked",
         [](TEffects& E, TInputs& I) {
             return Target(E.RotateCustom(I.In, &I.Out, 200 * (Pi / 180), &Background), I);
         }},
        {"insert",
         [](TEffects& E, TInputs& I) {
             // Second is the first argument and In the second, and In is what gets written out.
             // The insert cases need SECOND.raw on the command line, otherwise I.Second is null.
             return E.Insert(I.Second, I.In, 0, 0, false) ? I.In : nullptr;
         }},
        {"insert-transparent",
         [](TEffects& E, TInputs& I) {
             return E.Insert(I.Second, I.In, 5, -2, true) ? I.In : nullptr;
         }},
        {"insert-masked",
         [](TEffects& E, TInputs& I) {
             return E.Insert(I.Second, I.In, -3, 4, false) ? I.In : nullptr;
         }},
    };
    return C;
}

} // namespace

// Exit codes: 0 when the result was written, 1 for a caught exception, 2 for too few arguments.
int main(int Argc, char** Argv) {
    if (Argc < 4) {
        std::fprintf(stderr, "usage: cli-reference CASE OUT.raw IN.raw [SECOND.raw] [MASK.raw]\n");
        return 2;
    }
    try {
        // The name is looked up before any file is opened, so an unknown case fails without
        // touching the output path.
        const auto It = Cases().find(Argv[1]);
        if (It == Cases().end()) throw std::runtime_error(std::string("no case ") + Argv[1]);
        TEffects E(nullptr);
        auto In = ReadRaw(Argv[3]);
        std::unique_ptr<TBitmap> Second;
        // A "-" holds the place of the second picture when only a mask is given: in "blur-masked
        // OUT.raw IN.raw - MASK.raw" Argv[4] is skipped and Argv[5] is the mask.
        if (Argc > 4 && std::strcmp(Argv[4], "-") != 0) Second = ReadRaw(Argv[4]);
        if (Argc > 5) {
            auto Mask = ReadRaw(Argv[5]);
            // Masking is switched on here, not in the table: "invert" and "invert-masked" make the
            // same call and differ only in whether a mask was passed. The local Mask is gone after
            // this block, so E must not depend on it.
            E.MaskBitmap()->Assign(Mask.get());
            E.Masked(true);
        }
        TInputs I{In.get(), Second.get(), {}};
        // Result points at either *In or I.Out, so both have to stay alive until WriteRaw is done.
        TBitmap* Result = It->second(E, I);
        // Checked before WriteRaw opens the output, so a failed operation leaves no new file
        // behind.
        if (!Result) throw std::runtime_error("the operation returned false");
        WriteRaw(*Result, Argv[2]);
        return 0;
    } catch (const std::exception& Ex) {
        std::fprintf(stderr, "cli-reference: %s\n", Ex.what());
        return 1;
    }
}
