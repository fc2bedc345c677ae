// The bitmap surface on a 4000 x 3000 picture: format conversion and rectangle copies.
// Counter ns/px: nanoseconds per destination pixel. The Raw* runs do the same work as plain
// row-by-row loops through raw row pointers, as the floor the surface should stay near.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

#include "BenchPictures.h"
#include "image/Graphics.h"

using namespace effects;

namespace {

using benchpictures::Height;
using benchpictures::Width;

const TBitmap& Picture(TPixelFormat F) {
    static TBitmap* P24 = nullptr;
    static TBitmap* P32 = nullptr;
    TBitmap*& P = F == pf24bit ? P24 : P32;
    if (!P) {
        P = new TBitmap;
        benchpictures::RandomFill(*P, Width, Height, 12345, F);
    }
    return *P;
}

// Nanoseconds per pixel.
void PerPixel(benchmark::State& State, int64_t Pixels) {
    State.counters["ns/px"] = benchmark::Counter(static_cast<double>(Pixels) * 1e-9,
                                                 benchmark::Counter::kIsIterationInvariantRate |
                                                     benchmark::Counter::kInvert);
}

void BM_Convert24To32(benchmark::State& State) {
    TBitmap B;
    for (auto _ : State) {
        State.PauseTiming();
        B.Assign(&Picture(pf24bit));
        State.ResumeTiming();
        B.PixelFormat(pf32bit);
        benchmark::DoNotOptimize(B.ScanLine(0));
    }
    PerPixel(State, int64_t(Width) * Height);
}
BENCHMARK(BM_Convert24To32)->Unit(benchmark::kMillisecond);

void BM_Raw24To32(benchmark::State& State) {
    const TBitmap& S = Picture(pf24bit);
    TBitmap D;
    D.SetSize(Width, Height);
    for (auto _ : State) {
        for (int32_t y = 0; y < Height; ++y) {
            const uint8_t* s = S.ScanLine(y);
            uint8_t* d = D.ScanLine(y);
            for (int32_t x = 0; x < Width; ++x, s += 3, d += 4) {
                d[0] = s[0];
                d[1] = s[1];
                d[2] = s[2];
                d[3] = 0;
            }
        }
        benchmark::ClobberMemory();
    }
    PerPixel(State, int64_t(Width) * Height);
}
BENCHMARK(BM_Raw24To32)->Unit(benchmark::kMillisecond);

// The same loop into freshly allocated memory, as a conversion must write: the first touch
// of each page costs the kernel's zeroing and a fault.
void BM_Raw24To32Fresh(benchmark::State& State) {
    const TBitmap& S = Picture(pf24bit);
    for (auto _ : State) {
        std::unique_ptr<uint8_t[]> Out(new uint8_t[4 * size_t(Width) * Height]);
        for (int32_t y = 0; y < Height; ++y) {
            const uint8_t* s = S.ScanLine(y);
            uint8_t* d = Out.get() + 4 * size_t(Width) * size_t(y);
            for (int32_t x = 0; x < Width; ++x, s += 3, d += 4) {
                d[0] = s[0];
                d[1] = s[1];
                d[2] = s[2];
                d[3] = 0;
            }
        }
        benchmark::DoNotOptimize(Out.get());
        benchmark::ClobberMemory();
    }
    PerPixel(State, int64_t(Width) * Height);
}
BENCHMARK(BM_Raw24To32Fresh)->Unit(benchmark::kMillisecond);

// CopyRect of the whole 32-bit picture: 1:1, enlarged 2x from a quarter, shrunk to half.
void BM_CopyRect(benchmark::State& State) {
    const auto Mode = State.range(0);
    TBitmap S;
    S.Assign(&Picture(pf32bit));
    TBitmap D;
    D.SetSize(Mode == 2 ? Width / 2 : Width, Mode == 2 ? Height / 2 : Height);
    const TRect Source = Mode == 1 ? Rect(0, 0, Width / 2, Height / 2) : Rect(0, 0, Width, Height);
    const TRect Dest = Rect(0, 0, D.Width(), D.Height());
    for (auto _ : State) {
        D.Canvas()->CopyRect(Dest, S.Canvas(), Source);
        benchmark::ClobberMemory();
    }
    State.SetLabel(Mode == 0 ? "1:1" : Mode == 1 ? "enlarge 2x" : "shrink 2x (AND)");
    PerPixel(State, int64_t(D.Width()) * D.Height());
}
BENCHMARK(BM_CopyRect)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_RawCopy(benchmark::State& State) {
    const TBitmap& S = Picture(pf32bit);
    TBitmap D;
    D.SetSize(Width, Height);
    for (auto _ : State) {
        for (int32_t y = 0; y < Height; ++y)
            std::memcpy(D.ScanLine(y), S.ScanLine(y), 4 * static_cast<size_t>(Width));
        benchmark::ClobberMemory();
    }
    PerPixel(State, int64_t(Width) * Height);
}
BENCHMARK(BM_RawCopy)->Unit(benchmark::kMillisecond);

// CopyRect across formats: the 24-bit picture into a 32-bit bitmap.
void BM_CopyRect24To32(benchmark::State& State) {
    TBitmap D;
    D.SetSize(Width, Height);
    TBitmap S;
    S.Assign(&Picture(pf24bit));
    for (auto _ : State) {
        D.Canvas()->CopyRect(Rect(0, 0, Width, Height), S.Canvas(), Rect(0, 0, Width, Height));
        benchmark::ClobberMemory();
    }
    PerPixel(State, int64_t(Width) * Height);
}
BENCHMARK(BM_CopyRect24To32)->Unit(benchmark::kMillisecond);

} // namespace
