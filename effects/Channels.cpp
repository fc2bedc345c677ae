// Channel separation into gray bitmaps and assembly from them, through the pixel scan of
// the colour bitmap.
#include <algorithm>
#include <cstdint>
#include <limits>

#include "Effects.h"
#include "internal/Arguments.h"
#include "internal/ExactType.h"
#include "internal/GeometryKernels.h"
#include "internal/GeometryRows.h"
#include "internal/RowKernels.h"
#include "internal/StreamingRows.h"
#include "internal/ThreadPool.h"

namespace effects {

namespace {

bool IsGiven(const TGrayBitmaps& G, const TBitmap* B) {
    for (const TGrayBitmap* Gr : G)
        if (Gr && static_cast<const TBitmap*>(Gr) == B) return true;
    return false;
}

// A mask that the scan may take, and convert to 32 bits, which is one of the gray bitmaps.
bool MaskIsGiven(const TEffects& E, const TGrayBitmaps& G) {
    return E.Masked() && E.MaskBitmap() && IsGiven(G, E.MaskBitmap());
}

// Takes the row tables once the formats and sizes are final. The colour bitmap goes to
// 32 bits first, as the scan would: should it also be one of the gray bitmaps, the table
// then describes the rows that the scan actually walks. A gray bitmap that is also the
// mask is converted by the scan after this, so its rows are then looked up afresh.
TChannelData ChannelData(const TEffects& E, const TGrayBitmaps& AGrayBitmaps, TBitmap* Bitmap) {
    if (!Bitmap->Empty()) Bitmap->PixelFormat(pf32bit);
    TChannelData D;
    D.GrayBitmaps = AGrayBitmaps;
    D.Live = MaskIsGiven(E, AGrayBitmaps);
    for (int c = chBlue; c <= chAlpha; ++c) {
        TGrayBitmap* G = AGrayBitmaps[c];
        if (!G || G->Empty()) continue;
        D.Bits[c] = G->ScanLine(0);
        D.Strides[c] = G->Stride();
    }
    return D;
}

// For TEffects itself the scan calls the step for every pixel that the mask selects, in
// reading order; a row loop does the same. A gray bitmap that is also the colour bitmap
// or the mask is left to the scan, whose order of reads and writes the loop would then
// have to copy exactly.
bool DirectChannels(const TEffects& E, const TGrayBitmaps& G, const TBitmap* Bitmap) {
    return GeometryRows::Direct(E) && !IsGiven(G, Bitmap) && !MaskIsGiven(E, G) &&
           !(E.Masked() && E.MaskBitmap() == Bitmap);
}

// The one-pass loops, streaming past the caches for a large picture.
void SeparateFour(bool Stream, const RowKernels::TSeparateRowContext& C) {
    if (!Stream || !RowKernels::Active.SeparateRow4(C)) RowKernels::Active.SeparateRow4Cached(C);
}
void AssembleFour(bool Stream, const RowKernels::TAssembleRowContext& C) {
    if (Stream)
        RowKernels::Active.AssembleRow4(C);
    else
        RowKernels::Active.AssembleRow4Cached(C);
}

// All four channels given, each to a gray bitmap of its own: one pass per row serves them.
bool FourDistinct(const TGrayBitmaps& G) {
    for (int c = chBlue; c <= chAlpha; ++c) {
        if (!G[c]) return false;
        for (int d = chBlue; d < c; ++d)
            if (G[d] == G[c]) return false;
    }
    return true;
}

// Whether the colour rows and every gray bitmap's rows follow each other without padding,
// so that the walk may take each bitmap as one long row: the bytes that stay are those of
// the row walk, and the loops meet an unaligned head and tail once rather than at every
// row, where they cost a tenth of a large picture's time.
bool OneLongRow(const TBitmap* Bitmap, const TChannelData& D) {
    const size_t Width = static_cast<size_t>(Bitmap->Width());
    if (D.Live || Bitmap->Stride() != 4 * Width) return false;
    for (int c = chBlue; c <= chAlpha; ++c)
        if (D.GrayBitmaps[c] && D.Strides[c] != Width) return false;
    return true;
}

// The scan's walk as rows. Without a mask, row after row (or all as one row) either in one
// pass for four distinct gray bitmaps or one channel at a time: the gray bitmaps are
// distinct from the colour bitmap here, so no byte written is read later, and where one
// gray bitmap serves two channels the later channel is still the one that stays. With a
// mask, the selected pixels one by one through the step's own kernel.
// On several threads each takes a band of rows, the long row cut at the bands' rows.
template <class TContext, class TChannelPass, class TPixelStep>
void ChannelRows(int32_t Threads, TBitmap* Bitmap, const TBitmap* Mask, uint32_t Positive,
                 const TChannelData& D, void (*Four)(bool Stream, const TContext&),
                 TChannelPass One, TPixelStep Pixel) {
    const int32_t Width = Bitmap->Width();
    if (Mask) {
        ThreadPool::Bands(Threads, Bitmap->Height(), 1, Width, [&](int32_t From, int32_t To) {
            for (int32_t Y = From; Y < To; ++Y) {
                uint8_t* Row = Bitmap->ScanLine(Y);
                const uint8_t* MaskLine = GeometryRows::MaskRow(Mask, Y);
                for (int32_t X = 0; X < Width; ++X) {
                    if (!RowScan::Selects(MaskLine, X, Positive)) continue;
                    uint8_t* P = Row + 4 * static_cast<size_t>(X);
                    Pixel(TPixelRef{P, P + 1, P + 2, P + 3}, D, X, Y);
                }
            }
        });
        return;
    }
    const bool All = FourDistinct(D.GrayBitmaps);
    const size_t Pixels = static_cast<size_t>(Width) * size_t(Bitmap->Height());
    // Four gray bitmaps and the colour bitmap move 8 bytes per pixel.
    const bool Stream = All && StreamingRows::Worthwhile(8 * Pixels);
    const bool Long = OneLongRow(Bitmap, D);
    ThreadPool::Bands(Threads, Bitmap->Height(), 1, Width, [&](int32_t From, int32_t To) {
        // A long row: the band's rows follow each other in every bitmap, one row of them all.
        const int32_t Rows = Long ? From + 1 : To;
        const size_t Length = Long ? static_cast<size_t>(To - From) * static_cast<size_t>(Width)
                                   : static_cast<size_t>(Width);
        for (int32_t Y = From; Y < Rows; ++Y) {
            uint8_t* Row = Bitmap->ScanLine(Y);
            if (All) {
                Four(Stream, TContext{.Row = Row,
                                      .B = GeometryKernels::GrayByte(D, chBlue, 0, Y),
                                      .G = GeometryKernels::GrayByte(D, chGreen, 0, Y),
                                      .R = GeometryKernels::GrayByte(D, chRed, 0, Y),
                                      .A = GeometryKernels::GrayByte(D, chAlpha, 0, Y),
                                      .Width = Length});
            } else {
                for (int c = chBlue; c <= chAlpha; ++c)
                    if (D.GrayBitmaps[c])
                        One(Row + c, GeometryKernels::GrayByte(D, c, 0, Y), Length);
            }
        }
        if (Stream) StreamingRows::Finish();
    });
}

} // namespace

bool TEffects::Separate(TBitmap* SourceBitmap, TGrayBitmap* TargetBitmap, TChannel Channel) {
    Require(SourceBitmap, "Separate", "SourceBitmap");
    Require(TargetBitmap, "Separate", "TargetBitmap");
    TGrayBitmaps G{};
    G[Channel] = TargetBitmap;
    return Separate(SourceBitmap, G);
}

bool TEffects::Separate(TBitmap* Bitmap, TGrayBitmaps AGrayBitmaps) {
    Require(Bitmap, "Separate", "Bitmap");
    for (int c = chBlue; c <= chAlpha; ++c) {
        TGrayBitmap* G = AGrayBitmaps[c];
        if (!G) continue;
        G->Width(Bitmap->Width());
        G->Height(Bitmap->Height());
        G->UpdatePalette();
    }
    TChannelData Data = ChannelData(*this, AGrayBitmaps, Bitmap);
    if (!DirectChannels(*this, AGrayBitmaps, Bitmap))
        return RunScan(TScanEvent::Bind<&TEffects::DoSeparate>(this), Bitmap, &Data);
    if (Bitmap->Empty()) return false;
    const TBitmap* Mask = TRowLoops::PrepareScan(*this, Bitmap, nullptr);
    ChannelRows(FThreads, Bitmap, Mask, RowScan::Word(FPositivePixel), Data, SeparateFour,
                GeometryKernels::SeparateRow, GeometryKernels::SeparatePixel);
    return true;
}

bool TEffects::Assemble(TGrayBitmap* SourceBitmap, TBitmap* TargetBitmap, TChannel Channel) {
    Require(SourceBitmap, "Assemble", "SourceBitmap");
    Require(TargetBitmap, "Assemble", "TargetBitmap");
    TGrayBitmaps G{};
    G[Channel] = SourceBitmap;
    return Assemble(G, TargetBitmap);
}

bool TEffects::Assemble(TGrayBitmaps AGrayBitmaps, TBitmap* Bitmap) {
    Require(Bitmap, "Assemble", "Bitmap");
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
    TChannelData Data = ChannelData(*this, AGrayBitmaps, Bitmap);
    if (!DirectChannels(*this, AGrayBitmaps, Bitmap))
        return RunScan(TScanEvent::Bind<&TEffects::DoAssemble>(this), Bitmap, &Data);
    if (Bitmap->Empty()) return false;
    const TBitmap* Mask = TRowLoops::PrepareScan(*this, Bitmap, nullptr);
    ChannelRows(FThreads, Bitmap, Mask, RowScan::Word(FPositivePixel), Data, AssembleFour,
                GeometryKernels::AssembleRow, GeometryKernels::AssemblePixel);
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

} // namespace effects
