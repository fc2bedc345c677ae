// The pixel scan's own cost per visited pixel, and Invert through it (on a descendant of
// TEffects: TEffects itself takes its row loop), beside a plain loop doing the same
// inversion on the same buffer; and the cost of a refused Export.
#include <benchmark/benchmark.h>

#include <cstring>

#include "effects/Effects.h"
#include "image/MemoryStream.h"

using namespace effects;

namespace {

constexpr int32_t Width = 4000;
constexpr int32_t Height = 3000;
constexpr double Pixels = double(Width) * Height;

TBitmap& Picture() {
    static TBitmap* B = [] {
        auto* P = new TBitmap;
        P->PixelFormat(pf32bit);
        P->SetSize(Width, Height);
        for (int32_t y = 0; y < Height; ++y) std::memset(P->ScanLine(y), y & 0xFF, 4 * Width);
        return P;
    }();
    return *B;
}

// Time per pixel: the inverse of the pixel rate, in seconds with an SI prefix (n = ns).
void PerPixel(benchmark::State& State) {
    State.counters["time_per_px"] =
        benchmark::Counter(double(State.iterations()) * Pixels,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

struct TEmptyHandler {
    void Handle(const TPixelRef&, int32_t&, int32_t&, void*, bool&) {}
};

void BM_PixelScanEmptyHandler(benchmark::State& State) {
    TEffects E(nullptr);
    TEmptyHandler H;
    E.OnScan(TScanEvent::Bind<&TEmptyHandler::Handle>(&H));
    TBitmap& B = Picture();
    for (auto _ : State) benchmark::DoNotOptimize(E.ScanBitmap(&B, nullptr, nullptr));
    PerPixel(State);
}
BENCHMARK(BM_PixelScanEmptyHandler)->Unit(benchmark::kMillisecond);

// The floor under any per-pixel event: the same bound call with the same arguments from
// a bare loop over the same rows, without masks or cursor rules.
void BM_BareEventCallPerPixel(benchmark::State& State) {
    TEmptyHandler H;
    TScanEvent Event = TScanEvent::Bind<&TEmptyHandler::Handle>(&H);
    // Hidden from the optimiser, so it stays an indirect call as in the scan.
    benchmark::DoNotOptimize(Event);
    TBitmap& B = Picture();
    for (auto _ : State) {
        for (int32_t y = 0; y < Height; ++y) {
            uint8_t* Row = B.ScanLine(y);
            for (int32_t x = 0; x < 4 * Width; x += 4) {
                uint8_t* P = Row + x;
                const TPixelRef Ref{P, P + 1, P + 2, P + 3};
                int32_t HorzIndex = x, VertIndex = y;
                bool Continue = true;
                Event(Ref, HorzIndex, VertIndex, nullptr, Continue);
                benchmark::DoNotOptimize(Continue);
            }
        }
    }
    PerPixel(State);
}
BENCHMARK(BM_BareEventCallPerPixel)->Unit(benchmark::kMillisecond);

// A descendant might override a step, so its operations go through the scan.
class TSub : public TEffects {
public:
    using TEffects::TEffects;
};

void BM_InvertAllChannels(benchmark::State& State) {
    TSub E(nullptr);
    TBitmap& B = Picture();
    for (auto _ : State) benchmark::DoNotOptimize(E.Invert(&B, AllChannels));
    PerPixel(State);
}
BENCHMARK(BM_InvertAllChannels)->Unit(benchmark::kMillisecond);

void BM_PlainLoopInvert(benchmark::State& State) {
    TBitmap& B = Picture();
    for (auto _ : State) {
        for (int32_t y = 0; y < Height; ++y) {
            uint8_t* Row = B.ScanLine(y);
            for (int32_t i = 0; i < 4 * Width; ++i) Row[i] = static_cast<uint8_t>(255 - Row[i]);
        }
        benchmark::ClobberMemory();
    }
    PerPixel(State);
}
BENCHMARK(BM_PlainLoopInvert)->Unit(benchmark::kMillisecond);

// Export asked for 2^31 - 1 bytes from a 4 x 4 bitmap: refused before the stream is sized,
// so the cost is that of the check, not of a 2 GiB allocation.
void BM_ExportRefusesAHugeSize(benchmark::State& State) {
    TEffects E(nullptr);
    TBitmap B;
    B.PixelFormat(pf32bit);
    B.SetSize(4, 4);
    TMemoryStream S;
    for (auto _ : State) {
        try {
            E.Export(&S, &B, dtEven, 2147483647, 1, 0);
        } catch (const EBitmapError&) {
        }
        benchmark::DoNotOptimize(S.Size());
    }
}
BENCHMARK(BM_ExportRefusesAHugeSize);

// A 1 MiB stream spread over the picture and read back: the direct walk of TEffects on
// Arg threads (0: all), and the scan with its bit events on a descendant.
template <class TComponent> void BM_ImportExport(benchmark::State& State) {
    TComponent E(nullptr);
    E.Threads(static_cast<int32_t>(State.range(0)));
    TMemoryStream In, Out;
    In.Size(1 << 20);
    std::memset(In.Memory(), 0x5A, 1 << 20);
    for (auto _ : State) {
        E.Import(&In, &Picture(), dtEven, 1, 0);
        E.Export(&Out, &Picture(), dtEven, 1 << 20, 1, 0);
        benchmark::DoNotOptimize(Out.Memory());
    }
}
class TScanned : public TEffects {
public:
    using TEffects::TEffects;
};
BENCHMARK(BM_ImportExport<TEffects>)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportExport<TScanned>)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
