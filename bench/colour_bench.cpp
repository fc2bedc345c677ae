// The colour operations of TEffects itself (their row loops) on a 4000 x 3000 bitmap, all
// four channels. Counter time/px: the time per pixel. point_routes_bench sets both routes
// side by side.
#include <benchmark/benchmark.h>

#include <cstring>
#include <functional>

#include "BenchPictures.h"
#include "effects/Effects.h"

using namespace effects;

namespace {

using benchpictures::Height;
using benchpictures::Picture;
using benchpictures::Width;

using TRun = std::function<bool(TEffects&, TBitmap*)>;

void Run(benchmark::State& State, const TRun& Operation) {
    TEffects E(nullptr);
    TBitmap B;
    B.Assign(&Picture());
    SetRandSeed(1);
    for (auto _ : State) {
        // Operations work in place: start every run from the same random picture, so
        // that branches (Solorize, the replacements) see the same data each time.
        State.PauseTiming();
        for (int32_t y = 0; y < Height; ++y)
            std::memcpy(B.ScanLine(y), Picture().ScanLine(y), size_t{4} * Width);
        State.ResumeTiming();
        benchmark::DoNotOptimize(Operation(E, &B));
        benchmark::ClobberMemory();
    }
    // Seconds per pixel, printed with an SI prefix (8.5n = 8.5 ns per pixel).
    State.counters["time/px"] =
        benchmark::Counter(double(Width) * Height, benchmark::Counter::kIsIterationInvariantRate |
                                                       benchmark::Counter::kInvert);
}

void Register(const char* Name, TRun Operation) {
    benchmark::RegisterBenchmark(Name, [Operation](benchmark::State& S) {
        Run(S, Operation);
    })->Unit(benchmark::kMillisecond);
}

const int Registered = [] {
    Register("Invert", [](TEffects& E, TBitmap* B) { return E.Invert(B, AllChannels); });
    Register("IncreaseClamp", [](TEffects& E, TBitmap* B) {
        return E.Increase(B, AllChannels, NoChannels, TIncrements{7, -7, 13, -13});
    });
    Register("IncreaseWrap", [](TEffects& E, TBitmap* B) {
        return E.Increase(B, AllChannels, AllChannels, TIncrements{7, -7, 13, -13});
    });
    Register("Contrast", [](TEffects& E, TBitmap* B) {
        return E.Contrast(B, AllChannels, TIncrements{40, -40, 40, -40});
    });
    Register("Saturation",
             [](TEffects& E, TBitmap* B) { return E.Saturation(B, AllChannels, 128); });
    Register("Solorize", [](TEffects& E, TBitmap* B) { return E.Solorize(B, AllChannels, 127); });
    Register("Posterize", [](TEffects& E, TBitmap* B) { return E.Posterize(B, AllChannels, 37); });
    Register("Noise", [](TEffects& E, TBitmap* B) { return E.Noise(B, AllChannels, 16); });
    Register("Change", [](TEffects& E, TBitmap* B) {
        return E.Change(B, chRed, 100, 150, TPixel{1, 2, 3, 4}, ctNotEqual);
    });
    Register("ChangeRange", [](TEffects& E, TBitmap* B) {
        return E.ChangeRange(
            B, TPixel{50, 50, 50, 50}, TPixel{200, 200, 200, 200}, TPixel{1, 2, 3, 4},
            TChangeTypes{ctNotEqual, ctNotEqual, ctNotEqual, ctNotEqual}, ctNotEqual, false);
    });
    return 0;
}();

} // namespace
