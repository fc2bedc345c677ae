// Channel separation into gray bitmaps and assembly from them, through the pixel scan of
// the colour bitmap.
#include <algorithm>
#include <cstdint>
#include <limits>

#include "Effects.h"
#include "ExactType.h"
#include "GeometryKernels.h"
#include "GeometryRows.h"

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

// For TEffects itself with no mask the scan calls the step for every pixel in reading
// order; a row loop does the same. A gray bitmap that is also the colour bitmap is left to
// the scan, whose order of reads and writes the loop would then have to copy exactly.
bool DirectChannels(const TEffects& E, bool Masking, const TGrayBitmaps& G, TBitmap* Bitmap) {
    if (Masking || Bitmap->Empty() || !GeometryRows::Direct(E, Bitmap, false)) return false;
    for (const TGrayBitmap* Gr : G)
        if (Gr && static_cast<const TBitmap*>(Gr) == Bitmap) return false;
    return true;
}

// Row after row, one channel at a time: the gray bitmaps are distinct from the colour
// bitmap here, so no byte written is read later, and where one gray bitmap serves two
// channels the later channel is still the one that stays.
template <class F> void ChannelRows(TBitmap* Bitmap, const TChannelData& D, F Copy) {
    const size_t Width = static_cast<size_t>(Bitmap->Width());
    for (int32_t Y = 0; Y < Bitmap->Height(); ++Y) {
        uint8_t* Row = Bitmap->ScanLine(Y);
        for (int c = chBlue; c <= chAlpha; ++c)
            if (D.GrayBitmaps[c]) Copy(Row + c, GeometryKernels::GrayByte(D, c, 0, Y), Width);
    }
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
    if (!DirectChannels(*this, MaskingInEffect(), AGrayBitmaps, Bitmap))
        return RunScan(TScanEvent::Bind<&TEffects::DoSeparate>(this), Bitmap, &Data);
    ChannelRows(Bitmap, Data, GeometryKernels::SeparateRow);
    return true;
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
    if (!DirectChannels(*this, MaskingInEffect(), AGrayBitmaps, Bitmap))
        return RunScan(TScanEvent::Bind<&TEffects::DoAssemble>(this), Bitmap, &Data);
    ChannelRows(Bitmap, Data, GeometryKernels::AssembleRow);
    return true;
}

void TEffects::DoSeparate(const TPixelRef& PixelRef, int32_t& HorzIndex, int32_t& VertIndex,
                          void* Data, bool&) {
    const auto& D = *static_cast<const TChannelData*>(Data);
    const int32_t X = HorzIndex / PixelSize, Y = VertIndex;
    GeometryKernels::SeparatePixel(PixelRef, D, X, Y);
}

void TEffects::DoAssemble(const TPixelRef& PixelRef, int32_t& HorzIndex, int32_t& VertIndex,
                          void* Data, bool&) {
    const auto& D = *static_cast<const TChannelData*>(Data);
    const int32_t X = HorzIndex / PixelSize, Y = VertIndex;
    GeometryKernels::AssemblePixel(PixelRef, D, X, Y);
}
