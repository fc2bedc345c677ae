// Insert: the visible part of a source is cut out and written into the target at the
// clipped position, opaque or blended through the source's alpha bytes.
#include <cstdint>
#include <memory>

#include "../image/internal/Checked.h"
#include "Effects.h"
#include "internal/Arguments.h"
#include "internal/GeometryKernels.h"
#include "internal/GeometryRows.h"
#include "internal/StreamingRows.h"
#include "internal/ThreadPool.h"

namespace effects {

bool TEffects::Insert(TBitmap* SourceBitmap, TBitmap* TargetBitmap, int32_t AX, int32_t AY,
                      bool ATransparent) {
    Require(SourceBitmap, "Insert", "SourceBitmap");
    Require(TargetBitmap, "Insert", "TargetBitmap");
    // The cut-out is a copy taken before any pixel is written, so a bitmap inserted into
    // itself reads its pixels as they were. Into another bitmap, on TEffects itself, a
    // 32-bit source is read where it lies, through a view of the cut-out's rectangle: the
    // copy, made on the calling thread, took most of an opaque insert's time.
    auto CutOut = std::make_unique<TBitmap>();
    const tagSIZE TargetSize = MakeSize(TargetBitmap->Width(), TargetBitmap->Height());
    if (GeometryRows::Direct(*this) && SourceBitmap != TargetBitmap &&
        SourceBitmap->PixelFormat() == pf32bit && !SourceBitmap->Empty()) {
        const int32_t X0 = AX, Y0 = AY;
        tagSIZE Size = MakeSize(SourceBitmap->Width(), SourceBitmap->Height());
        if (!ComputeSize(Size, TargetSize, AX, AY)) return false;
        const int32_t Left = X0 < 0 ? Checked::Saturate(-int64_t(X0)) : 0;
        const int32_t Top = Y0 < 0 ? Checked::Saturate(-int64_t(Y0)) : 0;
        if (Size.cx > 0 && Size.cy > 0)
            CutOut->Borrow(SourceBitmap->ScanLine(Top) + 4 * static_cast<size_t>(Left), Size.cx,
                           Size.cy, pf32bit, SourceBitmap->Stride());
        else {
            CutOut->PixelFormat(pf32bit);
            CutOut->SetSize(Size.cx, Size.cy);
        }
    } else if (!ComputeBitmap(SourceBitmap, CutOut.get(), TargetSize, AX, AY)) {
        return false;
    }
    // The mask is read in target coordinates, under the place where the cut-out goes.
    std::unique_ptr<TBitmap> Mask;
    if (MaskingInEffect()) {
        Mask = std::make_unique<TBitmap>();
        ComputeMask(Mask.get(), MakeSize(CutOut->Width(), CutOut->Height()), TargetSize, AX, AY);
    }
    // Without overlap AX may lie far past the target, where 4 x AX is no Integer; an empty
    // cut-out writes nothing, so its offset is never used.
    // With an overlap AX lies inside the target; a target too wide for 32-bit rows is
    // refused by the pair scan before the offset is used.
    const int32_t X = CutOut->Empty() ? 0 : Checked::Saturate(4 * int64_t(AX));
    TInsertData Data{X, AY, ATransparent};
    if (!GeometryRows::Direct(*this))
        return RunPair(TScanPairEvent::Bind<&TEffects::DoInsert>(this), CutOut.get(), TargetBitmap,
                       &Data, Mask.get());
    // The scan's walk over the cut-out, for TEffects itself: the pixels that the mask in use
    // selects, an opaque row without a mask in one copy.
    TLines Lines;
    TBitmap* InUse = Mask.get();
    if (!TRowLoops::PreparePair(*this, CutOut.get(), TargetBitmap, InUse, Lines)) return false;
    const uint32_t Positive = RowScan::Word(FPositivePixel);
    const int32_t Width = CutOut->Width();
    const bool Stream =
        !InUse && !Data.Transparent &&
        StreamingRows::Worthwhile(4 * static_cast<size_t>(Width) * size_t(CutOut->Height()));
    // Each cut-out row goes to a target row of its own: bands of rows on the threads.
    ThreadPool::Bands(FThreads, CutOut->Height(), 1, Width, [&](int32_t From, int32_t To) {
        for (int32_t V = From; V < To; ++V) {
            uint8_t* Row = CutOut->ScanLine(V);
            const uint8_t* MaskLine = GeometryRows::MaskRow(InUse, V);
            if (!MaskLine && !Data.Transparent) {
                (Stream ? StreamingRows::CopyRow : GeometryKernels::CopyRow)(
                    GeometryKernels::InsertTarget(Lines, Data, 0, V), Row,
                    static_cast<size_t>(Width));
                continue;
            }
            for (int32_t Column = 0; Column < Width; ++Column) {
                if (MaskLine && !RowScan::Selects(MaskLine, Column, Positive)) continue;
                const int32_t H = Column * PixelSize;
                uint8_t* P = Row + H;
                GeometryKernels::InsertPixel(TPixelRef{P, P + 1, P + 2, P + 3},
                                             GeometryKernels::InsertTarget(Lines, Data, H, V),
                                             Data.Transparent);
            }
        }
        if (Stream) StreamingRows::Finish();
    });
    return true;
}

void TEffects::DoInsert(const TPixelRef& PixelRef, int32_t& HorzIndex, int32_t& VertIndex,
                        const TLines& Lines, void* Data, bool&) {
    const auto& D = *static_cast<const TInsertData*>(Data);
    GeometryKernels::InsertPixel(
        PixelRef, GeometryKernels::InsertTarget(Lines, D, HorzIndex, VertIndex), D.Transparent);
}

} // namespace effects
