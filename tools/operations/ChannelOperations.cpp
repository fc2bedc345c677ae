// separate and assemble: the channels of a picture as gray bitmaps and back.
#include <algorithm>
#include <cstdint>

#include "OptionGroups.h"
#include "Registry.h"

using namespace effects;

namespace {

bool Separate(const TArgs& A, TEffects& E, TBitmap& In, std::array<TGrayBitmap, 4>& Channels) {
    const TSelection Selection = A.Channels("channels");
    TGrayBitmaps Targets{};
    for (int c = 0; c < 4; ++c)
        if (Selection[c]) Targets[c] = &Channels[c];
    return E.Separate(&In, Targets);
}

// Out takes the smallest of the given channels' sizes. An Out of another size (the tool's
// new bitmap) is sized and started with the channels without a bitmap 0, alpha opaque; one
// of that size already (Python's out=) keeps its pixels there.
bool Assemble(const TArgs&, TEffects& E, const TGrayBitmaps& Channels, TBitmap& Out) {
    int32_t W = INT32_MAX, H = INT32_MAX;
    bool Any = false;
    for (const TGrayBitmap* G : Channels)
        if (G) {
            W = std::min(W, G->Width());
            H = std::min(H, G->Height());
            Any = true;
        }
    if (!Any) throw TUsageError("give at least one channel");
    if (Out.Width() != W || Out.Height() != H || Out.PixelFormat() != pf32bit) {
        Out.PixelFormat(pf32bit);
        Out.SetSize(W, H);
        for (int32_t y = 0; y < H; ++y) {
            uint8_t* Row = Out.ScanLine(y);
            for (int32_t x = 0; x < W; ++x, Row += 4) {
                Row[0] = Row[1] = Row[2] = 0;
                Row[3] = 255; // bytes, not a 32-bit word: the same on every byte order
            }
        }
    }
    return E.Assemble(Channels, &Out);
}

} // namespace

void AddChannelOperations(std::vector<TOperation>& Operations) {
    Operations.push_back(
        {"separate",
         "Writes each selected channel as an 8-bit gray image. The files are named PREFIX-b.png, "
         "PREFIX-g.png, PREFIX-r.png, PREFIX-a.png (or --format).",
         "INPUT --prefix PREFIX", Join({ChannelOptions(), MaskOptions()}), TResult::OwnSize,
         TMaskFit::CoverImage, feTool | fePython, TSeparateCall{Separate}});
    // Python takes the channels as the arrays it is given; the tool as the files to read.
    TOptions Channels = ChannelOptions();
    Channels[0].FrontEnds = feTool;
    Operations.push_back(
        {"assemble",
         "Puts gray channel images made by separate back together. It reads PREFIX-b.png and so "
         "on for the selected channels; the output has the smallest of their sizes. Channels not "
         "selected come out 0 (alpha 255).",
         "--prefix PREFIX OUTPUT", Join({Channels, MaskOptions()}), TResult::OwnSize,
         TMaskFit::CoverImage, feTool | fePython, TAssembleCall{Assemble}});
}
