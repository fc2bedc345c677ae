// rotate, rotate-left, rotate-right, mirror, rotate-and-mirror, rotate-custom, insert.
#include <cmath>

#include "Commands.h"
#include "OperationArguments.h"
#include "Session.h"

using namespace effects;

namespace {

using TTurn = bool (TEffects::*)(TBitmap*, TBitmap*, PPixel);

// One body for the five fixed turns. TCommand::Run is a plain function pointer and cannot carry
// captured state, so the method to call and the kind of result size are template arguments, giving
// each command its own function.
template <TTurn Turn, TResult Result = TResult::SameSize> void RunTurn(const TArgs& A) {
    // The option has no default, so Given must be asked before Pixel. Its absence is passed on as
    // a null pointer, which keeps "no background" distinct from the valid pixel 00000000.
    const bool HasBackground = A.Given("background");
    const TPixel Background = HasBackground ? A.Pixel("background") : TPixel{};
    RunImageCommand(
        A, TMaskFit::Stretched, A.Command() + " produced no result",
        [&](TEffects& E, TBitmap& In, TBitmap& Out) {
            return (E.*Turn)(&In, &Out, HasBackground ? &Background : nullptr) ? &Out : nullptr;
        },
        Result);
}

// Follows RunTurn but also passes an angle. The output has OwnSize because its dimensions depend
// on that angle and not just on the input's sides.
void RunRotateCustom(const TArgs& A) {
    const long double Radians = AngleRadians(A);
    const bool HasBackground = A.Given("background");
    const TPixel Background = HasBackground ? A.Pixel("background") : TPixel{};
    RunImageCommand(
        A, TMaskFit::Stretched, "rotate-custom produced no result",
        [&](TEffects& E, TBitmap& In, TBitmap& Out) {
            return E.RotateCustom(&In, &Out, Radians, HasBackground ? &Background : nullptr)
                       ? &Out
                       : nullptr;
        },
        TResult::OwnSize);
}

// Takes two inputs and therefore drives a TSession itself instead of going through
// RunImageCommand. The order is: check arguments, load both pictures, test the overlap, set the
// mask, operate, save, finish.
void RunInsert(const TArgs& A) {
    // Must come first, since the code below indexes positionals 0 to 2 without further checks.
    A.ExpectPositionals(3, 3, "SOURCE TARGET OUTPUT");
    const auto X = static_cast<int32_t>(A.Int("x"));
    const auto Y = static_cast<int32_t>(A.Int("y"));
    const bool Transparent = A.Flag("transparent");
    const std::string& Output = A.Positionals()[2];
    // An unusable output name or option is reported here, before either picture is loaded.
    CheckOutputOptions(A, OutputFormat(Output, A), Output);
    TSession S(A, {Output});
    TImage Source = S.Load(A.Positionals()[0]);
    TImage Target = S.Load(A.Positionals()[1]);
    S.KeepMetadata(Target); // the output is the target with the source in it
    const int32_t SW = Source.Bitmap->Width(), SH = Source.Bitmap->Height();
    const int32_t TW = Target.Bitmap->Width(), TH = Target.Bitmap->Height();
    // The source covers columns X to X + SW - 1, so it touches the target only if X < TW and X >
    // -SW; rows work alike. With SW = 10, X = -9 still leaves one column inside, while X = -10
    // leaves none. Comparing in 64 bits without forming X + SW keeps extreme offsets from
    // overflowing.
    if (int64_t(X) >= TW || int64_t(Y) >= TH || int64_t(X) <= -int64_t(SW) ||
        int64_t(Y) <= -int64_t(SH))
        throw TFailure("the source (" + std::to_string(SW) + " x " + std::to_string(SH) +
                       ") placed at (" + std::to_string(X) + ", " + std::to_string(Y) +
                       ") does not overlap the target (" + std::to_string(TW) + " x " +
                       std::to_string(TH) + ")");
    // The mask is read at target coordinates.
    S.ApplyMask(TW, TH, TMaskFit::CoverImage);
    // Insert writes into the target bitmap, which is why Target is what gets saved below.
    S.Operate("insert produced no result", [&] {
        return S.Effects().Insert(Source.Bitmap.get(), Target.Bitmap.get(), X, Y, Transparent);
    });
    // The target's alpha can come from the source, so alpha in either input counts as alpha in the
    // result.
    S.Save(*Target.Bitmap, Output, Source.HasAlpha || Target.HasAlpha);
    S.Finish();
}

} // namespace

