// The quarter turns and reflections: every source pixel is written once, straight to its
// place in the target, through the pair scan of the source.
#include <algorithm>
#include <cstdint>
#include <memory>

#include "../image/internal/Checked.h"
#include "Effects.h"
#include "internal/Arguments.h"
#include "internal/GeometryKernels.h"
#include "internal/GeometryRows.h"
#include "internal/RowKernels.h"
#include "internal/StreamingRows.h"
#include "internal/ThreadPool.h"

namespace effects {

namespace {

// What each turn's step reads of the target's size.
TTurnData LastRow(tagSIZE T) {
    TTurnData D;
    D.MaxY = T.cy - 1;
    return D;
}
TTurnData LastPixelOffset(tagSIZE T) {
    TTurnData D;
    // Rows this long cannot be made 32-bit; the pair scan refuses them before the step
    // runs, so the offset only has to stay defined.
    D.MaxX = Checked::Saturate(4 * int64_t(T.cx) - 4);
    return D;
}
TTurnData LastColumnAndRow(tagSIZE T) {
    TTurnData D;
    D.MaxX = T.cx - 1;
    D.MaxY = T.cy - 1;
    return D;
}

using TTarget = uint8_t* (*)(const TLines&, const TTurnData&, int32_t, int32_t);
using TWholeRow = void (*)(uint8_t*, const uint8_t*, size_t);

// The whole-row kernels once more, streaming past the caches for a large picture; Dest is
// the target of the row's first pixel as for the plain ones.
void StreamCopy(uint8_t* Dest, const uint8_t* Source, size_t Width) {
    StreamingRows::CopyRow(Dest, Source, Width);
}
void StreamReverse(uint8_t* Dest, const uint8_t* Source, size_t Width) {
    StreamingRows::ReverseRow(Dest - 4 * (Width - 1), Source, Width);
}

// The same through the table of row functions, for the pictures that the caches hold.
void WideReverse(uint8_t* Dest, const uint8_t* Source, size_t Width) {
    if (Width) RowKernels::Active.ReverseRow(Dest - 4 * (Width - 1), Source, Width);
}

// The pair scan's walk over the source, for TEffects itself: every pixel that the mask
// selects, in reading order, to the place that the step's own kernel gives. A row without
// a mask goes whole, to the place of its first pixel.
template <TTarget Target, TWholeRow WholeRow, TWholeRow StreamRow>
void TurnRowsOf(TBitmap* Source, const TLines& Lines, const TTurnData& Data, const TBitmap* Mask,
                uint32_t Positive, bool Stream, int32_t From, int32_t To) {
    const int32_t Width = Source->Width();
    for (int32_t V = From; V < To; ++V) {
        const uint8_t* Row = Source->ScanLine(V);
        const uint8_t* MaskLine = GeometryRows::MaskRow(Mask, V);
        if (!MaskLine) {
            (Stream ? StreamRow : WholeRow)(Target(Lines, Data, 0, V), Row,
                                            static_cast<size_t>(Width));
            continue;
        }
        for (int32_t X = 0; X < Width; ++X)
            if (RowScan::Selects(MaskLine, X, Positive))
                GeometryKernels::CopyPixel(Target(Lines, Data, X * PixelSize, V),
                                           Row + 4 * static_cast<size_t>(X));
    }
    if (Stream) StreamingRows::Finish();
}

// On several threads, bands of source rows, which are bands of target rows too.
template <TTarget Target, TWholeRow WholeRow, TWholeRow StreamRow>
void TurnRows(TBitmap* Source, const TLines& Lines, const TTurnData& Data, const TBitmap* Mask,
              uint32_t Positive, int32_t Threads) {
    const bool Stream =
        !Mask && StreamingRows::Worthwhile(4 * static_cast<size_t>(Source->Width()) *
                                           size_t(Source->Height()));
    ThreadPool::Bands(Threads, Source->Height(), 1, Source->Width(), [&](int32_t From, int32_t To) {
        TurnRowsOf<Target, WholeRow, StreamRow>(Source, Lines, Data, Mask, Positive, Stream, From,
                                                To);
    });
}

// The same for the quarter turns, whose target pixels of one source row lie in a column:
// bands of source rows are walked column by column, so each target row receives a run
// of neighbouring pixels at a time. Every pixel still goes once to its own place, and no
// step reads the target, so the order does not show in the result.
template <TTarget Target, bool Backwards>
void TurnColumns(TBitmap* Source, const TLines& Lines, const TTurnData& Data, const TBitmap* Mask,
                 uint32_t Positive, int32_t From, int32_t To) {
    constexpr int32_t Band = 16;
    const int32_t Width = Source->Width();
    // A full band gives each target row 64 neighbouring bytes, which a large picture
    // streams past the caches where the target rows start on 16 bytes. The quarter turns'
    // target rows lie either way round against the band's rows.
    const bool Stream =
        !Mask && Source->Height() >= Band &&
        StreamingRows::Worthwhile(4 * static_cast<size_t>(Width) * size_t(Source->Height())) &&
        StreamingRows::Aligned(Lines[0]) && (Lines.size() < 2 || (Lines[1] - Lines[0]) % 16 == 0) &&
        StreamingRows::Aligned(
            std::min(Target(Lines, Data, 0, 0), Target(Lines, Data, 0, Band - 1)));
    const bool Reversed = Target(Lines, Data, 0, 1) < Target(Lines, Data, 0, 0);
    const uint8_t* Rows[Band];
    const uint8_t* MaskLines[Band];
    for (int32_t Top = 0; Top < Source->Height(); Top += Band) {
        const int32_t Count = std::min(Band, Source->Height() - Top);
        for (int32_t i = 0; i < Count; ++i) {
            Rows[i] = Source->ScanLine(Top + i);
            MaskLines[i] = GeometryRows::MaskRow(Mask, Top + i);
        }
        for (int32_t Step = From; Step < To; ++Step) {
            const int32_t X = Backwards ? Width - 1 - Step : Step;
            const int32_t H = X * PixelSize;
            if (Stream && Count == Band) {
                if (Reversed)
                    StreamingRows::GatherColumn<true>(Target(Lines, Data, H, Top + Band - 1), Rows,
                                                      H);
                else
                    StreamingRows::GatherColumn<false>(Target(Lines, Data, H, Top), Rows, H);
                continue;
            }
            if (!Mask && Count == Band && Step % 8 == 0 && Step + 8 <= To) {
                // Eight columns at once, each a run of 16 neighbours in its target row.
                const int32_t X0 = Backwards ? X - 7 : X;
                uint8_t* Dests[8];
                for (int32_t k = 0; k < 8; ++k)
                    Dests[k] =
                        Target(Lines, Data, (X0 + k) * PixelSize, Reversed ? Top + Band - 1 : Top);
                RowKernels::Active.TurnColumns8(Rows, static_cast<size_t>(X0) * PixelSize, Dests,
                                                Reversed);
                Step += 7;
                continue;
            }
            if (!Mask && Count == Band) {
                // The band's 16 pixels of the column are neighbours in their target row: one
                // target address for all.
                uint8_t* Dest = Target(Lines, Data, H, Reversed ? Top + Band - 1 : Top);
                for (int32_t i = 0; i < Band; ++i)
                    GeometryKernels::CopyPixel(Dest + 4 * (Reversed ? Band - 1 - i : i),
                                               Rows[i] + H);
                continue;
            }
            if (!Mask) {
                for (int32_t i = 0; i < Count; ++i)
                    GeometryKernels::CopyPixel(Target(Lines, Data, H, Top + i), Rows[i] + H);
                continue;
            }
            for (int32_t i = 0; i < Count; ++i)
                if (RowScan::Selects(MaskLines[i], X, Positive))
                    GeometryKernels::CopyPixel(Target(Lines, Data, H, Top + i), Rows[i] + H);
        }
    }
    if (Stream) StreamingRows::Finish();
}

// On several threads each takes a band of source columns, which is a band of target rows:
// every thread writes rows of its own. The bands start on multiples of eight columns, so
// the eight-column steps fall where they fall on one thread.
template <TTarget Target, bool Backwards>
void TurnBands(TBitmap* Source, const TLines& Lines, const TTurnData& Data, const TBitmap* Mask,
               uint32_t Positive, int32_t Threads) {
    ThreadPool::Bands(Threads, Source->Width(), 8, Source->Height(), [&](int32_t From, int32_t To) {
        TurnColumns<Target, Backwards>(Source, Lines, Data, Mask, Positive, From, To);
    });
}

} // namespace

bool TRowLoops::Turn(TEffects& E, TBitmap* SourceBitmap, TBitmap* TargetBitmap, PPixel Background,
                     TScanPairEvent Step, bool SwapSides, TTurnData (*MakeData)(tagSIZE),
                     void (*Rows)(TBitmap*, const TLines&, const TTurnData&, const TBitmap*,
                                  uint32_t, int32_t)) {
    // Turned into itself, the step would overwrite pixels that the scan has yet to read.
    std::unique_ptr<TBitmap> Copy;
    if (SourceBitmap == TargetBitmap) {
        Copy = std::make_unique<TBitmap>();
        Copy->Assign(SourceBitmap);
        SourceBitmap = Copy.get();
    }
    const int32_t W = SourceBitmap->Width(), H = SourceBitmap->Height();
    const tagSIZE T = SwapSides ? MakeSize(H, W) : MakeSize(W, H);
    TargetBitmap->Width(T.cx);
    TargetBitmap->Height(T.cy);
    TTurnData Data = MakeData(T);
    // Left empty on purpose: the pixel scan refills it with MaskBitmap stretched to the
    // source, so the mask is read in source coordinates.
    std::unique_ptr<TBitmap> Mask;
    if (E.MaskingInEffect()) {
        Mask = std::make_unique<TBitmap>();
        // Without masking every target pixel is written, so the background would not show.
        if (Background) E.FillUnmasked(TargetBitmap, *Background);
    }
    if (!GeometryRows::Direct(E))
        return E.RunPair(Step, SourceBitmap, TargetBitmap, &Data, Mask.get());
    TLines Lines;
    TBitmap* InUse = Mask.get();
    if (!PreparePair(E, SourceBitmap, TargetBitmap, InUse, Lines)) return false;
    Rows(SourceBitmap, Lines, Data, InUse, RowScan::Word(E.FPositivePixel), E.FThreads);
    return true;
}

bool TEffects::RotateLeft(TBitmap* SourceBitmap, TBitmap* TargetBitmap, PPixel Background) {
    Require(SourceBitmap, "RotateLeft", "SourceBitmap");
    Require(TargetBitmap, "RotateLeft", "TargetBitmap");
    return TRowLoops::Turn(*this, SourceBitmap, TargetBitmap, Background,
                           TScanPairEvent::Bind<&TEffects::DoRotateLeft>(this), true, LastRow,
                           TurnBands<GeometryKernels::RotateLeftTarget, true>);
}

bool TEffects::Rotate(TBitmap* SourceBitmap, TBitmap* TargetBitmap, PPixel Background) {
    Require(SourceBitmap, "Rotate", "SourceBitmap");
    Require(TargetBitmap, "Rotate", "TargetBitmap");
    return TRowLoops::Turn(
        *this, SourceBitmap, TargetBitmap, Background,
        TScanPairEvent::Bind<&TEffects::DoRotate>(this), false, LastRow,
        TurnRows<GeometryKernels::RotateTarget, GeometryKernels::CopyRow, StreamCopy>);
}

bool TEffects::RotateRight(TBitmap* SourceBitmap, TBitmap* TargetBitmap, PPixel Background) {
    Require(SourceBitmap, "RotateRight", "SourceBitmap");
    Require(TargetBitmap, "RotateRight", "TargetBitmap");
    return TRowLoops::Turn(*this, SourceBitmap, TargetBitmap, Background,
                           TScanPairEvent::Bind<&TEffects::DoRotateRight>(this), true,
                           LastPixelOffset, TurnBands<GeometryKernels::RotateRightTarget, false>);
}

bool TEffects::Mirror(TBitmap* SourceBitmap, TBitmap* TargetBitmap, PPixel Background) {
    Require(SourceBitmap, "Mirror", "SourceBitmap");
    Require(TargetBitmap, "Mirror", "TargetBitmap");
    return TRowLoops::Turn(*this, SourceBitmap, TargetBitmap, Background,
                           TScanPairEvent::Bind<&TEffects::DoMirror>(this), false, LastPixelOffset,
                           TurnRows<GeometryKernels::MirrorTarget, WideReverse, StreamReverse>);
}

bool TEffects::RotateAndMirror(TBitmap* SourceBitmap, TBitmap* TargetBitmap, PPixel Background) {
    Require(SourceBitmap, "RotateAndMirror", "SourceBitmap");
    Require(TargetBitmap, "RotateAndMirror", "TargetBitmap");
    return TRowLoops::Turn(
        *this, SourceBitmap, TargetBitmap, Background,
        TScanPairEvent::Bind<&TEffects::DoRotateAndMirror>(this), false, LastColumnAndRow,
        TurnRows<GeometryKernels::RotateAndMirrorTarget, WideReverse, StreamReverse>);
}

void TEffects::DoRotate(const TPixelRef& PixelRef, int32_t& HorzIndex, int32_t& VertIndex,
                        const TLines& Lines, void* Data, bool&) {
    const auto& D = *static_cast<const TTurnData*>(Data);
    GeometryKernels::PutPixel(PixelRef,
                              GeometryKernels::RotateTarget(Lines, D, HorzIndex, VertIndex));
}

void TEffects::DoRotateLeft(const TPixelRef& PixelRef, int32_t& HorzIndex, int32_t& VertIndex,
                            const TLines& Lines, void* Data, bool&) {
    const auto& D = *static_cast<const TTurnData*>(Data);
    GeometryKernels::PutPixel(PixelRef,
                              GeometryKernels::RotateLeftTarget(Lines, D, HorzIndex, VertIndex));
}

void TEffects::DoRotateRight(const TPixelRef& PixelRef, int32_t& HorzIndex, int32_t& VertIndex,
                             const TLines& Lines, void* Data, bool&) {
    const auto& D = *static_cast<const TTurnData*>(Data);
    GeometryKernels::PutPixel(PixelRef,
                              GeometryKernels::RotateRightTarget(Lines, D, HorzIndex, VertIndex));
}

void TEffects::DoMirror(const TPixelRef& PixelRef, int32_t& HorzIndex, int32_t& VertIndex,
                        const TLines& Lines, void* Data, bool&) {
    const auto& D = *static_cast<const TTurnData*>(Data);
    GeometryKernels::PutPixel(PixelRef,
                              GeometryKernels::MirrorTarget(Lines, D, HorzIndex, VertIndex));
}

void TEffects::DoRotateAndMirror(const TPixelRef& PixelRef, int32_t& HorzIndex, int32_t& VertIndex,
                                 const TLines& Lines, void* Data, bool&) {
    const auto& D = *static_cast<const TTurnData*>(Data);
    GeometryKernels::PutPixel(
        PixelRef, GeometryKernels::RotateAndMirrorTarget(Lines, D, HorzIndex, VertIndex));
}

} // namespace effects
