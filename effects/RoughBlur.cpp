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
// entries; only the prefix sums, additions, run through the ranges in order. Channels
// whose sums end at the same range share one count of filled ranges, their means side by
// side, so that each run reads one place per end for all of them.
void FillValuesOn(TRoughBlurData& D, int32_t Threads) {
    const size_t Ranges = D.Count.size();
    D.Values.assign(Ranges, TPixel{0, 0, 0, 0});
    const int64_t R = D.Radius, C = D.Size.cx, T = R * C;
    const int64_t Step = D.Fast ? T : C;
    const int64_t Last = std::min<int64_t>(D.RangeCount, static_cast<int64_t>(Ranges)) - 1;
    if (Last < 0) return;

    struct TGroup {
        int64_t End; // the last range with sums of these channels
        int Channels[4];
        int Size = 0;
        // Sums of up to 2^24 means of at most 255 fit 32 bits unsigned. Entry J + 1 is the
        // sum over ranges 0 .. J; the means of range J at (J + 1) Size + k.
        std::vector<uint32_t> Filled, Means;
    };
    std::vector<TGroup> Groups;
    for (int c = chBlue; c <= chAlpha; ++c) {
        const TIntArray& Sums = D.RowData[c];
        if (!D.Selection[c] || Sums.empty()) continue;
        // A shorter array than the grid has no sums for the ranges beyond it.
        const int64_t End = std::min<int64_t>(Last, static_cast<int64_t>(Sums.size()) - 1);
        auto G = std::find_if(Groups.begin(), Groups.end(),
                              [End](const TGroup& Group) { return Group.End == End; });
        if (G == Groups.end()) G = Groups.insert(Groups.end(), TGroup{End, {}, 0, {}, {}});
        G->Channels[G->Size++] = c;
    }
    if (Groups.empty()) return;
    const auto Count = static_cast<int32_t>(Last + 1);
    const auto Entries = static_cast<size_t>(Count) + 1;
    for (TGroup& G : Groups) {
        G.Filled.resize(Entries);
        G.Means.resize(Entries * static_cast<size_t>(G.Size));
        G.Filled[0] = 0;
        for (int k = 0; k < G.Size; ++k) G.Means[static_cast<size_t>(k)] = 0;
    }
    const int64_t Runs = Step < 1 ? 1 : 2 * (T / Step) + 1;
    const int64_t Channels = D.Selection[0] + D.Selection[1] + D.Selection[2] + D.Selection[3];

    // Each range's own mean and whether it has pixels, at J + 1; then the prefix sums. The
    // bands copy what they read into locals: the byte stores may alias anything reached
    // through a reference.
    const int32_t* const Pixels = D.Count.data();
    ThreadPool::Bands(Threads, Count, 1, Channels, [&](int32_t From, int32_t To) {
        for (TGroup& G : Groups) {
            const int64_t End = G.End;
            const size_t Size = static_cast<size_t>(G.Size);
            const int32_t* Sums[4] = {};
            for (size_t k = 0; k < Size; ++k) Sums[k] = D.RowData[G.Channels[k]].data();
            uint32_t* const Filled = G.Filled.data();
            uint32_t* const Means = G.Means.data();
            for (int32_t J = From; J < To; ++J) {
                const auto j = static_cast<size_t>(J);
                const bool Has = J <= End && Pixels[j] != 0;
                Filled[j + 1] = Has ? 1u : 0u;
                uint32_t* const M = Means + (j + 1) * Size;
                for (size_t k = 0; k < Size; ++k)
                    M[k] = Has ? FilterKernels::RangeMean(Sums[k][j], Pixels[j]) : 0u;
            }
        }
    });
    // The running sums in locals: through the arrays, each addition waited for the store
    // of the one before.
    for (TGroup& G : Groups) {
        const size_t Size = static_cast<size_t>(G.Size);
        uint32_t* const Filled = G.Filled.data();
        uint32_t* const Means = G.Means.data();
        uint32_t F = 0, M[4] = {0, 0, 0, 0};
        for (size_t J = 1; J < Entries; ++J) {
            F += Filled[J];
            Filled[J] = F;
            for (size_t k = 0; k < Size; ++k) {
                M[k] += Means[J * Size + k];
                Means[J * Size + k] = M[k];
            }
        }
    }

    TPixel* const Values = D.Values.data();
    ThreadPool::Bands(Threads, Count, 1, Channels * Runs, [&](int32_t From, int32_t To) {
        const int64_t Radius = R, Reach = T, Stride = Step, Top = Last;
        for (const TGroup& G : Groups) {
            const size_t Size = static_cast<size_t>(G.Size);
            const uint32_t* const Filled = G.Filled.data();
            const uint32_t* const Means = G.Means.data();
            int Of[4] = {};
            for (size_t k = 0; k < Size; ++k) Of[k] = G.Channels[k];
            const int64_t End = std::min<int64_t>(G.End, To - 1);
            for (int64_t I = From; I <= End; ++I) {
                if (Pixels[static_cast<size_t>(I)] == 0) continue;
                uint32_t Sum[4] = {0, 0, 0, 0}, N = 0;
                const auto Run = [&](int64_t K) {
                    const int64_t Lo = std::max<int64_t>(K - Radius, 0);
                    const int64_t Hi = std::min(K + Radius, Top);
                    if (Lo > Hi) return;
                    const auto H = static_cast<size_t>(Hi) + 1, L = static_cast<size_t>(Lo);
                    N += Filled[H] - Filled[L];
                    for (size_t k = 0; k < Size; ++k)
                        Sum[k] += Means[H * Size + k] - Means[L * Size + k];
                };
                if (Stride < 1)
                    Run(I); // a radius of 0: the runs would not advance
                else
                    for (int64_t K = I - Reach; K <= I + Reach; K += Stride) Run(K);
                TPixel& V = Values[static_cast<size_t>(I)];
                for (size_t k = 0; k < Size; ++k) V[Of[k]] = static_cast<uint8_t>(Sum[k] / N);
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
