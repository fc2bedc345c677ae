// The row route of TEffects on 1, 2, 4 and 8 threads (TEffects::Threads), 4000 x 3000, all
// four channels: the speed-up of each operation over its one-thread call, and for the copies
// bound by memory a memcpy of the same bytes on the same number of threads. Wall-clock time,
// since the other threads' work does not show in the calling thread's processor time.
// Names: <operation>/<route>/<threads>, the routes being
//   rows     TEffects itself;
//   pool     memcpy in one band of rows per thread on the library's own pool (the bands and
//            wake-ups the operations have), bytes as many as the operation reads;
//   threads  the same memcpy on N std::threads started for each call (the pool's dispatch
//            left out, thread starts put in).
// Counter "moved": the bytes one call reads plus those it writes, by which
// bench/performance_tables.py pairs each copy with its memcpy.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "BenchPictures.h"
#include "RowKernelChoice.h"
#include "effects/Effects.h"
#include "effects/internal/ThreadPool.h"

using namespace effects;

namespace {

using benchpictures::Height;
using benchpictures::Width;

constexpr int64_t PictureBytes = int64_t(4) * Width * Height;
// Insert's picture: a quarter of the target, at its centre.
constexpr int32_t SmallWidth = Width / 2, SmallHeight = Height / 2;

using TOperation = std::function<bool(TEffects&, TBitmap& Source, TBitmap& Target)>;

void Threads(benchmark::internal::Benchmark* B) {
    B->Arg(1)->Arg(2)->Arg(4)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);
}

void Moved(benchmark::State& State, int64_t Bytes) {
    State.SetBytesProcessed(static_cast<int64_t>(State.iterations()) * Bytes);
    State.counters["moved"] = static_cast<double>(Bytes);
}

// The gray planes of Separate and Assemble, made afresh for each run (Fresh).
std::unique_ptr<TGrayBitmap[]>& Planes() {
    static std::unique_ptr<TGrayBitmap[]> P;
    return P;
}

// Operations that keep their work areas from call to call: the first, untimed call sizes
// the target, so that every timed one writes into pages in use.
void Register(const std::string& Name, const TOperation& Operation, int64_t Bytes = 0,
              const std::function<void()>& Fresh = {}) {
    benchmark::RegisterBenchmark((Name + "/rows").c_str(), [Operation, Bytes,
                                                            Fresh](benchmark::State& State) {
        if (Fresh) Fresh();
        benchrowkernels::Use();
        TEffects E(nullptr);
        E.Threads(static_cast<int32_t>(State.range(0)));
        TBitmap S, T;
        benchpictures::RandomFill(S, Width, Height, 1);
        Operation(E, S, T);
        for (auto _ : State) {
            benchmark::DoNotOptimize(Operation(E, S, T));
            benchmark::ClobberMemory();
        }
        State.SetItemsProcessed(static_cast<int64_t>(State.iterations()) * Width * Height);
        if (Bytes > 0) Moved(State, Bytes);
    })->Apply(Threads);
}

// A buffer of Bytes, every page faulted in before the clock starts.
std::vector<uint8_t> Buffer(int64_t Bytes, uint8_t Value) {
    return std::vector<uint8_t>(static_cast<size_t>(Bytes), Value);
}

// Bytes copied as Rows rows of the picture's width, each thread taking its share.
void MemcpyOnPool(benchmark::State& State, int64_t Bytes, int32_t Rows) {
    const std::vector<uint8_t> From = Buffer(Bytes, 1);
    std::vector<uint8_t> To = Buffer(Bytes, 2);
    const auto Row = static_cast<size_t>(Bytes / Rows);
    const std::function<void(int32_t, int32_t)> Band = [&](int32_t A, int32_t B) {
        std::memcpy(To.data() + A * Row, From.data() + A * Row, (B - A) * Row);
    };
    const auto N = static_cast<int32_t>(State.range(0));
    for (auto _ : State) {
        ThreadPool::Bands(N, Rows, 1, static_cast<int64_t>(Row / 4), Band);
        benchmark::ClobberMemory();
    }
    Moved(State, 2 * Bytes);
}

void MemcpyOnThreads(benchmark::State& State, int64_t Bytes) {
    const std::vector<uint8_t> From = Buffer(Bytes, 1);
    std::vector<uint8_t> To = Buffer(Bytes, 2);
    const auto N = static_cast<size_t>(State.range(0));
    // Shares in whole cache lines, so that no two threads write one line.
    const size_t Share = (static_cast<size_t>(Bytes) / N + 63) / 64 * 64;
    std::vector<std::thread> Team;
    for (auto _ : State) {
        for (size_t i = 1; i < N; ++i)
            Team.emplace_back([&, i] {
                const size_t A = std::min(i * Share, To.size());
                std::memcpy(To.data() + A, From.data() + A, std::min(Share, To.size() - A));
            });
        std::memcpy(To.data(), From.data(), std::min(Share, To.size()));
        for (auto& T : Team) T.join();
        Team.clear();
        benchmark::ClobberMemory();
    }
    Moved(State, 2 * Bytes);
}

