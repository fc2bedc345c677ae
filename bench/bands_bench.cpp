// The row route of TEffects on 1, 2, 4 and 8 threads (TEffects::Threads), 4000 x 3000, all
// four channels: the speed-up of each operation over its one-thread call. Wall-clock time,
// since the other threads' work does not show in the calling thread's processor time.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <functional>

#include "BenchPictures.h"
#include "effects/Effects.h"

using namespace effects;

namespace {

using benchpictures::Height;
using benchpictures::Width;

using TOperation = std::function<bool(TEffects&, TBitmap& Source, TBitmap& Target)>;

void Run(benchmark::State& State, const TOperation& Operation) {
    TEffects E(nullptr);
    E.Threads(static_cast<int32_t>(State.range(0)));
    TBitmap S, T;
    benchpictures::RandomFill(S, Width, Height, 1);
    // The first call sizes the target, so that every timed one writes into pages in use.
    Operation(E, S, T);
    for (auto _ : State) benchmark::DoNotOptimize(Operation(E, S, T));
    State.SetItemsProcessed(static_cast<int64_t>(State.iterations()) * Width * Height);
}

void Threads(benchmark::internal::Benchmark* B) {
    B->Arg(1)->Arg(2)->Arg(4)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);
}

void BM_BlurR5(benchmark::State& State) {
    Run(State, [](TEffects& E, TBitmap& S, TBitmap& T) { return E.Blur(&S, &T, AllChannels, 5); });
}
BENCHMARK(BM_BlurR5)->Apply(Threads);

void BM_SharpenR5(benchmark::State& State) {
    Run(State, [](TEffects& E, TBitmap& S, TBitmap& T) {
        return E.Sharpen(&S, &T, AllChannels, 5, 10, 50, stBrightness);
    });
}
BENCHMARK(BM_SharpenR5)->Apply(Threads);

void BM_Pixelate16(benchmark::State& State) {
    Run(State, [](TEffects& E, TBitmap& S, TBitmap&) {
        return E.Pixelate(&S, AllChannels, MakeSize(16, 16));
    });
}
BENCHMARK(BM_Pixelate16)->Apply(Threads);

void BM_RoughBlur16R2(benchmark::State& State) {
    Run(State, [](TEffects& E, TBitmap& S, TBitmap&) {
        return E.RoughBlur(&S, AllChannels, MakeSize(16, 16), 2, false);
    });
}
BENCHMARK(BM_RoughBlur16R2)->Apply(Threads);

void BM_Noise(benchmark::State& State) {
    Run(State, [](TEffects& E, TBitmap& S, TBitmap&) { return E.Noise(&S, AllChannels, 40); });
}
BENCHMARK(BM_Noise)->Apply(Threads);

void BM_Contrast(benchmark::State& State) {
    Run(State, [](TEffects& E, TBitmap& S, TBitmap&) {
        return E.Contrast(&S, AllChannels, TIncrements{30, 30, 30, 30});
    });
}
BENCHMARK(BM_Contrast)->Apply(Threads);

void BM_RotateCustom(benchmark::State& State) {
    Run(State,
        [](TEffects& E, TBitmap& S, TBitmap& T) { return E.RotateCustom(&S, &T, 0.5L, nullptr); });
}
BENCHMARK(BM_RotateCustom)->Apply(Threads);

void BM_RotateLeft(benchmark::State& State) {
    Run(State, [](TEffects& E, TBitmap& S, TBitmap& T) { return E.RotateLeft(&S, &T, nullptr); });
}
BENCHMARK(BM_RotateLeft)->Apply(Threads);

void BM_Invert(benchmark::State& State) {
    Run(State, [](TEffects& E, TBitmap& S, TBitmap&) { return E.Invert(&S, AllChannels); });
}
BENCHMARK(BM_Invert)->Apply(Threads);

} // namespace
