// Rotation by any angle into the bounding box of the turned picture, by inverse mapping:
// every target pixel takes the nearest source pixel that lands on it.
#include <algorithm>
#include <cfenv>
#include <cfloat>
#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "Effects.h"
#include "internal/Arguments.h"
#include "internal/GeometryKernels.h"
#include "internal/GeometryRows.h"
#include "internal/ThreadPool.h"

namespace effects {

namespace {

// The angles as x87 extended precision holds them, written exactly, so that a wider long
// double (AArch64, s390x, WebAssembly) starts from the same values (see Extended).
constexpr long double Pi = 0xc90fdaa22168c235p-62L;
constexpr long double HalfPi = Pi / 2;
constexpr long double ThreeHalfPi = 0x96cbe3f9990e91a8p-61L;
constexpr long double TwoPi = 2 * Pi;
static_assert(LDBL_MANT_DIG != 64 ||
              (Pi == std::numbers::pi_v<long double> && ThreeHalfPi == 3 * Pi / 2));
constexpr long double Tolerance = 1E-16L;
// Beyond this many turns the angle is reduced by one remainder instead of step by step,
// which would take too long and collect rounding error; below it the steps give the
// same bits as ever.
constexpr long double StepLimit = 1000 * TwoPi;

bool IsZeroAngle(long double Theta) {
    return fabsl(Theta) <= Tolerance;
}

bool NearAngle(long double Theta, long double C) {
    const long double Eps = std::max(std::min(fabsl(Theta), fabsl(C)) * Tolerance, Tolerance);
    return fabsl(Theta - C) <= Eps;
}

// Round-to-nearest for the scope; the caller's mode comes back also after an exception.
class TNearestRounding {
public:
    TNearestRounding() : FSaved(fegetround()) { fesetround(FE_TONEAREST); }
    ~TNearestRounding() { fesetround(FSaved); }
    TNearestRounding(const TNearestRounding&) = delete;
    TNearestRounding& operator=(const TNearestRounding&) = delete;

private:
    int FSaved;
};

// The values of sin, cos, cot and csc do not change between the pixels of one rotation:
// remember those of the last angle asked for on this thread.
const GeometryKernels::TTrig& TrigOf(long double A) {
    thread_local long double LastAngle = 0;
    thread_local bool Known = false;
    thread_local GeometryKernels::TTrig Last;
    if (!Known || !(A == LastAngle) || std::signbit(A) != std::signbit(LastAngle)) {
        Last = GeometryKernels::TrigOf(A);
        LastAngle = A;
        Known = true;
    }
    return Last;
}

// Target row Y over the columns of Walk, with or without a mask row. Out of line, so that
// the walk has the registers to itself; and all it needs in locals, which the pixel
// stores, through bytes, cannot change, so that nothing is read again at every pixel.
template <bool Masked>
[[gnu::noinline]] void WalkedRow(uint8_t* Row, const uint8_t* MaskLine, uint32_t Positive,
                                 int32_t Y, const GeometryKernels::TRowWalk& Walk,
                                 const TLines& Lines, const TRotateCustomData& Data,
                                 const GeometryKernels::TTrig& Trig) {
    uint8_t* const* const Source = Lines.data();
    const auto Width = static_cast<uint32_t>(Data.SourceSize.cx);
    const auto Height = static_cast<uint32_t>(Data.SourceSize.cy);
    const int64_t StepX = Walk.StepX, StepY = Walk.StepY;
    const uint32_t Margin = Walk.Margin;
    const int32_t Last = Walk.Last;
    // The source pixels that the row this many rows down will read are fetched now: the
    // lines that a row reads first lie all along its slant, where the hardware does not
    // look ahead, and waiting for them one after the other took more than half the time.
    constexpr int64_t Ahead = 4;
    const int64_t AheadX = Ahead * Walk.DownX, AheadY = Ahead * Walk.DownY;
    int64_t SX = Walk.X, SY = Walk.Y;
    for (int32_t X = Walk.First; X < Last; ++X, SX += StepX, SY += StepY) {
        const uint32_t FX = std::min(static_cast<uint32_t>((SX + AheadX) >> 32), Width - 1);
        const uint32_t FY = std::min(static_cast<uint32_t>((SY + AheadY) >> 32), Height - 1);
        __builtin_prefetch(Source[FY] + 4 * static_cast<size_t>(FX));
        if (Masked && !RowScan::Selects(MaskLine, X, Positive)) continue;
        const TPoint S = GeometryKernels::WalkedPoint(TPoint{X, Y}, SX, SY, Margin, Data, Trig);
        if (static_cast<uint32_t>(S.X) < Width && static_cast<uint32_t>(S.Y) < Height)
            GeometryKernels::CopyPixel(Row + 4 * static_cast<size_t>(X),
                                       Source[S.Y] + 4 * static_cast<size_t>(S.X));
    }
}

// The walk over target rows From .. To - 1, each row Y written at RowOf(Y), Mask (null: none)
// selecting the target pixels, on Threads threads.
template <class TRowOf>
void WalkTarget(int32_t Threads, uint32_t Positive, const TRotateCustomData& Data,
                tagSIZE TargetSize, const TLines& Lines, const TBitmap* InUse, TRowOf RowOf,
                int32_t From, int32_t To) {
    const GeometryKernels::TTrig Trig = GeometryKernels::TrigOf(Data.Angle);
    // In strips of target columns: the source pixels that one strip reads from row to row
    // stay close together. No target pixel is read, so the order does not show. Narrower
    // strips come back to every target row's page more often: on a 4000 x 3000 picture
    // strips of 512 took half as long again as strips of 2048, whole rows as long. With the
    // fetching ahead the width matters less; the strips also keep the walk's margin small.
    // On several threads, bands of target rows, each in its strips; every thread rounds
    // to nearest as this one does.
    const auto Turn = [&](int32_t Top, int32_t Bottom) {
        TNearestRounding BandRounding;
        constexpr int32_t Strip = 2048;
        for (int32_t First = 0; First < TargetSize.cx; First += Strip) {
            const int32_t Last = std::min(First + Strip, TargetSize.cx);
            for (int32_t Y = Top; Y < Bottom; ++Y) {
                uint8_t* Row = RowOf(Y);
                const uint8_t* MaskLine = GeometryRows::MaskRow(InUse, Y);
                GeometryKernels::TRowWalk Walk;
                if (GeometryKernels::WalkRow(Y, First, Last, Data.SourceCenter, Data.TargetCenter,
                                             Data.Quadrant, Trig, Data.SourceSize, Walk)) {
                    if (MaskLine)
                        WalkedRow<true>(Row, MaskLine, Positive, Y, Walk, Lines, Data, Trig);
                    else
                        WalkedRow<false>(Row, nullptr, Positive, Y, Walk, Lines, Data, Trig);
                    continue;
                }
                const auto Take = [Row, MaskLine, Positive, &Lines, &Data](int32_t X, TPoint S) {
                    if (GeometryKernels::InSource(Data.SourceSize, S) &&
                        (!MaskLine || RowScan::Selects(MaskLine, X, Positive)))
                        GeometryKernels::CopyPixel(Row + 4 * static_cast<size_t>(X),
                                                   GeometryKernels::SourcePixel(Lines, S));
                };
                GeometryKernels::SourceRow(Y, First, Last, Data.SourceCenter, Data.TargetCenter,
                                           Data.Quadrant, Trig, Data.SourceSize, Take);
            }
        }
    };
    if (From != 0 || To != TargetSize.cy) {
        // A band of the target alone, as a streamed result asks for: its rows on the threads.
        ThreadPool::Bands(Threads, To - From, 1, TargetSize.cx,
                          [&](int32_t A, int32_t B) { Turn(From + A, From + B); });
        return;
    }
    // The rows that cross the turned picture's corners land in the source for only part
    // of their length, and those above and below them not at all: bands of as many rows
    // left the middle ones with most of the work (on 4 threads the calling thread's top
    // band was done in half the time of the others). The bands are cut to hold about the
    // same number of landing pixels instead, as many as the rows' split gives.
    const ThreadPool::TBands Rows = ThreadPool::Split(Threads, TargetSize.cy, 1, TargetSize.cx);
    if (Rows.Count <= 1) {
        Turn(0, TargetSize.cy);
        return;
    }
    const std::vector<int32_t> Cuts =
        GeometryKernels::CutsByWork(Rows.Count, TargetSize, Data, Trig);
    const auto Pieces = static_cast<int32_t>(Cuts.size()) - 1;
    ThreadPool::Run(ThreadPool::TBands{Pieces, 1, Pieces, Rows.Threads}, [&](int32_t A, int32_t B) {
        for (int32_t K = A; K < B; ++K) Turn(Cuts[K], Cuts[K + 1]);
    });
}

} // namespace

bool TEffects::RotateCustom(TBitmap* SourceBitmap, TBitmap* TargetBitmap, long double ARadians,
                            PPixel Background) {
    Require(SourceBitmap, "RotateCustom", "SourceBitmap");
    Require(TargetBitmap, "RotateCustom", "TargetBitmap");
    // No turn is defined for them, and the normalisation would never end.
    if (!std::isfinite(ARadians)) return false;
    const long double Given = ARadians;
    NormalizeAngle(ARadians);
    const long double Theta = ARadians;

    // Turned into itself, the background fill or the step would overwrite pixels still to
    // be read.
    std::unique_ptr<TBitmap> Copy;
    if (SourceBitmap == TargetBitmap) {
        Copy = std::make_unique<TBitmap>();
        Copy->Assign(SourceBitmap);
        SourceBitmap = Copy.get();
    }

    if (IsZeroAngle(Theta)) {
        TargetBitmap->Width(SourceBitmap->Width());
        TargetBitmap->Height(SourceBitmap->Height());
        if (Background) FillUnmasked(TargetBitmap, *Background);
        return Insert(SourceBitmap, TargetBitmap, 0, 0, false);
    }
    if (NearAngle(Theta, HalfPi)) return RotateLeft(SourceBitmap, TargetBitmap, Background);
    if (NearAngle(Theta, Pi)) return RotateAndMirror(SourceBitmap, TargetBitmap, Background);
    if (NearAngle(Theta, ThreeHalfPi)) return RotateRight(SourceBitmap, TargetBitmap, Background);

    TRotateCustomData Data{};
    Data.Quadrant = ReduceAngle(ARadians);
    Data.Angle = ARadians;
    Data.SourceSize = MakeSize(SourceBitmap->Width(), SourceBitmap->Height());
    tagSIZE TargetSize;
    if (!ComputeRotatedSize(Data.SourceSize, TargetSize, Data.Angle)) return false;
    TargetBitmap->PixelFormat(pf32bit);
    TargetBitmap->Width(TargetSize.cx);
    TargetBitmap->Height(TargetSize.cy);
    if (Background) FillUnmasked(TargetBitmap, *Background);
    Data.SourceCenter = TPoint{Data.SourceSize.cx / 2, Data.SourceSize.cy / 2};
    Data.TargetCenter = TPoint{TargetSize.cx / 2, TargetSize.cy / 2};

    // The mask turns with the picture. One of another size than the source is first
    // stretched to the source, as the quarter turns read it, so that the turned mask
    // always has the target's size.
    std::unique_ptr<TBitmap> Mask;
    if (MaskingInEffect()) {
        Mask = std::make_unique<TBitmap>();
        TBitmap* MaskSource = FMaskBitmap;
        std::unique_ptr<TBitmap> Fitted;
        if (FMaskBitmap->Width() != Data.SourceSize.cx ||
            FMaskBitmap->Height() != Data.SourceSize.cy) {
            Fitted = std::make_unique<TBitmap>();
            ComputeMask(Fitted.get(), Data.SourceSize, true);
            MaskSource = Fitted.get();
        }
        TSwap<bool> Unmasked(FMasked, false);
        RotateCustom(MaskSource, Mask.get(), Given, &FNegativePixel);
    }

    TNearestRounding Rounding;
    if (!GeometryRows::Direct(*this))
        return RunPair(TScanPairEvent::Bind<&TEffects::DoRotateCustom>(this), TargetBitmap,
                       SourceBitmap, &Data, Mask.get());
    // The scan's walk over the target, for TEffects itself, with the angle's values worked
    // out once.
    TLines Lines;
    TBitmap* InUse = Mask.get();
    if (!TRowLoops::PreparePair(*this, TargetBitmap, SourceBitmap, InUse, Lines)) return false;
    WalkTarget(
        FThreads, RowScan::Word(FPositivePixel), Data, TargetSize, Lines, InUse,
        [TargetBitmap](int32_t Y) { return TargetBitmap->ScanLine(Y); }, 0, TargetSize.cy);
    return true;
}

bool TRowLoops::RotateCustomRows(TEffects& E, TBitmap* Source, TBitmap* Band, long double Radians,
                                 PPixel Background, int32_t From, int32_t To) {
    if (!std::isfinite(Radians) || !GeometryRows::Direct(E) || E.MaskingInEffect() ||
        Source == Band || Source->Empty())
        return false;
    E.NormalizeAngle(Radians);
    if (IsZeroAngle(Radians) || NearAngle(Radians, HalfPi) || NearAngle(Radians, Pi) ||
        NearAngle(Radians, ThreeHalfPi))
        return false;
    TRotateCustomData Data{};
    Data.Quadrant = E.ReduceAngle(Radians);
    Data.Angle = Radians;
    Data.SourceSize = MakeSize(Source->Width(), Source->Height());
    tagSIZE TargetSize;
    if (!E.ComputeRotatedSize(Data.SourceSize, TargetSize, Data.Angle)) return false;
    if (From < 0 || To > TargetSize.cy || From >= To) return false;
    Band->PixelFormat(pf32bit);
    Band->Width(TargetSize.cx);
    Band->Height(To - From);
    if (Background) E.FillUnmasked(Band, *Background);
    Data.SourceCenter = TPoint{Data.SourceSize.cx / 2, Data.SourceSize.cy / 2};
    Data.TargetCenter = TPoint{TargetSize.cx / 2, TargetSize.cy / 2};
    TNearestRounding Rounding;
    TLines Lines;
    TBitmap* InUse = nullptr;
    if (!PreparePair(E, Band, Source, InUse, Lines)) return false;
    WalkTarget(
        E.FThreads, 0, Data, TargetSize, Lines, nullptr,
        [Band, From](int32_t Y) { return Band->ScanLine(Y - From); }, From, To);
    return true;
}

void TEffects::NormalizeAngle(long double& Angle) {
    if (!std::isfinite(Angle)) return; // nothing to normalise; the loops would not end
    if (fabsl(Angle) > StepLimit) Angle = fmodl(Angle, TwoPi); // exact, within (-2π, 2π)
    using GeometryKernels::Extended;
    if (Angle < 0) {
        while (Angle < 0) Angle = Extended(Angle + TwoPi);
    } else {
        while (Angle >= TwoPi) Angle = Extended(Angle - TwoPi);
    }
}

uint8_t TEffects::ReduceAngle(long double& Angle) {
    if (Angle >= HalfPi && Angle < Pi) {
        Angle = GeometryKernels::Extended(Pi - Angle);
        return 1;
    }
    if (Angle >= Pi && Angle < ThreeHalfPi) {
        Angle = GeometryKernels::Extended(Angle - Pi);
        return 2;
    }
    if (Angle >= ThreeHalfPi && Angle < TwoPi) {
        Angle = GeometryKernels::Extended(TwoPi - Angle);
        return 3;
    }
    return 0;
}

bool TEffects::ComputeRotatedSize(tagSIZE SourceSize, tagSIZE& TargetSize, long double Angle) {
    if (SourceSize.cx < 1 || SourceSize.cy < 1) return false;
    TNearestRounding Rounding;
    const long double Hw = static_cast<long double>(SourceSize.cx) / 2;
    const long double Hh = static_cast<long double>(SourceSize.cy) / 2;
    using GeometryKernels::Extended;
    const long double S = Extended(sinl(Angle)), C = Extended(cosl(Angle));
    TargetSize.cx = GeometryKernels::RoundToInt(Extended(Extended(C * Hw) + Extended(S * Hh)) * 2);
    TargetSize.cy = GeometryKernels::RoundToInt(Extended(Extended(S * Hw) + Extended(C * Hh)) * 2);
    return true;
}

void TEffects::ComputeSourcePoint(TPoint TargetPoint, TPoint SourceCenter, TPoint TargetCenter,
                                  uint8_t Quadrant, long double Angle, TPoint& SourcePoint) {
    // The quick estimate rounds to nearest; called in another mode (outside RotateCustom)
    // the quadrant form rounds in that mode.
    const GeometryKernels::TTrig& Trig = TrigOf(Angle);
    SourcePoint =
        fegetround() == FE_TONEAREST
            ? GeometryKernels::QuickSourcePoint(TargetPoint, SourceCenter, TargetCenter, Quadrant,
                                                Trig)
            : GeometryKernels::SourcePoint(TargetPoint, SourceCenter, TargetCenter, Quadrant, Trig);
}

void TEffects::DoRotateCustom(const TPixelRef& PixelRef, int32_t& HorzIndex, int32_t& VertIndex,
                              const TLines& Lines, void* Data, bool&) {
    const auto& D = *static_cast<const TRotateCustomData*>(Data);
    TPoint S;
    ComputeSourcePoint(TPoint{HorzIndex / PixelSize, VertIndex}, D.SourceCenter, D.TargetCenter,
                       D.Quadrant, D.Angle, S);
    GeometryKernels::TakeSourcePixel(PixelRef, Lines, D.SourceSize, S);
}

} // namespace effects
