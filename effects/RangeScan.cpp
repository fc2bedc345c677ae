// The range scan: the bitmap as a grid of numbered, shaped cells, drawn into a range map
// whose colour values are the cell numbers.
#include <cstdint>

#include "../image/internal/Checked.h"
#include "Effects.h"
#include "internal/Arguments.h"

namespace effects {

namespace {

constexpr int32_t NoRange = 0xFFFFFF;

// Cells at the right and bottom edges may reach past the last Integer on huge bitmaps;
// their far coordinates stop there (the drawing is clipped to the bitmap anyway).
void DrawCell(TCanvas* Canvas, TShapePoints* ShapePoints, TRangeType RangeType, int32_t X,
              int32_t Y, int32_t cx, int32_t cy) {
    const int64_t L = X, T = Y, W = cx, H = cy;
    const auto Pt = [](int64_t PX, int64_t PY) {
        return Point(Checked::Saturate(PX), Checked::Saturate(PY));
    };
    const TRect Box = Rect(X, Y, Checked::Add(X, cx), Checked::Add(Y, cy));
    switch (RangeType) {
    case rtRect:
        Canvas->FillRect(Box);
        break;
    case rtEllipse:
        Canvas->Ellipse(Box);
        break;
    case rtFrame:
        Canvas->FrameRect(Box);
        break;
    case rtStar5: {
        const int64_t h = W / 2, q = H / 4, e = W / 8, t = H / 3;
        Canvas->Polygon(
            {Pt(L + h, T), Pt(L + W - e, T + H), Pt(L + h, T + H - q), Pt(L + e, T + H)});
        Canvas->Polygon({Pt(L, T + t), Pt(L + W, T + t), Pt(L + h, T + H - q)});
        break;
    }
    case rtStar6: {
        const int64_t h = W / 2, q = H / 4;
        Canvas->Polygon({Pt(L + h, T), Pt(L + W, T + H - q), Pt(L, T + H - q)});
        Canvas->Polygon({Pt(L, T + q), Pt(L + W, T + q), Pt(L + h, T + H)});
        break;
    }
    default:
        ShapePoints->Range(MakeRange(X, Y, cx, cy));
        ShapePoints->ShapeType(static_cast<TShapeType>(RangeType - rtTriangle0));
        Canvas->Polygon(ShapePoints->Points());
        break;
    }
}

} // namespace

bool TCustomEffects::ScanRange(TBitmap* Bitmap, tagSIZE ASize, void* AData, TBitmap* Range,
                               TBitmap* Mask) {
    Require(Bitmap, "ScanRange", "Bitmap");
    if (Bitmap->Empty()) return false;
    // The grid would not advance and the cell arithmetic divides by the size.
    if (ASize.cx < 1 || ASize.cy < 1) return false;
    if (Range && (Range->Width() != Bitmap->Width() || Range->Height() != Bitmap->Height()))
        Range = nullptr;
    if (!Range) {
        Range = FRangeBitmap;
        Range->PixelFormat(pf24bit);
        Range->SetSize(Bitmap->Width(), Bitmap->Height());
        TCanvas* Canvas = Range->Canvas();
        Canvas->Brush()->Color(FTransparentRange ? clWhite : clBlack);
        Canvas->FillRect(Rect(0, 0, Range->Width(), Range->Height()));
        // The black background is itself range 0, so the cells then count from 1.
        int32_t Number = FTransparentRange ? 0 : 1;
        for (int64_t Y = 0; Y < Range->Height(); Y += ASize.cy) {
            for (int64_t X = 0; X < Range->Width(); X += ASize.cx) {
                // Numbers past FFFFFF wrap; the cell that gets FFFFFF is drawn white and
                // so belongs to no range.
                const TColor Colour = static_cast<TColor>(Number) & 0xFFFFFF;
                Canvas->Brush()->Color(Colour);
                Canvas->Pen()->Color(Colour);
                DrawCell(Canvas, FShapePoints, FRangeType, static_cast<int32_t>(X),
                         static_cast<int32_t>(Y), ASize.cx, ASize.cy);
                Number = static_cast<int32_t>((static_cast<uint32_t>(Number) + 1u) & 0xFFFFFFu);
            }
        }
    }
    TRangeData RangeData{ASize, AData};
    return RunPair(TScanPairEvent::Bind<&TCustomEffects::ScanRangePixel>(this), Bitmap, Range,
                   &RangeData, Mask);
}

void TCustomEffects::ScanRangePixel(const TPixelRef& PixelRef, int32_t& HorzIndex,
                                    int32_t& VertIndex, const TLines& Lines, void* Data,
                                    bool& Continue) {
    if (!FOnScanRange) return;
    const uint8_t* P = Lines[static_cast<size_t>(VertIndex)] + HorzIndex;
    const int32_t RangeIndex = P[2] | (P[1] << 8) | (P[0] << 16);
    if (RangeIndex == NoRange) return;
    const auto& RangeData = *static_cast<const TRangeData*>(Data);
    const int32_t cx = RangeData.Size.cx, cy = RangeData.Size.cy;
    const int32_t Column = HorzIndex / PixelSize;
    TRect Cell;
    Cell.Left = Column - Column % cx;
    Cell.Top = VertIndex - VertIndex % cy;
    Cell.Right = Checked::Add(Cell.Left, cx);
    Cell.Bottom = Checked::Add(Cell.Top, cy);
    FOnScanRange(PixelRef, HorzIndex, VertIndex, RangeIndex, Cell, RangeData.Data, Continue);
}

} // namespace effects
