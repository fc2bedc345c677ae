// Noise: the difference of two uniform draws from the process-wide generator.
#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <vector>

#include "Effects.h"
#include "internal/Arguments.h"
#include "internal/ExactType.h"
#include "internal/PointKernels.h"
#include "internal/PointRows.h"
#include "internal/RowLoops.h"
#include "internal/RowScan.h"
#include "internal/ThreadPool.h"

namespace effects {

namespace {

// The generator j steps on from a seed S is S * Mul[j] + Add[j] (mod 2^32), so the draws of
// a pixel come from seeds worked out side by side instead of one multiplication after the
// other; the sequence is the same.
struct TLeaps {
    std::array<uint32_t, 9> Mul{}, Add{};
    constexpr TLeaps() {
        Mul[0] = 1;
        for (size_t j = 1; j < Mul.size(); ++j) {
            uint32_t M = Mul[j - 1], A = Add[j - 1];
            // One step of the generator applied to S * M + A.
            NextRandom(M, 0);
            NextRandom(A, 0);
            Mul[j] = M - 1;
            Add[j] = A;
        }
    }
};
constexpr TLeaps Leaps;

// A draw below N from the seed that the generator has just advanced to: NextRandom's value.
constexpr uint32_t DrawAt(uint32_t Advanced, uint32_t N) {
    return static_cast<uint32_t>((static_cast<uint64_t>(Advanced) * N) >> 32);
}

constexpr bool LeapsMatchTheGenerator() {
    for (uint32_t S : {0u, 1u, 0x9E3779B9u, 0xFFFFFFFFu}) {
        uint32_t Stepped = S;
        for (size_t j = 1; j < Leaps.Mul.size(); ++j) {
            const uint32_t Drawn = NextRandom(Stepped, 200);
            const uint32_t Leapt = S * Leaps.Mul[j] + Leaps.Add[j];
            if (Stepped != Leapt || DrawAt(Leapt, 200) != Drawn) return false;
        }
    }
    return true;
}
static_assert(LeapsMatchTheGenerator());

// The seed N steps of the generator on from Seed: the steps' affine maps composed by
// squaring, so that a band starts where the whole scan would be at its first pixel.
constexpr uint32_t Leap(uint32_t Seed, uint64_t N) {
    uint32_t M = Leaps.Mul[1], A = Leaps.Add[1]; // 2^k steps
    while (N) {
        if (N & 1) Seed = Seed * M + A;
        A = A * M + A;
        M = M * M;
        N >>= 1;
    }
    return Seed;
}
static_assert(Leap(12345u, 8) == 12345u * Leaps.Mul[8] + Leaps.Add[8]);
static_assert(Leap(7u, 0) == 7u);

} // namespace

bool TEffects::Noise(TBitmap* Bitmap, uint8_t Factor, TChannel Channel) {
    return Noise(Bitmap, Only(Channel), Factor);
}

bool TEffects::Noise(TBitmap* Bitmap, TSelection ASelection, uint8_t AFactor) {
    Require(Bitmap, "Noise", "Bitmap");
    if (IsExactly<TEffects>(*this)) {
        // Nothing can override a step of TEffects itself: the rows the scan would visit,
        // directly, drawing in the scan's order. The seed stays in a register along a row.
        if (!CheckSelection(ASelection, {})) return false;
        const uint32_t Factor = AFactor;
        if (Bitmap->Empty()) return false;
        TBitmap* Mask = TRowLoops::PrepareScan(*this, Bitmap, nullptr);
        const int32_t Width = Bitmap->Width();
        const ThreadPool::TBands Bands = ThreadPool::Split(FThreads, Bitmap->Height(), 1, Width);
        // Each band draws from the seed the scan would have reached at its first pixel: the
        // selected pixels before it, each taking two draws per selected channel.
        std::vector<uint64_t> Before(static_cast<size_t>(Bands.Count) + 1, 0);
        if (Mask && Bands.Count > 1) {
            const uint32_t Positive = RowScan::Word(FPositivePixel);
            ThreadPool::Run(Bands, [&](int32_t From, int32_t To) {
                uint64_t N = 0;
                for (int32_t Y = From; Y < To; ++Y) {
                    const uint8_t* MaskLine = Mask->ScanLine(Y);
                    for (int32_t X = 0; X < Width; ++X)
                        N += RowScan::Selects(MaskLine, X, Positive);
                }
                Before[static_cast<size_t>(From / Bands.Height) + 1] = N;
            });
        } else {
            for (int32_t K = 0; K < Bands.Count; ++K)
                Before[static_cast<size_t>(K) + 1] =
                    static_cast<uint64_t>(std::min(Bands.Height, Bands.Rows - Bands.From(K))) *
                    static_cast<uint64_t>(Width);
        }
        for (size_t K = 1; K < Before.size(); ++K) Before[K] += Before[K - 1];
        const uint32_t Start = RandSeed();
        std::vector<uint32_t> Ends(static_cast<size_t>(Bands.Count), Start);
        const uint64_t Draws =
            2 * static_cast<uint64_t>(std::popcount(PointRows::SelectionBits(ASelection)));
        PointRows::BySelection(ASelection, [&](auto Selected) {
            constexpr unsigned Bits = Selected;
            ThreadPool::Run(Bands, [&](int32_t From, int32_t To) {
                uint32_t Seed =
                    Leap(Start, Before[static_cast<size_t>(From / Bands.Height)] * Draws);
                for (int32_t Y = From; Y < To; ++Y)
                    RowScan::EachPixel(
                        Bitmap->ScanLine(Y),
                        Mask ? static_cast<const uint8_t*>(Mask->ScanLine(Y)) : nullptr, Width,
                        FPositivePixel, [&](uint8_t* P) {
                            size_t Step = 0; // draws taken for this pixel so far
                            for (int c = chBlue; c <= chAlpha; ++c)
                                if (PointRows::Has<Bits>(c)) {
                                    const uint32_t A =
                                        Seed * Leaps.Mul[Step + 1] + Leaps.Add[Step + 1];
                                    const uint32_t B =
                                        Seed * Leaps.Mul[Step + 2] + Leaps.Add[Step + 2];
                                    Step += 2;
                                    P[c] = Kernels::Disturb(
                                        P[c], static_cast<uint8_t>(DrawAt(A, Factor)),
                                        static_cast<uint8_t>(DrawAt(B, Factor)));
                                }
                            Seed = Seed * Leaps.Mul[Step] + Leaps.Add[Step];
                        });
                Ends[static_cast<size_t>(From / Bands.Height)] = Seed;
            });
            return true;
        });
        // Where the last band ended: where the whole scan ends.
        SetRandSeed(Ends.back());
        return true;
    }
    TNoiseData Data{ASelection, AFactor};
    return PointOperation(Bitmap, ASelection, TScanEvent::Bind<&TEffects::DoNoise>(this), &Data);
}

void TEffects::DoNoise(const TPixelRef& PixelRef, int32_t&, int32_t&, void* Data, bool&) {
    // Parameters and seed in locals: the byte stores below could alias anything read
    // through a pointer. The seed goes back once per pixel; the sequence is Random's.
    const auto& D = *static_cast<const TNoiseData*>(Data);
    const TSelection Selection = D.Selection;
    const uint32_t Factor = D.Factor;
    uint32_t Seed = RandSeed();
    for (int c = chBlue; c <= chAlpha; ++c)
        if (Selection[c]) {
            // Two statements: the added draw is taken before the subtracted one.
            const auto Added = static_cast<uint8_t>(NextRandom(Seed, Factor));
            const auto Subtracted = static_cast<uint8_t>(NextRandom(Seed, Factor));
            *PixelRef[c] = Kernels::Disturb(*PixelRef[c], Added, Subtracted);
        }
    SetRandSeed(Seed);
}

} // namespace effects
