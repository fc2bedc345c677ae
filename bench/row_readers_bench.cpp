// The formats' row readers beside LoadImage on the same file: a band of 64 rows at a time
// through OpenRows against the picture decoded whole, on one thread. The counters say what
// the reader holds (held_MB, from its header) and the process's peak resident memory
// (peak_rss_MB: run one benchmark per process, with --benchmark_filter, to see one reader's).
//
// The files are the photo of BenchPictures.h saved by our encoder, or, to measure a picture
// too large to make in memory, EFFECTS_ROWS_FILE (any format; made beforehand, say by
// `vips gaussnoise big.v 20000 15000` and `vips copy big.v big.jpg`): its benchmarks are
// named file/...
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "BenchPictures.h"
#include "io/ImageFile.h"
#include "io/RowStream.h"

using namespace effects;

namespace {

double PeakRssMb() {
    struct rusage U;
    getrusage(RUSAGE_SELF, &U);
    return static_cast<double>(U.ru_maxrss) / 1024.0; // kilobytes on Linux
}

// The photo saved once in Format, under /tmp.
const std::string& Saved(TFileFormat Format) {
    static std::string Paths[16];
    std::string& P = Paths[static_cast<int>(Format)];
    if (P.empty()) {
        TSaveOptions O;
        O.Format = Format;
        O.Alpha = false;
        P = "/tmp/effects-row-readers-bench." + FormatExtensions(Format)[0];
        SaveImage(benchpictures::Photo(), P, O);
    }
    return P;
}

void ReadRows(benchmark::State& State, const std::string& Path, int Threads = 1) {
    TLoadOptions O;
    O.Threads = Threads;
    O.MaxPixels = int64_t(1) << 40;
    int64_t Held = 0, Pixels = 0;
    for (auto _ : State) {
        auto Reader = OpenRows(Path, O);
        Held = Reader->Header().MemoryHeld;
        const int32_t W = Reader->Width(), H = Reader->Height();
        Pixels = int64_t(W) * H;
        std::vector<uint8_t> Band(size_t(W) * 4 * 64);
        std::vector<uint8_t*> Rows(64);
        for (int32_t i = 0; i < 64; ++i) Rows[size_t(i)] = Band.data() + size_t(i) * W * 4;
        for (int32_t Y = 0; Y < H; Y += 64) Reader->Read(Rows.data(), std::min(64, H - Y));
        benchmark::DoNotOptimize(Band.data());
        if (!Reader->Header().Streams) State.SetLabel("read whole");
    }
    State.counters["held_MB"] = static_cast<double>(Held) / (1 << 20);
    State.counters["peak_rss_MB"] = PeakRssMb();
    State.counters["Mpixel/s"] = benchmark::Counter(static_cast<double>(Pixels) / 1e6,
                                                    benchmark::Counter::kIsIterationInvariantRate);
}

void LoadWhole(benchmark::State& State, const std::string& Path) {
    TLoadOptions O;
    O.Threads = 1;
    int64_t Pixels = 0;
    for (auto _ : State) {
        TBitmap B;
        LoadImage(Path, B, O);
        Pixels = int64_t(B.Width()) * B.Height();
        benchmark::DoNotOptimize(B.ScanLine(0));
    }
    State.counters["peak_rss_MB"] = PeakRssMb();
    State.counters["Mpixel/s"] = benchmark::Counter(static_cast<double>(Pixels) / 1e6,
                                                    benchmark::Counter::kIsIterationInvariantRate);
}

const bool Registered = [] {
    for (TFileFormat F :
         {TFileFormat::Png, TFileFormat::Jpeg, TFileFormat::Tiff, TFileFormat::Bmp}) {
        const std::string Name = FormatName(F);
        benchmark::RegisterBenchmark(("rows/" + Name).c_str(), [F](benchmark::State& S) {
            ReadRows(S, Saved(F));
        })->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("whole/" + Name).c_str(), [F](benchmark::State& S) {
            LoadWhole(S, Saved(F));
        })->Unit(benchmark::kMillisecond);
    }
    if (const char* File = std::getenv("EFFECTS_ROWS_FILE")) {
        const std::string Path = File;
        benchmark::RegisterBenchmark("file/rows",
                                     [Path](benchmark::State& S) { ReadRows(S, Path); })
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1);
        // A JPEG in restart segments of whole MCU rows is read in groups on every core.
        benchmark::RegisterBenchmark("file/rows_all_cores",
                                     [Path](benchmark::State& S) { ReadRows(S, Path, 0); })
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1)
            ->UseRealTime();
        benchmark::RegisterBenchmark("file/whole",
                                     [Path](benchmark::State& S) { LoadWhole(S, Path); })
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1);
    }
    return true;
}();

} // namespace
