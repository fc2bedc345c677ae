// blur, sharpen, pixelate, rough-blur.
#include "Commands.h"
#include "Session.h"

using namespace effects;

namespace {

// Shared by blur, sharpen and rough-blur, which cast the value to TRadius. The limits 1..5 give
// windows from 2 x 1 + 1 = 3 up to 2 x 5 + 1 = 11 wide, in pixels or, for rough-blur, in cells.
TOption RadiusOption(const std::string& Help) {
    TOption R{"radius", TValueType::Int, "N", Help, "1"};
    R.Min = 1;
    R.Max = 5;
    return R;
}

// The limits apply to width and height separately. The default "8" means 8 x 8, and the upper
// limit 1 << 30 still fits a signed 32-bit integer.
TOption CellSizeOption() {
    TOption S{"size", TValueType::Size, "N|WxH", "cell size in pixels", "8"};
    S.Min = 1;
    S.Max = 1 << 30;
    return S;
}

// Options are read before RunImageCommand, so a malformed value is reported before the operation
// starts. The lambda holds references to these locals and therefore must not be kept beyond this
// call. It returns the bitmap that carries the result, or null on failure, which goes with the
// message passed alongside.
void RunBlur(const TArgs& A) {
    const TSelection Selection = A.Channels("channels");
    const auto Radius = static_cast<TRadius>(A.Int("radius"));
    RunImageCommand(
        A, TMaskFit::CoverImage, "blur produced no result",
        [&](TEffects& E, TBitmap& In, TBitmap& Out) {
            return E.Blur(&In, &Out, Selection, Radius) ? &Out : nullptr;
        },
        TResult::SameSize);
}

void RunSharpen(const TArgs& A) {
    const TSelection Selection = A.Channels("channels");
    const auto Radius = static_cast<TRadius>(A.Int("radius"));
    // The table limits this to 0..255, so the cast cannot wrap.
    const auto Difference = static_cast<uint8_t>(A.Int("difference"));
    const long double Percent = A.Real("percent");
    // The cast takes the position in the Choices list of the option, so that list and TSharpenType
    // must stay in the same order.
    const auto Type = static_cast<TSharpenType>(A.Choice("type"));
    RunImageCommand(
        A, TMaskFit::CoverImage, "sharpen produced no result",
        [&](TEffects& E, TBitmap& In, TBitmap& Out) {
            return E.Sharpen(&In, &Out, Selection, Radius, Difference, Percent, Type) ? &Out
                                                                                      : nullptr;
        },
        TResult::SameSize);
}

void RunPixelate(const TArgs& A) {
    const TSelection Selection = A.Channels("channels");
    const tagSIZE Size = A.Size("size");
    const TRangeSettings Ranges = ReadRangeSettings(A);
    // Pixelate changes the input bitmap itself, so the lambda leaves its third parameter unnamed
    // and returns In as the result.
    RunImageCommand(A, TMaskFit::CoverImage, "pixelate produced no result",
                    [&](TEffects& E, TBitmap& In, TBitmap&) {
                        // The cell shape is state of the effects object and must be set before
                        // Pixelate builds its cells from it.
                        ApplyRangeSettings(E, Ranges);
                        return E.Pixelate(&In, Selection, Size) ? &In : nullptr;
                    });
}

// Works in place like RunPixelate. The size is in pixels, but the radius counts cells: with size 8
// and radius 1, the neighbourhood is 3 cells or 24 pixels wide.
void RunRoughBlur(const TArgs& A) {
    const TSelection Selection = A.Channels("channels");
    const tagSIZE Size = A.Size("size");
    const auto Radius = static_cast<TRadius>(A.Int("radius"));
    const bool Fast = A.Flag("fast");
    const TRangeSettings Ranges = ReadRangeSettings(A);
    RunImageCommand(A, TMaskFit::CoverImage, "rough-blur produced no result",
                    [&](TEffects& E, TBitmap& In, TBitmap&) {
                        ApplyRangeSettings(E, Ranges);
                        return E.RoughBlur(&In, Selection, Size, Radius, Fast) ? &In : nullptr;
                    });
}

} // namespace

// Common serves the commands that work on a pixel window, Ranged those that work on shaped cells
// and so also need RangeOptions. ChannelOptions is called without an argument, so alpha is
// filtered too unless --channels leaves it out.
void AddFilterCommands(std::vector<TCommand>& C) {
    const TOptions Common =
        Join({ChannelOptions(), MaskOptions(), OutputOptions(), GlobalOptions(), BatchOptions()});
    const TOptions Ranged = Join({ChannelOptions(), RangeOptions(), MaskOptions(), OutputOptions(),
                                  GlobalOptions(), BatchOptions()});

    C.push_back({"blur", "INPUT OUTPUT",
                 "Mean filter over a square window. Every pixel becomes the average of the "
                 "2 x radius + 1 pixels wide window around it, clipped at the borders.",
                 Join({{RadiusOption("half-size of the window")}, Common}), RunBlur});

    TOption Difference{"difference", TValueType::Int, "N",
                       "values within this distance of the neighbours' mean stay unchanged", "10"};
    Difference.Min = 0;
    Difference.Max = 255;
    TOption Percent{"percent", TValueType::Real, "P", "strength of the push, in per cent", "50"};
    // Negative percentages are accepted and reverse the sign of the push.
    Percent.Min = -12800;
    Percent.Max = 12800;
    TOption Type{"type", TValueType::Choice, "KIND",
                 "brightness pushes a value away from the neighbours' mean by a share of "
                 "itself; contrast stretches it about mid-gray",
                 "brightness"};
    // The order matters: RunSharpen casts the position, 0 or 1, to TSharpenType.
    Type.Choices = {"brightness", "contrast"};
    C.push_back(
        {"sharpen", "INPUT OUTPUT",
         "Strengthens pixels that stand out from the mean of their neighbours.",
         Join({{RadiusOption("half-size of the neighbourhood window"), Difference, Percent, Type},
               Common}),
         RunSharpen});

    C.push_back({"pixelate", "INPUT OUTPUT",
                 "Mosaic of shaped cells. Every cell becomes the mean of its own pixels.",
                 Join({{CellSizeOption()}, Ranged}), RunPixelate});

    C.push_back({"rough-blur", "INPUT OUTPUT",
                 "Mosaic blurred across cells. Every cell becomes the mean of the cell means "
                 "around it.",
                 Join({{CellSizeOption(),
                        RadiusOption("neighbourhood half-size, in cells"),
                        {"fast", TValueType::Flag, "",
                         "use only the outer and middle rows of cells of the neighbourhood"}},
                       Ranged}),
                 RunRoughBlur});
}
