// blur, sharpen, pixelate, rough-blur.
#include <algorithm>
#include <cstdint>

#include "OptionGroups.h"
#include "Registry.h"

using namespace effects;

namespace {

// Registers four filters, each as an option table, a function that runs it and a rule for cutting
// the picture into bands of rows. The run functions turn parsed options into arguments of one
// TEffects call and return its result. The band functions read the same radius and size options
// again, so a change to an option's name, unit or limits has to suit both. Blur and sharpen write
// to a second bitmap, while pixelate and rough-blur work in place.
TOption RadiusOption(const std::string& Help) {
    TOption R{"radius", TValueType::Int, "N", Help, "1"};
    R.Min = 1;
    R.Max = 5;
    R.Positional = true;
    return R;
}

// A single N gives a square cell, so the default of 8 means 8 x 8. The lower limit keeps the band
// granule taken from the height at 1 or more, and the upper limit, 2^30, still fits in 32 bits.
TOption CellSizeOption() {
    TOption S{"size", TValueType::Size, "N|WxH", "cell size in pixels", "8"};
    S.Min = 1;
    S.Max = 1 << 30;
    S.Positional = true;
    return S;
}

bool Blur(const TArgs& A, TEffects& E, TBitmap& In, TBitmap& Out) {
    return E.Blur(&In, &Out, A.Channels("channels"), static_cast<TRadius>(A.Int("radius")));
}

bool Sharpen(const TArgs& A, TEffects& E, TBitmap& In, TBitmap& Out) {
    // The casts lean on the limits declared with the options: difference stays within 0..255, so
    // it fits its byte.
    return E.Sharpen(&In, &Out, A.Channels("channels"), static_cast<TRadius>(A.Int("radius")),
                     static_cast<uint8_t>(A.Int("difference")), A.Real("percent"),
                     static_cast<TSharpenType>(A.Choice("type")));
}

bool Pixelate(const TArgs& A, TEffects& E, TBitmap& In, TBitmap&) {
    const TSelection Selection = A.Channels("channels");
    const tagSIZE Size = A.Size("size");
    // Pixelate has no parameter for the range settings; they reach it through E and so must be set
    // before the call.
    ApplyRangeSettings(E, ReadRangeSettings(A));
    return E.Pixelate(&In, Selection, Size);
}

bool RoughBlur(const TArgs& A, TEffects& E, TBitmap& In, TBitmap&) {
    const TSelection Selection = A.Channels("channels");
    const tagSIZE Size = A.Size("size");
    const auto Radius = static_cast<TRadius>(A.Int("radius"));
    const bool Fast = A.Flag("fast");
    // As in Pixelate, the settings travel through E and have to be in place before the call.
    ApplyRangeSettings(E, ReadRangeSettings(A));
    return E.RoughBlur(&In, Selection, Size, Radius, Fast);
}

// Blur and sharpen read the radius's rows around each of their own.
TBanding WindowBands(const TArgs& A) {
    TBanding B;
    B.Context = static_cast<int32_t>(A.Int("radius"));
    return B;
}

// A cell takes the mean of its own pixels: bands of whole rows of cells.
TBanding CellBands(const TArgs& A) {
    TBanding B;
    // Only the height counts, as bands are cut between rows: 16x8 gives a granule of 8. A band
    // ending inside a cell would average just part of its pixels.
    B.Granule = A.Size("size").cy;
    return B;
}

// A cell's neighbourhood runs radius cells along the numbering from each of the cells radius
// rows of cells above and below it, so reaching at most radius + 1 rows of cells away.
TBanding NeighbourCellBands(const TArgs& A) {
    TBanding B;
    B.Granule = A.Size("size").cy;
    // Radius 2 with cells 8 rows high gives (2 + 1) * 8 = 24 rows. The product is taken in 64 bits
    // because radius 1 with cells of 2^30 rows already gives 2^31, one more than an int32_t holds.
    const int64_t Context = (A.Int("radius") + 1) * int64_t(B.Granule);
    B.Context = static_cast<int32_t>(std::min<int64_t>(Context, INT32_MAX));
    return B;
}

} // namespace

void AddFilterOperations(std::vector<TOperation>& Operations) {
    const TOptions Common = Join({ChannelOptions(), MaskOptions()});
    // Pixelate and RoughBlur read range settings from their arguments, so their tables need these
    // options too.
    const TOptions Ranged = Join({ChannelOptions(), RangeOptions(), MaskOptions()});

    Operations.push_back({"blur",
                          "Mean filter over a square window. Every pixel becomes the average of "
                          "the 2 x radius + 1 pixels wide window around it, clipped at the "
                          "borders.",
                          "INPUT OUTPUT", Join({{RadiusOption("half-size of the window")}, Common}),
                          TResult::SameSize, TMaskFit::CoverImage, AllFrontEnds,
                          TPictureCall{Blur}});
    // Applies to the entry just added, so it must come before the next push_back.
    Operations.back().Banding = WindowBands;

    TOption Difference{"difference", TValueType::Int, "N",
                       "values within this distance of the neighbours' mean stay unchanged", "10"};
    Difference.Min = 0;
    Difference.Max = 255;
    TOption Percent{"percent", TValueType::Real, "P", "strength of the push, in per cent", "50"};
    Percent.Min = -12800;
    Percent.Max = 12800;
    TOption Type{"type", TValueType::Choice, "KIND",
                 "brightness pushes a value away from the neighbours' mean by a share of "
                 "itself; contrast stretches it about mid-gray",
                 "brightness"};
    // Sharpen casts the choice to TSharpenType, so the order here must match that enum's.
    Type.Choices = {"brightness", "contrast"};
    Operations.push_back(
        {"sharpen", "Strengthens pixels that stand out from the mean of their neighbours.",
         "INPUT OUTPUT",
         Join({{RadiusOption("half-size of the neighbourhood window"), Difference, Percent, Type},
               Common}),
         TResult::SameSize, TMaskFit::CoverImage, AllFrontEnds, TPictureCall{Sharpen}});
    Operations.back().Banding = WindowBands;

    Operations.push_back({"pixelate",
                          "Mosaic of shaped cells. Every cell becomes the mean of its own pixels.",
                          "INPUT OUTPUT", Join({{CellSizeOption()}, Ranged}), TResult::InPlace,
                          TMaskFit::CoverImage, AllFrontEnds, TPictureCall{Pixelate}});
    Operations.back().Banding = CellBands;

    // Keeps the name "radius" and the limits 1..5 but counts cells, not pixels, which is why this
    // operation needs its own band rule.
    TOption CellRadius = RadiusOption("neighbourhood half-size, in cells");
    Operations.push_back(
        {"rough-blur",
         "Mosaic blurred across cells. Every cell becomes the mean of the cell means around it.",
         "INPUT OUTPUT",
         Join({{CellSizeOption(),
                CellRadius,
                {"fast", TValueType::Flag, "",
                 "use only the outer and middle rows of cells of the neighbourhood"}},
               Ranged}),
         TResult::InPlace, TMaskFit::CoverImage, AllFrontEnds, TPictureCall{RoughBlur}});
    Operations.back().Banding = NeighbourCellBands;
}
