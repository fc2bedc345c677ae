// Per-pixel arithmetic of the geometric and channel operations, shared by the per-pixel
// steps and any row loop so the two cannot drift apart. Private to the library.
#pragma once

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "../EffectsTypes.h"
#include "../GeometryData.h"

namespace effects {

namespace GeometryKernels {

// Copies the four bytes of the visited pixel, blue to alpha, to Dest.
inline void PutPixel(const TPixelRef& PixelRef, uint8_t* Dest) {
    for (int c = chBlue; c <= chAlpha; ++c) Dest[c] = *PixelRef[c];
}

// The same four-byte copy for the row loops, which know the pixel's bytes to be adjacent
// and the two bitmaps to be distinct.
inline void CopyPixel(uint8_t* Dest, const uint8_t* Source) {
    std::memcpy(Dest, Source, 4);
}

// Whole rows of the turns that keep rows as rows, for the row loops, which know the two
// bitmaps to be distinct: Rotate moves a row unchanged; Mirror and the half turn reverse
// it, Dest being the target of the row's first pixel, which is the last of its target row.
inline void CopyRow(uint8_t* __restrict Dest, const uint8_t* __restrict Source, size_t Width) {
    std::memcpy(Dest, Source, 4 * Width);
}
// The stores run in the direction in which the operation walks the target's rows, so
// that the whole target is written as one stream: upwards for Mirror, which walks down
// the target, downwards for the half turn, which walks up it. Either way is some 1.5 times
// faster than the other on a large picture.
template <bool Upwards>
inline void ReverseRow(uint8_t* __restrict Dest, const uint8_t* __restrict Source, size_t Width) {
    if constexpr (Upwards) {
        uint8_t* const First = Dest - 4 * (Width - 1);
        const uint8_t* const Last = Source + 4 * (Width - 1);
        for (size_t X = 0; X < Width; ++X) std::memcpy(First + 4 * X, Last - 4 * X, 4);
    } else {
        for (size_t X = 0; X < Width; ++X) std::memcpy(Dest - 4 * X, Source + 4 * X, 4);
    }
}

// Copies the four bytes at Source into the visited pixel.
inline void GetPixel(const TPixelRef& PixelRef, const uint8_t* Source) {
    for (int c = chBlue; c <= chAlpha; ++c) *PixelRef[c] = Source[c];
}

// Copies source pixel S into the visited pixel when S lies in the source; a target pixel
// that no source pixel covers keeps what it has.
inline bool InSource(tagSIZE SourceSize, TPoint S) {
    return S.X >= 0 && S.X < SourceSize.cx && S.Y >= 0 && S.Y < SourceSize.cy;
}
inline const uint8_t* SourcePixel(const TLines& Lines, TPoint S) {
    return Lines[static_cast<size_t>(S.Y)] + 4 * static_cast<size_t>(S.X);
}
inline void TakeSourcePixel(const TPixelRef& PixelRef, const TLines& Lines, tagSIZE SourceSize,
                            TPoint S) {
    if (InSource(SourceSize, S)) GetPixel(PixelRef, SourcePixel(Lines, S));
}

// Target addresses of the turns for the source pixel at byte offset H of row V.
inline uint8_t* RotateTarget(const TLines& Lines, const TTurnData& D, int32_t H, int32_t V) {
    return Lines[static_cast<size_t>(D.MaxY - V)] + H;
}
inline uint8_t* RotateLeftTarget(const TLines& Lines, const TTurnData& D, int32_t H, int32_t V) {
    return Lines[static_cast<size_t>(D.MaxY - H / 4)] + 4 * static_cast<size_t>(V);
}
inline uint8_t* RotateRightTarget(const TLines& Lines, const TTurnData& D, int32_t H, int32_t V) {
    return Lines[static_cast<size_t>(H / 4)] + (D.MaxX - 4 * V);
}
inline uint8_t* MirrorTarget(const TLines& Lines, const TTurnData& D, int32_t H, int32_t V) {
    return Lines[static_cast<size_t>(V)] + (D.MaxX - H);
}
inline uint8_t* RotateAndMirrorTarget(const TLines& Lines, const TTurnData& D, int32_t H,
                                      int32_t V) {
    return Lines[static_cast<size_t>(D.MaxY - V)] + (4 * D.MaxX - H);
}

// The target address of the cut-out pixel at byte offset H of row V: shifted by the
// clipped insertion point.
inline uint8_t* InsertTarget(const TLines& Lines, const TInsertData& D, int32_t H, int32_t V) {
    return Lines[static_cast<size_t>(D.Y + V)] + (D.X + H);
}

// The alpha blend of Insert: A = 0 gives the source byte, A = 255 keeps the target byte.
// The largest sum is 255 * 255, so 32 bits suffice.
inline uint8_t Blend(uint8_t Target, uint8_t Source, uint8_t Alpha) {
    return static_cast<uint8_t>((uint32_t(Target) * Alpha + (255u - Alpha) * Source) / 255u);
}

// Writes the visited pixel to Dest, opaque or blended through its own alpha byte.
inline void InsertPixel(const TPixelRef& PixelRef, uint8_t* Dest, bool Transparent) {
    if (!Transparent) {
        PutPixel(PixelRef, Dest);
        return;
    }
    const uint8_t A = *PixelRef[chAlpha];
    for (int c = chBlue; c <= chRed; ++c) Dest[c] = Blend(Dest[c], *PixelRef[c], A);
    Dest[chAlpha] = A;
}

// The byte of channel C's gray bitmap at (X, Y), through the row table of Separate and
// Assemble.
inline uint8_t* GrayByte(const TChannelData& D, int C, int32_t X, int32_t Y) {
    if (D.Live) [[unlikely]]
        return D.GrayBitmaps[C]->ScanLine(Y) + static_cast<size_t>(X);
    return D.Bits[C] + static_cast<size_t>(Y) * D.Strides[C] + static_cast<size_t>(X);
}

// One pixel's channels into their gray bitmaps, blue to alpha, and back.
inline void SeparatePixel(const TPixelRef& PixelRef, const TChannelData& D, int32_t X, int32_t Y) {
    for (int c = chBlue; c <= chAlpha; ++c)
        if (D.GrayBitmaps[c]) *GrayByte(D, c, X, Y) = *PixelRef[c];
}
inline void AssemblePixel(const TPixelRef& PixelRef, const TChannelData& D, int32_t X, int32_t Y) {
    for (int c = chBlue; c <= chAlpha; ++c)
        if (D.GrayBitmaps[c]) *PixelRef[c] = *GrayByte(D, c, X, Y);
}

// The same along a row, one channel at a time: Channel points at the channel's byte of
// the row's first pixel, Gray at the gray row.
inline void SeparateRow(const uint8_t* Channel, uint8_t* Gray, size_t Width) {
    for (size_t X = 0; X < Width; ++X) Gray[X] = Channel[4 * X];
}
inline void AssembleRow(uint8_t* Channel, const uint8_t* Gray, size_t Width) {
    for (size_t X = 0; X < Width; ++X) Channel[4 * X] = Gray[X];
}

// All four channels of a row in one pass, for four distinct gray rows; the loops
// vectorise into byte shuffles.
inline void SeparateRow4(const uint8_t* __restrict Row, uint8_t* __restrict B,
                         uint8_t* __restrict G, uint8_t* __restrict R, uint8_t* __restrict A,
                         size_t Width) {
    for (size_t X = 0; X < Width; ++X) {
        B[X] = Row[4 * X + chBlue];
        G[X] = Row[4 * X + chGreen];
        R[X] = Row[4 * X + chRed];
        A[X] = Row[4 * X + chAlpha];
    }
}
inline void AssembleRow4(uint8_t* __restrict Row, const uint8_t* __restrict B,
                         const uint8_t* __restrict G, const uint8_t* __restrict R,
                         const uint8_t* __restrict A, size_t Width) {
    for (size_t X = 0; X < Width; ++X) {
        Row[4 * X + chBlue] = B[X];
        Row[4 * X + chGreen] = G[X];
        Row[4 * X + chRed] = R[X];
        Row[4 * X + chAlpha] = A[X];
    }
}

// The trigonometric values of a reduced angle; they do not change between pixels.
struct TTrig {
    long double Sin = 0, Cos = 1, Cot = 0, Csc = 0;
    // For the quick estimate: cos a and sin a in double, and the error allowed per unit of
    // coordinate (see QuickSourcePoint).
    double CosD = 1, SinD = 0, Slack = 0;
};

// V rounded to the 64-bit significand of x87 extended precision, where long double is
// wider (AArch64, s390x, WebAssembly: 113 bits); V itself on x86-64. The rotation decides
// its exact ties in that precision, so each of its steps rounds through here and every
// platform turns a picture into the same bytes. (A result that the wider type has
// already rounded onto a halfway point of the narrower one could round the other way;
// that takes some 48 particular bits and has not been seen.)
// Ties round to even; the rotation runs in that mode.
inline long double Extended(long double V) {
#if LDBL_MANT_DIG == 113
    // IEEE quadruple: drop the low 49 of the 112 fraction bits in the integer pattern (a
    // carry into the exponent is the right result), instead of the library's software
    // frexpl and ldexpl, which made the tests of the tie path several times slower.
    __extension__ typedef unsigned __int128 TBits;
    TBits B = __builtin_bit_cast(TBits, V);
    if (((B >> 112) & 0x7FFF) == 0x7FFF) return V; // infinite or NaN
    constexpr TBits Low = (TBits(1) << 49) - 1, Half = TBits(1) << 48;
    const TBits Rest = B & Low;
    B &= ~Low;
    if (Rest > Half || (Rest == Half && ((B >> 49) & 1))) B += Low + 1;
    return __builtin_bit_cast(long double, B);
#elif LDBL_MANT_DIG > 64
    if (V == 0 || !std::isfinite(V)) return V;
    int E = 0;
    const long double M = frexpl(V, &E);
    return ldexpl(rintl(ldexpl(M, 64)), E - 64);
#else
    return V;
#endif
}

inline TTrig TrigOf(long double A) {
    TTrig T;
    T.Sin = Extended(sinl(A));
    T.Cos = Extended(cosl(A));
    T.Cot = Extended(1.0L / Extended(tanl(A)));
    T.Csc = Extended(1.0L / T.Sin);
    T.CosD = static_cast<double>(T.Cos);
    T.SinD = static_cast<double>(T.Sin);
    T.Slack = 1E-14 + 1E-17 / static_cast<double>(fabsl(T.Sin));
    return T;
}

// Rounds in the thread's current mode (the rotation sets ties-to-even) and keeps the
// result in 32 bits: values beyond it, and NaN, come out as INT32_MIN or INT32_MAX, which
// lie outside every bitmap, instead of wrapping into one.
inline int32_t RoundToInt(long double V) {
    if (!(V > static_cast<long double>(INT32_MIN) - 1.0L)) return INT32_MIN;
    if (!(V < static_cast<long double>(INT32_MAX) + 1.0L)) return INT32_MAX;
    return static_cast<int32_t>(llrintl(V));
}

// Below this sine the quadrant form loses its digits: cot a and csc a grow without bound
// and cancel each other, so source points drift by whole pixels. The turn itself then
// moves no pixel by more than a hair, far from any tie, and the plain form of the same
// mapping gives the exact answer.
constexpr long double TinySine = 1E-12L;

// The inverse turn written plainly, for a reduced angle with a tiny sine.
inline TPoint PlainSourcePoint(long double Dx, long double Dy, TPoint SourceCenter,
                               uint8_t Quadrant, const TTrig& G) {
    // cos θ and sin θ of θ = a, π − a, π + a, 2π − a.
    const long double C = (Quadrant == 1 || Quadrant == 2) ? -G.Cos : G.Cos;
    const long double S = Quadrant >= 2 ? -G.Sin : G.Sin;
    const long double M = Extended(Extended(Dx * C) + Extended(Dy * S));
    const long double L = Extended(Extended(Dy * C) - Extended(Dx * S));
    return TPoint{RoundToInt(Extended(SourceCenter.X + M)),
                  RoundToInt(Extended(SourceCenter.Y - L))};
}

// The source point that lands on target point T, in the quadrant form; all arithmetic in
// extended precision (see Extended) so exact ties fall the same way every time.
inline TPoint SourcePoint(TPoint T, TPoint SourceCenter, TPoint TargetCenter, uint8_t Quadrant,
                          const TTrig& G) {
    const long double Dy = static_cast<long double>(TargetCenter.Y) - T.Y;
    if (fabsl(G.Sin) < TinySine)
        return PlainSourcePoint(static_cast<long double>(T.X) - TargetCenter.X, Dy, SourceCenter,
                                Quadrant, G);
    const long double H = (Quadrant == 0 || Quadrant == 2)
                              ? static_cast<long double>(T.X) - TargetCenter.X
                              : static_cast<long double>(TargetCenter.X) - T.X;
    const long double U = Extended(H - Extended(G.Cot * Dy));
    long double M, L;
    switch (Quadrant) {
    case 0:
        M = Extended(Extended(G.Cos * U) + Extended(Dy * G.Csc));
        L = -Extended(G.Sin * U);
        break;
    case 1:
        M = Extended(Extended(G.Cos * U) + Extended(Dy * G.Csc));
        L = Extended(G.Sin * U);
        break;
    case 2:
        M = Extended(Extended((-Dy) * G.Csc) - Extended(G.Cos * U));
        L = Extended(G.Sin * U);
        break;
    default:
        M = Extended(Extended((-Dy) * G.Csc) - Extended(G.Cos * U));
        L = Extended(G.Sin * (-U));
        break;
    }
    return TPoint{RoundToInt(Extended(SourceCenter.X + M)),
                  RoundToInt(Extended(SourceCenter.Y - L))};
}

// The same source point for a fraction of the cost: the plain form in double decides
// wherever its value lies clearly away from a half. Its error and that of the quadrant
// form in extended precision together stay below Bound (the double terms add some 7e-16
// per unit of coordinate, the extended ones some 6e-19 per unit divided by sin a; Slack
// allows ten times either), so a value that far from a half rounds the same way in both.
// Near a half, and for the values that the quick test cannot judge, the quadrant form
// itself decides, ties and all.
inline TPoint QuickSourcePoint(TPoint T, TPoint SourceCenter, TPoint TargetCenter, uint8_t Quadrant,
                               const TTrig& G) {
    if (!(fabsl(G.Sin) >= TinySine)) return SourcePoint(T, SourceCenter, TargetCenter, Quadrant, G);
    const double Dx = static_cast<double>(T.X) - TargetCenter.X;
    const double Dy = static_cast<double>(TargetCenter.Y) - T.Y;
    const double C = (Quadrant == 1 || Quadrant == 2) ? -G.CosD : G.CosD;
    const double S = Quadrant >= 2 ? -G.SinD : G.SinD;
    const double X = SourceCenter.X + (Dx * C + Dy * S);
    const double Y = SourceCenter.Y - (Dy * C - Dx * S);
    const double Bound = (std::fabs(Dx) + std::fabs(Dy) + std::fabs(double(SourceCenter.X)) +
                          std::fabs(double(SourceCenter.Y)) + 1) *
                         G.Slack;
    constexpr double Limit = 1 << 30;
    if (!(std::fabs(X) < Limit && std::fabs(Y) < Limit && Bound < 0.25))
        return SourcePoint(T, SourceCenter, TargetCenter, Quadrant, G);
    // Floor and fraction, exact in double for values this small.
    auto XI = static_cast<int32_t>(X), YI = static_cast<int32_t>(Y);
    if (X < XI) --XI;
    if (Y < YI) --YI;
    const double XF = X - XI, YF = Y - YI;
    if (std::fabs(XF - 0.5) <= Bound || std::fabs(YF - 0.5) <= Bound)
        return SourcePoint(T, SourceCenter, TargetCenter, Quadrant, G);
    return TPoint{XF > 0.5 ? XI + 1 : XI, YF > 0.5 ? YI + 1 : YI};
}

// The columns of [First, Last) whose line X -> A + B (X - Centre) may lie in [Lo, Hi),
// widened by two columns on each side, far more than the estimate can be off.
inline void NarrowColumns(double A, double B, int32_t Centre, double Lo, double Hi, int32_t& First,
                          int32_t& Last) {
    double From = First, To = Last;
    if (B == 0) {
        if (!(A >= Lo && A < Hi)) To = From;
    } else {
        double X0 = Centre + (Lo - A) / B, X1 = Centre + (Hi - A) / B;
        if (B < 0) std::swap(X0, X1);
        From = std::max(From, std::floor(X0) - 2);
        To = std::min(To, std::ceil(X1) + 2);
    }
    if (!(From < To)) {
        Last = First;
        return;
    }
    First = static_cast<int32_t>(From);
    Last = static_cast<int32_t>(To);
}

// A row's share of SourceRow's estimate: the estimate at column X is
// RowX + (X - TargetCenter.X) C, RowY + (X - TargetCenter.X) S, and Bound holds for
// every column of [First, Last), the columns narrowed to those that may land in the source.
struct TRowEstimate {
    double C = 0, S = 0, RowX = 0, RowY = 0, Bound = 0;
    int32_t First = 0, Last = 0;
};

inline TRowEstimate EstimateRow(int32_t Y, int32_t First, int32_t Last, TPoint SourceCenter,
                                TPoint TargetCenter, uint8_t Quadrant, const TTrig& G,
                                tagSIZE SourceSize) {
    TRowEstimate E;
    const double Dy = static_cast<double>(TargetCenter.Y) - Y;
    E.C = (Quadrant == 1 || Quadrant == 2) ? -G.CosD : G.CosD;
    E.S = Quadrant >= 2 ? -G.SinD : G.SinD;
    E.RowX = SourceCenter.X + Dy * E.S;
    E.RowY = SourceCenter.Y - Dy * E.C;
    NarrowColumns(E.RowX, E.C, TargetCenter.X, -0.5, SourceSize.cx - 0.5, First, Last);
    NarrowColumns(E.RowY, E.S, TargetCenter.X, -0.5, SourceSize.cy - 0.5, First, Last);
    E.First = First;
    E.Last = Last;
    // One bound for the row, that of its farthest pixel.
    const double FarDx = std::max(std::fabs(static_cast<double>(First) - TargetCenter.X),
                                  std::fabs(static_cast<double>(Last) - 1 - TargetCenter.X));
    E.Bound = (FarDx + std::fabs(Dy) + std::fabs(double(SourceCenter.X)) +
               std::fabs(double(SourceCenter.Y)) + 1) *
              G.Slack;
    return E;
}

// The source points of target row Y, columns First to Last - 1, handed to Take(X, Point),
// except for columns whose source point lies clearly outside a source of SourceSize:
// QuickSourcePoint with the row's share worked out once. Along a row only Dx changes, so
// the estimate costs two multiplications and additions per pixel; its error bound is that
// of QuickSourcePoint, taken at the row's farthest pixel.
template <class F>
inline void SourceRow(int32_t Y, int32_t First, int32_t Last, TPoint SourceCenter,
                      TPoint TargetCenter, uint8_t Quadrant, const TTrig& G, tagSIZE SourceSize,
                      F Take) {
    if (!(fabsl(G.Sin) >= TinySine)) {
        for (int32_t X = First; X < Last; ++X)
            Take(X, SourcePoint(TPoint{X, Y}, SourceCenter, TargetCenter, Quadrant, G));
        return;
    }
    const TRowEstimate E =
        EstimateRow(Y, First, Last, SourceCenter, TargetCenter, Quadrant, G, SourceSize);
    const double C = E.C, S = E.S, RowX = E.RowX, RowY = E.RowY, Bound = E.Bound;
    First = E.First;
    Last = E.Last;
    constexpr double Limit = 1 << 30;
    for (int32_t X = First; X < Last; ++X) {
        const double Dx = static_cast<double>(X) - TargetCenter.X;
        const double PX = RowX + Dx * C;
        const double PY = RowY + Dx * S;
        if (std::fabs(PX) < Limit && std::fabs(PY) < Limit && Bound < 0.25) {
            auto XI = static_cast<int32_t>(PX), YI = static_cast<int32_t>(PY);
            if (PX < XI) --XI;
            if (PY < YI) --YI;
            const double XF = PX - XI, YF = PY - YI;
            if (std::fabs(XF - 0.5) > Bound && std::fabs(YF - 0.5) > Bound) {
                Take(X, TPoint{XF > 0.5 ? XI + 1 : XI, YF > 0.5 ? YI + 1 : YI});
                continue;
            }
        }
        Take(X, SourcePoint(TPoint{X, Y}, SourceCenter, TargetCenter, Quadrant, G));
    }
}

// SourceRow's estimate walked along the row in 32.32 fixed point: one integer addition per
// coordinate and column instead of a conversion, a floor and two tests of the fraction.
// X and Y hold the source point plus a half, so that the integer part is the rounded
// coordinate. Where all values stay below 2^20, the walk at step k lies within
// (k + 3) 2^-32 of the estimate (the rounding of the start and of the step, and the
// estimate's own two roundings, each at most 2^-33 per step or value); a point whose walk
// lies farther than Margin from a half therefore has its estimate farther than SourceRow's
// Bound from it, on the same side, and rounds as the estimate, that is as the quadrant
// form. Nearer a half the quadrant form decides.
struct TRowWalk {
    int32_t First = 0, Last = 0;  // the columns that may land in the source
    int64_t X = 0, Y = 0;         // at column First, in units of 2^-32
    int64_t StepX = 0, StepY = 0; // one column right
    int64_t DownX = 0, DownY = 0; // one row down, for fetching ahead
    uint32_t Margin = 0;          // in units of 2^-32
};

// Whether a walked value lies within Margin of a half: its fraction, shifted by the half,
// near 0 or 1.
inline bool NearHalf(int64_t V, uint32_t Margin) {
    return static_cast<uint32_t>(static_cast<uint64_t>(V)) + Margin < 2 * Margin;
}

// The quadrant form for the few walked points near a half, out of line: inlined, its
// values took the registers of the walk, which then went through memory at every pixel.
[[gnu::noinline, gnu::cold]] inline TPoint NearHalfSourcePoint(TPoint T, const TRotateCustomData& D,
                                                               const TTrig& G) {
    return SourcePoint(T, D.SourceCenter, D.TargetCenter, D.Quadrant, G);
}

// The source point of target point T of the rotation D, whose walked values are WX and WY.
inline TPoint WalkedPoint(TPoint T, int64_t WX, int64_t WY, uint32_t Margin,
                          const TRotateCustomData& D, const TTrig& G) {
    if (NearHalf(WX, Margin) || NearHalf(WY, Margin)) [[unlikely]]
        return NearHalfSourcePoint(T, D, G);
    return TPoint{static_cast<int32_t>(WX >> 32), static_cast<int32_t>(WY >> 32)};
}

// The walk of target row Y over the columns of [First, Last) that may land in a source of
// SourceSize (none: First == Last); false where it cannot be trusted, and SourceRow must
// decide: a tiny sine, values of 2^20 and beyond.
inline bool WalkRow(int32_t Y, int32_t First, int32_t Last, TPoint SourceCenter,
                    TPoint TargetCenter, uint8_t Quadrant, const TTrig& G, tagSIZE SourceSize,
                    TRowWalk& W) {
    if (!(fabsl(G.Sin) >= TinySine)) return false;
    const TRowEstimate E =
        EstimateRow(Y, First, Last, SourceCenter, TargetCenter, Quadrant, G, SourceSize);
    W.First = E.First;
    W.Last = E.Last;
    if (!(E.First < E.Last)) return true;
    // The estimate at both ends.
    const double Dx0 = static_cast<double>(E.First) - TargetCenter.X;
    const double Dx1 = static_cast<double>(E.Last) - 1 - TargetCenter.X;
    const double X0 = E.RowX + Dx0 * E.C, Y0 = E.RowY + Dx0 * E.S;
    const double X1 = E.RowX + Dx1 * E.C, Y1 = E.RowY + Dx1 * E.S;
    constexpr double Small = 1 << 20;
    if (!(std::max(std::fabs(Dx0), std::fabs(Dx1)) < Small && std::fabs(E.RowX) < Small &&
          std::fabs(E.RowY) < Small && std::fabs(X0) < Small && std::fabs(Y0) < Small &&
          std::fabs(X1) < Small && std::fabs(Y1) < Small && E.Bound < 0.125))
        return false;
    // Values below 2^21 times 2^32 are exact in double, and llrint is within a half.
    constexpr double One = 4294967296.0;
    constexpr int64_t Half = int64_t(1) << 31;
    W.X = llrint(X0 * One) + Half;
    W.Y = llrint(Y0 * One) + Half;
    W.StepX = llrint(E.C * One);
    W.StepY = llrint(E.S * One);
    W.DownX = llrint(-E.S * One);
    W.DownY = llrint(E.C * One);
    // Bound below 2^29 units, the steps below 2^21: 2 Margin stays in 32 bits.
    W.Margin = static_cast<uint32_t>(std::ceil(E.Bound * One)) +
               static_cast<uint32_t>(E.Last - E.First) + 4;
    return true;
}

// The first rows of Count bands of target rows of a rotation D with about the same work
// each, and the end: Count + 1 rows, from 0 to the target's height. A row's work is the
// columns that may land in the source, as WalkRow narrows them, and a few for the row
// itself; a tiny sine, whose rows SourceRow takes whole, gives bands of as many rows.
inline std::vector<int32_t> CutsByWork(int32_t Count, tagSIZE TargetSize,
                                       const TRotateCustomData& D, const TTrig& G) {
    const int32_t Rows = TargetSize.cy;
    std::vector<int64_t> Before(static_cast<size_t>(Rows) + 1, 0);
    constexpr int64_t RowCost = 16;
    const bool Narrowed = fabsl(G.Sin) >= TinySine;
    for (int32_t Y = 0; Y < Rows; ++Y) {
        int64_t Work = TargetSize.cx;
        if (Narrowed) {
            const TRowEstimate E = EstimateRow(Y, 0, TargetSize.cx, D.SourceCenter, D.TargetCenter,
                                               D.Quadrant, G, D.SourceSize);
            Work = std::max(E.Last - E.First, 0);
        }
        Before[static_cast<size_t>(Y) + 1] = Before[static_cast<size_t>(Y)] + Work + RowCost;
    }
    std::vector<int32_t> Cuts(static_cast<size_t>(Count) + 1, Rows);
    Cuts[0] = 0;
    for (int32_t K = 1, Y = 0; K < Count; ++K) {
        const int64_t Share = Before.back() * K / Count;
        while (Y < Rows && Before[static_cast<size_t>(Y)] < Share) ++Y;
        Cuts[static_cast<size_t>(K)] = Y;
    }
    return Cuts;
}

} // namespace GeometryKernels

} // namespace effects
