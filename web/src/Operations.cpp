/*
 * Maps operation names to small functions that read parsed options and call the matching effect.
 * ApplyOperation looks the name up, runs its function on a fresh TEffects and returns whichever
 * bitmap holds the result. Operations that change the picture in place work on In, while the blur,
 * sharpen and turning ones write to Out; the IntoOut flag of the table entry records which.
 * HasOperation consults the same table, so the two agree on the names.
 */
#include "Operations.h"

#include <cmath>
#include <map>
#include <vector>

#include "OperationArguments.h"
#include "Values.h"
#include "effects/internal/GeometryKernels.h"
#include "image/MemUtils.h"
#include <cfloat>

using namespace effects;

namespace {

using TApply = bool (*)(const TArgs& A, TEffects& E, TBitmap& In, TBitmap& Out);

// Pixelate and RoughBlur take these settings from the state of E, not as parameters, so this has
// to run before them.
void ApplyRanges(const TArgs& A, TEffects& E) {
    // The choice number becomes the enumerator unchanged, so the option's choices must stand in
    // the order of the enum. The same holds for the other casts from Choice.
    E.RangeType(static_cast<TRangeType>(A.Choice("range-type")));
    E.TransparentRange(A.Flag("transparent-range"));
    E.ShapePoints()->Offset(static_cast<int32_t>(A.Int("shape-offset")));
}

// The cast keeps the low 8 bits, so 300 would become 44; the option's own range must hold the
// value within 0..255.
uint8_t Byte(const TArgs& A, const char* Name) {
    return static_cast<uint8_t>(A.Int(Name));
}

// The turns and rotate-custom: the background pixel when one is given.
template <class F> bool WithBackground(const TArgs& A, F&& Turn) {
    // Turn gets null when no background is given, not a pointer to the zero pixel. The pointer
    // refers to a local and is valid only during the call, so Turn must not keep it.
    const bool Has = A.Given("background");
    const TPixel Background = Has ? A.Pixel("background") : TPixel{};
    return Turn(Has ? &Background : nullptr);
}

// Taking the method as a template argument gives each turn a plain function that fits TApply, so
// the table needs no lambda for it.
template <bool (TEffects::*Turn)(TBitmap*, TBitmap*, PPixel)>
bool ApplyTurn(const TArgs& A, TEffects& E, TBitmap& In, TBitmap& Out) {
    return WithBackground(A, [&](PPixel B) { return (E.*Turn)(&In, &Out, B); });
}

// Apply, and whether the result is the new picture in Out (else In, changed in place).
struct TOperation {
    // A plain function pointer, so the lambdas in the table cannot capture anything; what they
    // need comes in through the parameters.
    TApply Apply;
    // Must agree with what Apply does: if it were true for an operation that changes In, the
    // caller would be handed an Out that was not written.
    bool IntoOut;
};

// The table is built on the first call and kept for the life of the module. A new operation needs
// an entry here, and its option names must match those the command declares.
const std::map<std::string, TOperation>& Operations() {
    static const std::map<std::string, TOperation> Table{
        {"blur",
         {[](const TArgs& A, TEffects& E, TBitmap& In, TBitmap& Out) {
              return E.Blur(&In, &Out, A.Channels("channels"),
                            static_cast<TRadius>(A.Int("radius")));
          },
          true}},
        {"sharpen",
         {[](const TArgs& A, TEffects& E, TBitmap& In, TBitmap& Out) {
              return E.Sharpen(&In, &Out, A.Channels("channels"),
                               static_cast<TRadius>(A.Int("radius")), Byte(A, "difference"),
                               A.Real("percent"), static_cast<TSharpenType>(A.Choice("type")));
          },
          true}},
        {"pixelate",
         {[](const TArgs& A, TEffects& E, TBitmap& In, TBitmap&) {
              const TSelection Selection = A.Channels("channels");
              const tagSIZE Size = A.Size("size");
              // The shape settings go into E before the call that uses them.
              ApplyRanges(A, E);
              return E.Pixelate(&In, Selection, Size);
          },
          false}},
        {"rough-blur",
         {[](const TArgs& A, TEffects& E, TBitmap& In, TBitmap&) {
              const TSelection Selection = A.Channels("channels");
              const tagSIZE Size = A.Size("size");
              const auto Radius = static_cast<TRadius>(A.Int("radius"));
              const bool Fast = A.Flag("fast");
              ApplyRanges(A, E);
              return E.RoughBlur(&In, Selection, Size, Radius, Fast);
          },
          false}},
        {"invert",
         {[](const TArgs& A, TEffects& E, TBitmap& In, TBitmap&) {
              return E.Invert(&In, A.Channels("channels"));
          },
          false}},
        {"fill",
         {[](const TArgs& A, TEffects& E, TBitmap& In, TBitmap&) {
              return E.Fill(&In, A.Channels("channels"), A.Pixel("pixel"));
          },
          false}},
        {"increase",
         {[](const TArgs& A, TEffects& E, TBitmap& In, TBitmap&) {
              const TSelection Selection = A.Channels("channels");
              // Increments needs the selection as well as the options, so the channels are read
              // first.
              const TIncrements Values = Increments(A, Selection);
              // The two selections are separate: one names the channels to change, the other those
              // whose borders are ignored.
              return E.Increase(&In, Selection, A.Channels("ignore-borders"), Values);
          },
          false}},
        {"contrast",
         {[](const TArgs& A, TEffects& E, TBitmap& In, TBitmap&) {
              const TSelection Selection = A.Channels("channels");
              return E.Contrast(&In, Selection, Increments(A, Selection));
          },
          false}},
        {"saturation",
         {[](const TArgs& A, TEffects& E, TBitmap& In, TBitmap&) {
              return E.Saturation(&In, A.Channels("channels"), Byte(A, "factor"));
          },
          false}},
        {"solorize",
         {[](const TArgs& A, TEffects& E, TBitmap& In, TBitmap&) {
              // Goes through a helper that takes E and the bitmap, unlike the neighbouring
              // entries, which call a method of E directly.
              return SolorizeKeepingAlpha(E, In, A.Channels("channels"), Byte(A, "factor"));
          },
          false}},
        {"posterize",
         {[](const TArgs& A, TEffects& E, TBitmap& In, TBitmap&) {
              return E.Posterize(&In, A.Channels("channels"), Byte(A, "factor"));
          },
          false}},
        {"noise",
         {[](const TArgs& A, TEffects& E, TBitmap& In, TBitmap&) {
              const TSelection Selection = A.Channels("channels");
              const uint8_t Factor = Byte(A, "factor");
              // The seed has to be set before Noise draws its numbers. Without the option the
              // generator goes on from its present state, so repeated runs can differ.
              if (A.Given("seed")) SetRandSeed(static_cast<uint32_t>(A.Int("seed")));
              return E.Noise(&In, Selection, Factor);
          },
          false}},
        {"change",
         {[](const TArgs& A, TEffects& E, TBitmap& In, TBitmap&) {
              return E.Change(&In, static_cast<TChannel>(A.Choice("channel")), Byte(A, "min"),
                              Byte(A, "max"), A.Pixel("pixel"),
                              static_cast<TChangeType>(A.Choice("change-type")));
          },
          false}},
        {"change-range",
         {[](const TArgs& A, TEffects& E, TBitmap& In, TBitmap&) {
              // Both bounds and their types come from one call, so they belong together.
              const TChangeRangeBounds Bounds = ChangeRangeBounds(A);
              return E.ChangeRange(&In, Bounds.Min, Bounds.Max, A.Pixel("pixel"), Bounds.Types,
                                   static_cast<TChangeType>(A.Choice("change-type")),
                                   A.Flag("alpha"));
          },
          false}},
        {"rotate", {ApplyTurn<&TEffects::Rotate>, true}},
        {"rotate-left", {ApplyTurn<&TEffects::RotateLeft>, true}},
        {"rotate-right", {ApplyTurn<&TEffects::RotateRight>, true}},
        {"mirror", {ApplyTurn<&TEffects::Mirror>, true}},
        {"rotate-and-mirror", {ApplyTurn<&TEffects::RotateAndMirror>, true}},
        {"rotate-custom",
         {[](const TArgs& A, TEffects& E, TBitmap& In, TBitmap& Out) {
              // RotateCustom takes an angle besides the background, so it does not fit ApplyTurn.
              // Capturing Angle by reference works because WithBackground calls the lambda before
              // it returns.
              const long double Angle = AngleRadians(A);
              return WithBackground(A,
                                    [&](PPixel B) { return E.RotateCustom(&In, &Out, Angle, B); });
          },
          true}},
    };
    return Table;
}

} // namespace

// The page's lookup asks this before listing or running a command, which keeps commands without an
// entry off the page.
bool HasOperation(const std::string& Command) {
    return Operations().count(Command) != 0;
}

TBitmap* ApplyOperation(const std::string& Command, const TArgs& Args, TBitmap& In, TBitmap& Out) {
    const auto It = Operations().find(Command);
    if (It == Operations().end()) throw TUsageError("the page does not offer '" + Command + "'");
    // A new object for each call keeps range settings made by one operation from reaching the
    // next.
    TEffects Effects(nullptr);
    // A false result becomes an exception, so a pointer that is returned stands for a finished
    // operation. In may already have been changed when this throws.
    if (!It->second.Apply(Args, Effects, In, Out)) throw TFailure(Command + " produced no result");
    // The pointer refers to one of the caller's own bitmaps, so nothing is to be freed and it
    // lasts as long as they do.
    return It->second.IntoOut ? &Out : &In;
}
