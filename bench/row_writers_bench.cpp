// Writing a picture from rows (CreateRows, a band of 64 rows at a time, as a streaming tool
// gives them) beside EncodeImage of the whole bitmap and its fwrite (SaveImage), for the
// streaming writers: JPEG and PNG on 1 thread and all cores, TIFF (one core in libtiff).
// MemoryHeld is reported beside each writer's time.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <vector>

#include "BenchPictures.h"
#include "io/RowStream.h"

namespace {

TSaveOptions Options(int Format, int Threads) {
    TSaveOptions O;
    O.Format = Format == 0 ? TFileFormat::Jpeg : Format == 1 ? TFileFormat::Png : TFileFormat::Tiff;
    O.Alpha = false;
    O.Threads = Threads;
    return O;
}

const char* Names[] = {"jpeg", "png", "tiff"};

// A regular file (TIFF's writer seeks), emptied before each run.
struct TScratch {
    std::FILE* F = std::tmpfile();
    ~TScratch() { std::fclose(F); }
    void Empty() {
        std::rewind(F);
        if (ftruncate(fileno(F), 0) != 0) std::perror("ftruncate");
    }
};

void WriteRows(benchmark::State& State) {
    const TBitmap& B = benchpictures::Photo();
    const TSaveOptions O =
        Options(static_cast<int>(State.range(0)), static_cast<int>(State.range(1)));
    State.SetLabel(Names[State.range(0)]);
    TScratch Out;
    std::vector<const uint8_t*> Rows(64);
    int64_t Held = 0;
    for (auto _ : State) {
        Out.Empty();
        auto W = CreateRows(Out.F, B.Width(), B.Height(), false, O, "bench");
        Held = W->MemoryHeld();
        for (int32_t Y = 0; Y < B.Height(); Y += 64) {
            const int32_t N = std::min(64, B.Height() - Y);
            for (int32_t i = 0; i < N; ++i) Rows[size_t(i)] = B.ScanLine(Y + i);
            W->Write(Rows.data(), N);
        }
        W->Finish();
    }
    State.counters["held_MB"] = double(Held) / 1e6;
}

void SaveWhole(benchmark::State& State) {
    const TBitmap& B = benchpictures::Photo();
    const TSaveOptions O =
        Options(static_cast<int>(State.range(0)), static_cast<int>(State.range(1)));
    State.SetLabel(Names[State.range(0)]);
    TScratch Out;
    for (auto _ : State) {
        Out.Empty();
        SaveImage(B, Out.F, O, "bench");
        std::fflush(Out.F);
    }
}

void Arguments(benchmark::internal::Benchmark* B) {
    B->Args({0, 1})->Args({0, 0})->Args({1, 1})->Args({1, 0})->Args({2, 1});
    B->ArgNames({"format", "threads"})->Unit(benchmark::kMillisecond)->UseRealTime();
}

} // namespace

BENCHMARK(WriteRows)->Apply(Arguments);
BENCHMARK(SaveWhole)->Apply(Arguments);