void RegisterMemcpy(const std::string& Name, int64_t Bytes, int32_t Rows) {
    benchmark::RegisterBenchmark((Name + "/pool").c_str(), [Bytes, Rows](benchmark::State& S) {
        MemcpyOnPool(S, Bytes, Rows);
    })->Apply(Threads);
    benchmark::RegisterBenchmark((Name + "/threads").c_str(), [Bytes](benchmark::State& S) {
        MemcpyOnThreads(S, Bytes);
    })->Apply(Threads);
}

const int Registered = [] {
    benchrowkernels::Record();
    benchmark::AddCustomContext("pool_cores", std::to_string(ThreadPool::Cores()));

    // Bound by their arithmetic: the speed-up over one thread is the measure.
    Register("Blur r5",
             [](TEffects& E, TBitmap& S, TBitmap& T) { return E.Blur(&S, &T, AllChannels, 5); });
    Register("Sharpen r5", [](TEffects& E, TBitmap& S, TBitmap& T) {
        return E.Sharpen(&S, &T, AllChannels, 5, 10, 50, stBrightness);
    });
    Register("Pixelate 16", [](TEffects& E, TBitmap& S, TBitmap&) {
        return E.Pixelate(&S, AllChannels, MakeSize(16, 16));
    });
    Register("RoughBlur 16 r2", [](TEffects& E, TBitmap& S, TBitmap&) {
        return E.RoughBlur(&S, AllChannels, MakeSize(16, 16), 2, false);
    });
    Register("Noise",
             [](TEffects& E, TBitmap& S, TBitmap&) { return E.Noise(&S, AllChannels, 40); });
    Register("Contrast", [](TEffects& E, TBitmap& S, TBitmap&) {
        return E.Contrast(&S, AllChannels, TIncrements{30, 30, 30, 30});
    });
    Register("RotateCustom 30", [](TEffects& E, TBitmap& S, TBitmap& T) {
        return E.RotateCustom(&S, &T, 0.5L, nullptr);
    });

    // Bound by memory: each reads the picture's bytes once and writes as many (Invert in
    // place), against the memcpy of the same bytes.
    RegisterMemcpy("Memcpy 48 MB", PictureBytes, Height);
    Register(
        "Invert", [](TEffects& E, TBitmap& S, TBitmap&) { return E.Invert(&S, AllChannels); },
        2 * PictureBytes);
    Register(
        "Rotate", [](TEffects& E, TBitmap& S, TBitmap& T) { return E.Rotate(&S, &T, nullptr); },
        2 * PictureBytes);
    Register(
        "Mirror", [](TEffects& E, TBitmap& S, TBitmap& T) { return E.Mirror(&S, &T, nullptr); },
        2 * PictureBytes);
    Register(
        "RotateAndMirror",
        [](TEffects& E, TBitmap& S, TBitmap& T) { return E.RotateAndMirror(&S, &T, nullptr); },
        2 * PictureBytes);
    Register(
        "RotateLeft",
        [](TEffects& E, TBitmap& S, TBitmap& T) { return E.RotateLeft(&S, &T, nullptr); },
        2 * PictureBytes);
    Register(
        "RotateRight",
        [](TEffects& E, TBitmap& S, TBitmap& T) { return E.RotateRight(&S, &T, nullptr); },
        2 * PictureBytes);
    // The planes are made in each run of the benchmark, as a caller's would be: after the
    // first run's are freed, glibc takes such sizes from its heap, at other places within
    // a cache line than the mapped pages of the first (docs/PERFORMANCE.md, "Threads").
    Register(
        "Separate",
        [](TEffects& E, TBitmap& S, TBitmap&) {
            return E.Separate(&S,
                              TGrayBitmaps{&Planes()[0], &Planes()[1], &Planes()[2], &Planes()[3]});
        },
        2 * PictureBytes, [] { Planes() = std::make_unique<TGrayBitmap[]>(4); });
    Register(
        "Assemble",
        [](TEffects& E, TBitmap& S, TBitmap& T) {
            const TGrayBitmaps G{&Planes()[0], &Planes()[1], &Planes()[2], &Planes()[3]};
            return (!Planes()[0].Empty() || E.Separate(&S, G)) && E.Assemble(G, &T);
        },
        2 * PictureBytes, [] { Planes() = std::make_unique<TGrayBitmap[]>(4); });
    // An opaque insert copies the small picture's bytes into the target's middle.
    RegisterMemcpy("Memcpy 12 MB", int64_t(4) * SmallWidth * SmallHeight, SmallHeight);
    Register(
        "Insert opaque",
        [](TEffects& E, TBitmap& S, TBitmap& T) {
            static TBitmap Small;
            if (Small.Width() != SmallWidth)
                benchpictures::RandomFill(Small, SmallWidth, SmallHeight, 777);
            if (T.Width() != Width) T.Assign(&S);
            return E.Insert(&Small, &T, Width / 4, Height / 4, false);
        },
        int64_t(8) * SmallWidth * SmallHeight);
    return 0;
}();

} // namespace