// The turns share one table, which rotate-custom extends with its angle. Insert gets its own: it
// has no uncovered areas to fill, and its three file names do not fit the batch options.
void AddGeometryCommands(std::vector<TCommand>& C) {
    const TOptions Turn = Join(
        {BackgroundOptions(), MaskOptions(), OutputOptions(), GlobalOptions(), BatchOptions()});
    const std::string MaskNote =
        " A mask is stretched to the input's size and selects the input pixels that are carried "
        "over.";
    C.push_back({"rotate", "INPUT OUTPUT",
                 "Turns the picture upside down (rows reversed). Each row keeps its "
                 "left-to-right order, so this is not a half turn." +
                     MaskNote,
                 Turn, RunTurn<&TEffects::Rotate>});
    // Turned tells RunImageCommand that the sides are exchanged: a 40 x 30 input gives a 30 x 40
    // output. The commands without this argument use SameSize.
    C.push_back({"rotate-left", "INPUT OUTPUT", "Quarter turn counterclockwise." + MaskNote, Turn,
                 RunTurn<&TEffects::RotateLeft, TResult::Turned>});
    C.push_back({"rotate-right", "INPUT OUTPUT", "Quarter turn clockwise." + MaskNote, Turn,
                 RunTurn<&TEffects::RotateRight, TResult::Turned>});
    C.push_back({"mirror", "INPUT OUTPUT", "Exchanges left and right." + MaskNote, Turn,
                 RunTurn<&TEffects::Mirror>});
    C.push_back({"rotate-and-mirror", "INPUT OUTPUT",
                 "Half turn (rows and columns reversed)." + MaskNote, Turn,
                 RunTurn<&TEffects::RotateAndMirror>});

    TOption Angle{"angle", TValueType::Real, "DEGREES",
                  "counterclockwise angle, in degrees (radians with --radians)"};
    // There is no sensible default angle, so leaving it out is a usage error. The limits below
    // apply to the number as typed, whether it means degrees or radians.
    Angle.Required = true;
    Angle.Min = -100000;
    Angle.Max = 100000;
    C.push_back(
        {"rotate-custom", "INPUT OUTPUT",
         "Turns the picture by any angle (nearest pixel, no blending). The output is "
         "sized to the turned picture's bounding box. A mask is turned with the picture.",
         Join({{Angle, {"radians", TValueType::Flag, "", "the angle is in radians"}}, Turn}),
         RunRotateCustom});

    TOption X{"x", TValueType::Int, "N", "target column of the source's left edge", "0"};
    // Negative positions are valid and cut off the source's left or top part. The full 32-bit
    // range is allowed because RunInsert casts to int32_t and tests the overlap itself.
    X.Min = INT32_MIN;
    X.Max = INT32_MAX;
    TOption Y{"y", TValueType::Int, "N", "target row of the source's top edge", "0"};
    Y.Min = INT32_MIN;
    Y.Max = INT32_MAX;
    C.push_back(
        {"insert", "SOURCE TARGET OUTPUT",
         "Puts SOURCE into TARGET at (x, y). Only the part of SOURCE that overlaps TARGET "
         "is written. With --transparent the source's alpha byte weighs the TARGET colour: "
         "alpha 0 puts the source colour in, 255 keeps the target colour; the target's alpha "
         "becomes the source's. A mask is read at target coordinates.",
         Join({{X,
                Y,
                {"transparent", TValueType::Flag, "",
                 "blend through the source's alpha bytes instead of copying"}},
               MaskOptions(),
               OutputOptions(),
               GlobalOptions()}),
         RunInsert});
}
