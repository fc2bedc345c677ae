// Drawing on a bitmap's canvas: rectangles, ellipses, polygons, single pixels. Everything
// clips to the bitmap. Drawing into a pf32bit bitmap writes 0 into the fourth byte, as a
// conversion from 24 bits does.
#include <algorithm>
#include <cmath>

#include "Graphics.h"
#include "internal/PixelCodec.h"

namespace effects {

using namespace pixelcodec;

namespace {

__extension__ typedef __int128 Int128;

// Sets clipped horizontal runs of one bitmap to one colour.
class TPainter {
public:
    TPainter(TBitmap* B, TColor C) : FBitmap(B), FFormat(B->PixelFormat()) {
        if (IsIndexed(FFormat)) {
            const std::vector<TPaletteEntry> Entries = B->Colors();
            TColorMatcher M(Entries);
            FRaw = EncodePixel(FFormat, GetBValue(C), GetGValue(C), GetRValue(C), 0, &M);
        } else {
            FRaw = EncodePixel(FFormat, GetBValue(C), GetGValue(C), GetRValue(C), 0, nullptr);
        }
    }
    // Columns X0 <= x < X1 of row Y (64-bit so that callers need not clip first).
    void Span(int64_t Y, int64_t X0, int64_t X1) const {
        if (Y < 0 || Y >= FBitmap->Height()) return;
        X0 = std::max<int64_t>(X0, 0);
        X1 = std::min<int64_t>(X1, FBitmap->Width());
        if (X0 >= X1) return;
        FillRaw(FFormat, FBitmap->ScanLine(static_cast<int32_t>(Y)), static_cast<int32_t>(X0),
                static_cast<int32_t>(X1), FRaw);
    }
    void Dot(int64_t X, int64_t Y) const { Span(Y, X, X + 1); }
    void Rect(int64_t L, int64_t T, int64_t R, int64_t B) const {
        T = std::max<int64_t>(T, 0);
        B = std::min<int64_t>(B, FBitmap->Height());
        for (int64_t y = T; y < B; ++y) Span(y, L, R);
    }

private:
    TBitmap* FBitmap;
    TPixelFormat FFormat;
    uint32_t FRaw = 0;
};

bool Drawable(const TBitmap* B) {
    return B && !B->Empty();
}

// Floor and ceiling of N / D for D > 0.
Int128 FloorDiv(Int128 N, Int128 D) {
    return N >= 0 ? N / D : -((-N + D - 1) / D);
}
Int128 CeilDiv(Int128 N, Int128 D) {
    return -FloorDiv(-N, D);
}

// N / D for D > 0, rounded to the nearest integer, halves away from zero (so that a line
// and its mirror image are mirror images pixel for pixel).
int64_t RoundDiv(Int128 N, Int128 D) {
    const Int128 Q = (2 * (N < 0 ? -N : N) + D) / (2 * D);
    return static_cast<int64_t>(N < 0 ? -Q : Q);
}

// A one-pixel line from (X0, Y0) to (X1, Y1), both ends included. Each step along the
// longer axis sets one pixel, its other coordinate rounded from the exact line; only the
// steps inside the bitmap are visited, so far-away end points cost nothing.
void Line(const TPainter& P, int64_t X0, int64_t Y0, int64_t X1, int64_t Y1, int32_t W, int32_t H) {
    const int64_t DX = X1 - X0, DY = Y1 - Y0;
    const bool XMajor = (DX < 0 ? -DX : DX) >= (DY < 0 ? -DY : DY);
    if (XMajor) {
        if (DX < 0) {
            std::swap(X0, X1);
            std::swap(Y0, Y1);
        }
        const int64_t D = X1 - X0;
        const int64_t From = std::max<int64_t>(X0, 0), To = std::min<int64_t>(X1, W - 1);
        for (int64_t x = From; x <= To; ++x) {
            const int64_t y = D == 0 ? Y0 : Y0 + RoundDiv(Int128(x - X0) * (Y1 - Y0), D);
            P.Dot(x, y);
        }
    } else {
        if (DY < 0) {
            std::swap(X0, X1);
            std::swap(Y0, Y1);
        }
        const int64_t D = Y1 - Y0;
        const int64_t From = std::max<int64_t>(Y0, 0), To = std::min<int64_t>(Y1, H - 1);
        for (int64_t y = From; y <= To; ++y) {
            const int64_t x = X0 + RoundDiv(Int128(y - Y0) * (X1 - X0), D);
            P.Dot(x, y);
        }
    }
}

// Columns of row Y of the ellipse inscribed in a W x H rectangle at (L, T). Its semi-axes
// are (W - 1/2) / 2 and (H - 1/2) / 2, half way between the rectangle's edges and the
// centres of its edge pixels, and a pixel is in when its centre lies inside or on it; so a
// 3 x 3 ellipse is a plus, not a square. Rows outside the rectangle have none (false).
// The span is symmetric about the rectangle's centre, and the spans shrink from the middle
// row outwards.
bool EllipseSpan(int64_t L, int64_t T, int64_t W, int64_t H, int64_t Y, int64_t& X0, int64_t& X1) {
    if (Y < T || Y >= T + H) return false;
    // In doubled coordinates from the centre, u = 2x + 1 - (2L + W) and v likewise; with
    // A = 2W - 1 and B = 2H - 1 the pixel is in when (2u)^2 B^2 + (2v)^2 A^2 <= A^2 B^2.
    const Int128 A = 2 * W - 1, B = 2 * H - 1;
    const Int128 V = 2 * (Y - T) + 1 - H;
    const Int128 B2 = B * B;
    // (2u)^2 <= A^2 (B^2 - 4v^2) / B^2 =: Lim, taken as floor(A (A Q) / B^2) in two steps
    // so that no product exceeds 128 bits for any rectangle of 32-bit coordinates.
    const Int128 Q = B2 - 4 * V * V;
    const Int128 AQ = A * Q;
    const Int128 Lim = A * (AQ / B2) + A * (AQ % B2) / B2;
    int64_t U = static_cast<int64_t>(std::sqrt(static_cast<long double>(Lim) / 4));
    while (U > 0 && 4 * Int128(U) * U > Lim) --U;
    while (4 * Int128(U + 1) * (U + 1) <= Lim) ++U;
    // u has the parity of W + 1.
    if (((U ^ (W + 1)) & 1) != 0) --U;
    // The ellipse touches all four sides of its rectangle, also when it is so thin that
    // no pixel centre of an edge row or column lies inside: the middle row (or two) spans
    // the whole width and every row keeps at least its middle pixel (or two).
    if (V >= -1 && V <= 1) U = W - 1;
    U = std::max<int64_t>(U, (W & 1) ? 0 : 1);
    X0 = L + (W - 1 - U) / 2;
    X1 = L + (W - 1 + U) / 2; // inclusive
    return true;
}

} // namespace

void TCanvas::FillRect(const TRect& R) {
    if (!Drawable(FBitmap)) return;
    TPainter(FBitmap, FBrush.Color()).Rect(R.Left, R.Top, R.Right, R.Bottom);
}

void TCanvas::FrameRect(const TRect& R) {
    if (!Drawable(FBitmap) || R.Right <= R.Left || R.Bottom <= R.Top) return;
    const TPainter P(FBitmap, FBrush.Color());
    const int64_t L = R.Left, T = R.Top, Rt = R.Right, B = R.Bottom;
    P.Span(T, L, Rt);
    P.Span(B - 1, L, Rt);
    P.Rect(L, T + 1, L + 1, B - 1);
    P.Rect(Rt - 1, T + 1, Rt, B - 1);
}

void TCanvas::Ellipse(const TRect& R) {
    if (!Drawable(FBitmap) || R.Right <= R.Left || R.Bottom <= R.Top) return;
    const TPainter Fill(FBitmap, FBrush.Color()), Outline(FBitmap, FPen.Color());
    const int64_t L = R.Left, T = R.Top, W = int64_t(R.Right) - L, H = int64_t(R.Bottom) - T;
    const int64_t From = std::max<int64_t>(T, 0),
                  To = std::min<int64_t>(R.Bottom, FBitmap->Height());
    for (int64_t y = From; y < To; ++y) {
        int64_t A0, A1;
        if (!EllipseSpan(L, T, W, H, y, A0, A1)) continue;
        // Interior: pixels whose four neighbours are all in the ellipse. The spans are
        // nested about one centre, so the interior is one run.
        int64_t Up0, Up1, Dn0, Dn1;
        int64_t I0 = A0 + 1, I1 = A1 - 1;
        if (EllipseSpan(L, T, W, H, y - 1, Up0, Up1) && EllipseSpan(L, T, W, H, y + 1, Dn0, Dn1)) {
            I0 = std::max({I0, Up0, Dn0});
            I1 = std::min({I1, Up1, Dn1});
        } else {
            I0 = A1 + 1; // top or bottom row: all outline
            I1 = A1;
        }
        if (I0 <= I1) {
            Outline.Span(y, A0, I0);
            Fill.Span(y, I0, I1 + 1);
            Outline.Span(y, I1 + 1, A1 + 1);
        } else {
            Outline.Span(y, A0, A1 + 1);
        }
    }
}

void TCanvas::Polygon(const std::vector<TPoint>& Points) {
    if (!Drawable(FBitmap) || Points.size() < 3) return;
    const int32_t W = FBitmap->Width(), H = FBitmap->Height();
    const size_t N = Points.size();
    int64_t MinY = INT64_MAX, MaxY = INT64_MIN;
    for (const TPoint& P : Points) {
        MinY = std::min<int64_t>(MinY, P.Y);
        MaxY = std::max<int64_t>(MaxY, P.Y);
    }
    // Interior, even-odd rule: pixel (x, y) is in when the point (x, y) is, with the usual
    // half-open rules so that shared edges are counted once.
    const TPainter Fill(FBitmap, FBrush.Color());
    std::vector<int64_t> Cuts;
    const int64_t From = std::max<int64_t>(MinY, 0), To = std::min<int64_t>(MaxY, H - 1);
    for (int64_t y = From; y <= To; ++y) {
        Cuts.clear();
        for (size_t i = 0; i < N; ++i) {
            const TPoint& A = Points[i];
            const TPoint& B = Points[(i + 1) % N];
            if (A.Y == B.Y) continue;
            const int64_t Y0 = std::min(A.Y, B.Y), Y1 = std::max(A.Y, B.Y);
            if (y < Y0 || y >= Y1) continue;
            // First column at or right of the crossing: ceil(A.X + (y - A.Y) dX / dY).
            const Int128 Num = Int128(y - A.Y) * (int64_t(B.X) - A.X);
            const Int128 Den = int64_t(B.Y) - A.Y;
            const Int128 Q = Den > 0 ? CeilDiv(Num, Den) : CeilDiv(-Num, -Den);
            const Int128 X = Q + A.X;
            Cuts.push_back(static_cast<int64_t>(std::clamp<Int128>(X, -1, Int128(W) + 1)));
        }
        std::sort(Cuts.begin(), Cuts.end());
        for (size_t k = 0; k + 1 < Cuts.size(); k += 2) Fill.Span(y, Cuts[k], Cuts[k + 1]);
    }
    const TPainter Outline(FBitmap, FPen.Color());
    for (size_t i = 0; i < N; ++i) {
        const TPoint& A = Points[i];
        const TPoint& B = Points[(i + 1) % N];
        Line(Outline, A.X, A.Y, B.X, B.Y, W, H);
    }
}

TColor TCanvas::Pixels(int32_t X, int32_t Y) const {
    if (!FBitmap || X < 0 || Y < 0 || X >= FBitmap->Width() || Y >= FBitmap->Height())
        return CLR_INVALID;
    const std::vector<TPaletteEntry> Entries = FBitmap->Colors();
    TFormatView V;
    V.Format = FBitmap->PixelFormat();
    V.Palette = &Entries;
    uint8_t Px[4];
    DecodeRow(V, FBitmap->ScanLine(Y), X, 1, Px);
    return RGB(Px[2], Px[1], Px[0]);
}

void TCanvas::Pixels(int32_t X, int32_t Y, TColor Color) {
    if (!FBitmap) return;
    TPainter(FBitmap, Color).Dot(X, Y);
}

} // namespace effects
