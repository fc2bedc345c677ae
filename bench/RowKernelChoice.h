// Which builds of the row functions a benchmark runs: the ones the library chose for this
// processor, or, with EFFECTS_BENCH_ROW_KERNELS=baseline|avx2|avx512vbmi in the environment,
// those of a lesser processor, so that one machine can give the figures of an AVX2-only one.
// A knob of the benchmarks only: the library chooses by itself.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "effects/internal/Processor.h"
#include "effects/internal/RowKernels.h"

namespace benchrowkernels {

// The name asked for ("" when none), after checking that the processor can run it.
inline const std::string& Chosen() {
    static const std::string Name = [] {
        const char* Asked = std::getenv("EFFECTS_BENCH_ROW_KERNELS");
        const std::string N = Asked ? Asked : "";
        const effects::Processor::TFeatures Has = effects::Processor::Detect();
        const bool Known = N.empty() || N == "baseline" || N == "avx2" || N == "avx512vbmi";
        const bool Runs = (N != "avx2" || Has.Avx2) && (N != "avx512vbmi" || Has.Avx512Vbmi);
        if (!Known || !Runs) {
            std::fprintf(stderr, "EFFECTS_BENCH_ROW_KERNELS=%s: %s\n", N.c_str(),
                         Known ? "this processor cannot run it"
                               : "not baseline, avx2 or avx512vbmi");
            std::exit(2);
        }
        return N;
    }();
    return Name;
}

// Puts the chosen table in use; called at the start of each benchmark, since the library
// fills its own table when it loads, perhaps after this program's initialisers.
inline void Use() {
    const std::string& N = Chosen();
    if (N.empty()) return;
    effects::Processor::TFeatures F;
    F.Avx2 = N != "baseline";
    F.Avx512Vbmi = N == "avx512vbmi";
    effects::RowKernels::Active = effects::RowKernels::For(F);
}

// Names the builds in the JSON output's context ("row_kernels").
inline void Record() {
    const effects::Processor::TFeatures Has = effects::Processor::Detect();
    const std::string& N = Chosen();
    benchmark::AddCustomContext("row_kernels", !N.empty()       ? N
                                               : Has.Avx512Vbmi ? "avx512vbmi"
                                               : Has.Avx2       ? "avx2"
                                                                : "baseline");
}

} // namespace benchrowkernels
