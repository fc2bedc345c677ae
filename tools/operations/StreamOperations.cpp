// import and export: a byte stream in the least significant bits of the pixel bytes.
#include <cstdint>

#include "Registry.h"

using namespace effects;

namespace {

bool Import(const TArgs& A, TEffects& E, TMemoryStream& Data, TBitmap& Bitmap) {
    // The casts to 32 bits lose nothing for parsed arguments, since LayoutOptions caps both factor
    // and start at INT32_MAX.
    E.Import(&Data, &Bitmap, DistributionOf(A), static_cast<TFactor>(A.Int("factor")),
             static_cast<int32_t>(A.Int("start")));
    return true;
}

// Size bytes, or the whole capacity for "all".
bool Export(const TArgs& A, TEffects& E, TBitmap& Bitmap, TMemoryStream& Data) {
    E.Export(&Data, &Bitmap, DistributionOf(A), static_cast<int32_t>(A.Int("size")),
             static_cast<TFactor>(A.Int("factor")), static_cast<int32_t>(A.Int("start")));
    return true;
}

// Import and export both take their layout from here, so the same text means the same layout to
// each. The hidden bytes come back only when export is given the values import used.
TOptions LayoutOptions() {
    TOption Distribution{"distribution", TValueType::Choice, "KIND",
                         "even spreads the bits over all bytes from --start on; custom puts "
                         "them --factor bytes apart",
                         "even"};
    // DistributionOf casts the choice to TDistributionType, so the order of these words must match
    // that enum.
    Distribution.Choices = {"even", "custom"};
    TOption Factor{"factor", TValueType::Int, "N", "spacing of carrier bytes for custom", "1"};
    Factor.Min = 1;
    Factor.Max = INT32_MAX;
    TOption Start{"start", TValueType::Int, "N", "first pixel byte that may carry a bit", "0"};
    Start.Min = 0;
    Start.Max = INT32_MAX;
    return {Distribution, Factor, Start};
}

} // namespace

TDistributionType DistributionOf(const TArgs& A) {
    return static_cast<TDistributionType>(A.Choice("distribution"));
}

int32_t StreamRoomFor(const TArgs& A, TEffects& E, TBitmap& Bitmap) {
    // Passes the same three layout values as Import and Export, so the room reported is the room
    // for the layout they will use.
    return E.GetStreamRoom(&Bitmap, DistributionOf(A), static_cast<TFactor>(A.Int("factor")),
                           static_cast<int32_t>(A.Int("start")));
}

void AddStreamOperations(std::vector<TOperation>& Operations) {
    Operations.push_back({"import",
                          "Hides a file's bytes in the lowest bits of the pixel bytes. Blue, "
                          "green, red and alpha bytes all carry bits, so the output must be PNG, "
                          "BMP, WebP (written lossless) or TIFF.",
                          "INPUT OUTPUT --data FILE", LayoutOptions(), TResult::InPlace,
                          TMaskFit::CoverImage, feTool | fePython, TImportCall{Import}});
    // Bit numbers reach the library as 32-bit integers: at most INT32_MAX / 8 bytes.
    TOption Size{"size", TValueType::Int, "N|all",
                 "number of bytes to extract, as import printed it; all takes the whole "
                 "capacity",
                 "all"};
    Size.Min = 1;
    // INT32_MAX / 8 is 268435455 bytes, or 2147483640 bits, which still fits in 32 bits. One byte
    // more would be 2147483648 bits, just past INT32_MAX.
    Size.Max = INT32_MAX / 8;
    Size.Word = "all";
    Size.Positional = true;
    TOptions Export_ = LayoutOptions();
    // Size goes in front of the layout options, and ArgumentsFor keeps that order for the front
    // ends.
    Export_.insert(Export_.begin(), Size);
    Operations.push_back({"export",
                          "Reads bytes hidden by import back out of a picture. Give the layout "
                          "options import was given.",
                          "INPUT --data FILE", Export_, TResult::InPlace, TMaskFit::CoverImage,
                          feTool | fePython, TExportCall{Export}});
}
