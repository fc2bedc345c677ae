// RoughBlur: every range takes the mean of the range means in a neighbourhood of ranges,
// taken in the linear range numbering.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "../image/internal/Checked.h"
#include "Effects.h"
#include "internal/Arguments.h"
#include "internal/BlockRows.h"
#include "internal/FilterKernels.h"
#include "internal/FilterRows.h"
#include "internal/ThreadPool.h"

namespace effects {

namespace {

// The threads the row route's values are worked out on, for the call of RoughBlur under
// way on this thread; the per-pixel route keeps its calling thread.
thread_local int32_t ValueThreads = 1;

// The value of every range that has pixels. The neighbourhood of range I is made of runs
// of 2R + 1 consecutive range numbers around K = I - T, I - T + Step, ..., I + T, clipped
// to 0 .. RangeCount - 1, skipping empty ranges. Prefix sums of the means (and of the
// number of ranges with pixels) give each run in constant time, so a range costs one
// step per run however large R is. The means (a division each) and the values (one per
// range and channel) are worked out on bands of ranges, each writing only its own
// entries; only the prefix sums, additions, run through the ranges in order.
void FillValuesOn(TRoughBlurData& D, int32_t Threads) {
    const size_t Ranges = D.Count.size();
    D.Values.assign(Ranges, TPixel{0, 0, 0, 0});
    const int64_t R = D.Radius, C = D.Size.cx, T = R * C;
    const int64_t Step = D.Fast ? T : C;
    const int64_t Last = std::min<int64_t>(D.RangeCount, static_cast<int64_t>(Ranges)) - 1;
    if (Last < 0) return;

    struct TChannelSums {
        int c;
        int64_t End; // the last range with sums of this channel
        // Sums of up to 2^24 means of at most 255 fit 32 bits unsigned.
        std::vector<uint32_t> Means, Filled;
    };
    std::vector<TChannelSums> Channels;
    for (int c = chBlue; c <= chAlpha; ++c) {
        const TIntArray& Sums = D.RowData[c];
        if (!D.Selection[c] || Sums.empty()) continue;
        // A shorter array than the grid has no sums for the ranges beyond it.
        const int64_t End = std::min<int64_t>(Last, static_cast<int64_t>(Sums.size()) - 1);
        Channels.push_back({c, End, std::vector<uint32_t>(static_cast<size_t>(Last) + 2, 0),
                            std::vector<uint32_t>(static_cast<size_t>(Last) + 2, 0)});
    }
    if (Channels.empty()) return;
    const auto Count = static_cast<int32_t>(Last + 1);
    const int64_t Runs = Step < 1 ? 1 : 2 * (T / Step) + 1;
    const auto PerRange = static_cast<int64_t>(Channels.size());

    // Each range's own mean and whether it has pixels, at J + 1; then the prefix sums.
    ThreadPool::Bands(Threads, Count, 1, PerRange, [&](int32_t From, int32_t To) {
        for (TChannelSums& S : Channels) {
            const TIntArray& Sums = D.RowData[S.c];
            uint32_t* const Means = S.Means.data();
            uint32_t* const Filled = S.Filled.data();
            for (int32_t J = From; J < To; ++J) {
                const auto j = static_cast<size_t>(J);
                const bool Has = J <= S.End && D.Count[j] != 0;
                Means[j + 1] = Has ? FilterKernels::RangeMean(Sums[j], D.Count[j]) : 0u;
                Filled[j + 1] = Has ? 1u : 0u;
            }
        }
    });
    // The running sums in locals: through the arrays, each addition waited for the store
    // of the one before.
    for (TChannelSums& S : Channels) {
        uint32_t* const Means = S.Means.data();
        uint32_t* const Filled = S.Filled.data();
        uint32_t M = 0, F = 0;
        for (size_t J = 1; J <= static_cast<size_t>(Count); ++J) {
            M += Means[J];
            F += Filled[J];
            Means[J] = M;
            Filled[J] = F;
        }
    }

    ThreadPool::Bands(Threads, Count, 1, PerRange * Runs, [&](int32_t From, int32_t To) {
        for (const TChannelSums& S : Channels) {
            const uint32_t* const Means = S.Means.data();
            const uint32_t* const Filled = S.Filled.data();
            const int c = S.c;
            const int64_t End = std::min<int64_t>(S.End, To - 1);
            for (int64_t I = From; I <= End; ++I) {
                if (D.Count[static_cast<size_t>(I)] == 0) continue;
                uint32_t Sum = 0, N = 0;
                const auto Run = [&](int64_t K) {
                    const int64_t Lo = std::max<int64_t>(K - R, 0), Hi = std::min(K + R, Last);
                    if (Lo > Hi) return;
                    Sum += Means[static_cast<size_t>(Hi) + 1] - Means[static_cast<size_t>(Lo)];
                    N += Filled[static_cast<size_t>(Hi) + 1] - Filled[static_cast<size_t>(Lo)];
                };
                if (Step < 1)
                    Run(I); // a radius of 0: the runs would not advance
                else
                    for (int64_t K = I - T; K <= I + T; K += Step) Run(K);
                D.Values[static_cast<size_t>(I)][c] = static_cast<uint8_t>(Sum / N);
            }
        }
    });
}

void FillValues(TRoughBlurData& D) {
    FillValuesOn(D, ValueThreads);
}
void FillValuesHere(TRoughBlurData& D) {
    FillValuesOn(D, 1);
}

} // namespace

bool TEffects::RoughBlur(TBitmap* Bitmap, tagSIZE Size, TRadius Radius, bool Fast,
                         TChannel Channel) {
    return RoughBlur(Bitmap, Only(Channel), Size, Radius, Fast);
}

bool TEffects::RoughBlur(TBitmap* Bitmap, TSelection ASelection, tagSIZE ASize, TRadius ARadius,
                         bool AFast) {
    Require(Bitmap, "RoughBlur", "Bitmap");
    if (!CheckSelection(ASelection, {})) return false;
    // The grid and the range arithmetic divide by the cell size; a radius of 0 with Fast
    // would not advance through the rows of cells.
    if (ASize.cx < 1 || ASize.cy < 1 || ARadius < 1 || ARadius > 5) return false;
    // A range of 2^32 pixels would wrap its count to 0.
    if (!Checked::ProductFits(Bitmap->Width(), Bitmap->Height(), UINT32_MAX)) return false;
    const int32_t RangeCount =
        FilterKernels::RangeCount(Bitmap->Width(), Bitmap->Height(), ASize, FTransparentRange);
    if (RangeCount <= (FTransparentRange ? 0 : 1)) return false;
    const tagSIZE Grid{static_cast<int32_t>(FilterKernels::CellsAlong(Bitmap->Width(), ASize.cx)),
                       static_cast<int32_t>(FilterKernels::CellsAlong(Bitmap->Height(), ASize.cy))};

    TRoughBlurData Data{ASelection, Grid, ARadius, AFast, ptGet, {}, RangeCount, {}, {}};
    struct TThreads {
        int32_t Saved = ValueThreads;
        ~TThreads() { ValueThreads = Saved; }
    } Restore;
    ValueThreads = FThreads;
    return TRowLoops::RangePasses<&TEffects::DoRoughBlur>(*this, Bitmap, ASize, Data, RangeCount,
                                                          &FillValues);
}

void TEffects::DoRoughBlur(const TPixelRef& PixelRef, int32_t&, int32_t&, int32_t RangeIndex,
                           const TRect&, void* Data, bool&) {
    BlockRows::RangeStep(*static_cast<TRoughBlurData*>(Data), PixelRef, RangeIndex,
                         &FillValuesHere);
}

} // namespace effects
