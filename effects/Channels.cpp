// Channel separation into gray bitmaps and assembly from them, through the pixel scan of
// the colour bitmap.
#include <algorithm>
#include <cstdint>
#include <limits>

#include "Effects.h"
#include "GeometryKernels.h"

namespace {

// Takes the row tables once the formats and sizes are final. The colour bitmap goes to
// 32 bits first, as the scan would: should it also be one of the gray bitmaps, the table
// then describes the rows that the scan actually walks.
TChannelData ChannelData(const TGrayBitmaps& AGrayBitmaps, TBitmap* Bitmap) {
    if (!Bitmap->Empty()) Bitmap->PixelFormat(pf32bit);
    TChannelData D;
    D.GrayBitmaps = AGrayBitmaps;
    for (int c = chBlue; c <= chAlpha; ++c) {
        TGrayBitmap* G = AGrayBitmaps[c];
        if (!G || G->Empty()) continue;
        D.Bits[c] = G->ScanLine(0);
        D.Strides[c] = G->Stride();
    }
    return D;
}

} // namespace

bool TEffects::Separate(TBitmap* SourceBitmap, TGrayBitmap* TargetBitmap, TChannel Channel) {
    TGrayBitmaps G{};
    G[Channel] = TargetBitmap;
    return Separate(SourceBitmap, G);
}

bool TEffects::Separate(TBitmap* Bitmap, TGrayBitmaps AGrayBitmaps) {
    for (int c = chBlue; c <= chAlpha; ++c) {
        TGrayBitmap* G = AGrayBitmaps[c];
        if (!G) continue;
        G->Width(Bitmap->Width());
        G->Height(Bitmap->Height());
        G->UpdatePalette();
    }
    TChannelData Data = ChannelData(AGrayBitmaps, Bitmap);
    return RunScan(TScanEvent::Bind<&TEffects::DoSeparate>(this), Bitmap, &Data);
}

bool TEffects::Assemble(TGrayBitmap* SourceBitmap, TBitmap* TargetBitmap, TChannel Channel) {
    TGrayBitmaps G{};
    G[Channel] = SourceBitmap;
    return Assemble(G, TargetBitmap);
}

bool TEffects::Assemble(TGrayBitmaps AGrayBitmaps, TBitmap* Bitmap) {
    // With no gray bitmap there is no size to take: leave the bitmap alone.
    if (std::none_of(AGrayBitmaps.begin(), AGrayBitmaps.end(),
                     [](const TGrayBitmap* G) { return G != nullptr; }))
        return false;
    int32_t MinWidth = std::numeric_limits<int32_t>::max();
    int32_t MinHeight = std::numeric_limits<int32_t>::max();
    for (int c = chBlue; c <= chAlpha; ++c) {
        TGrayBitmap* G = AGrayBitmaps[c];
        if (!G) continue;
        MinWidth = std::min(MinWidth, G->Width());
        MinHeight = std::min(MinHeight, G->Height());
        G->UpdatePalette();
    }
    Bitmap->Width(MinWidth);
    Bitmap->Height(MinHeight);
    TChannelData Data = ChannelData(AGrayBitmaps, Bitmap);
    return RunScan(TScanEvent::Bind<&TEffects::DoAssemble>(this), Bitmap, &Data);
}

void TEffects::DoSeparate(const TPixelRef& PixelRef, int32_t& HorzIndex, int32_t& VertIndex,
                          void* Data, bool&) {
    const auto& D = *static_cast<const TChannelData*>(Data);
    const int32_t X = HorzIndex / PixelSize, Y = VertIndex;
    for (int c = chBlue; c <= chAlpha; ++c)
        if (D.GrayBitmaps[c]) *GeometryKernels::GrayByte(D, c, X, Y) = *PixelRef[c];
}

void TEffects::DoAssemble(const TPixelRef& PixelRef, int32_t& HorzIndex, int32_t& VertIndex,
                          void* Data, bool&) {
    const auto& D = *static_cast<const TChannelData*>(Data);
    const int32_t X = HorzIndex / PixelSize, Y = VertIndex;
    for (int c = chBlue; c <= chAlpha; ++c)
        if (D.GrayBitmaps[c]) *PixelRef[c] = *GeometryKernels::GrayByte(D, c, X, Y);
}
