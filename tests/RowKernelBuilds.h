// Every table of row functions the processor running the tests can take, so that a test
// checks each build and not only the one the library chose.
#pragma once

#include <string>
#include <vector>

#include "effects/internal/Processor.h"
#include "effects/internal/RowKernels.h"

namespace effects {

struct TRowKernelBuild {
    std::string Name;
    Processor::TFeatures Features;
    RowKernels::TTable Table;
};

inline std::vector<TRowKernelBuild> RowKernelBuilds() {
    const Processor::TFeatures Has = Processor::Detect();
    std::vector<Processor::TFeatures> Levels{{}};
    if (Has.Avx2) Levels.push_back({true, false});
    if (Has.Avx512Vbmi) Levels.push_back({true, true});
    std::vector<TRowKernelBuild> Builds;
    for (const Processor::TFeatures& F : Levels)
        Builds.push_back({F.Avx512Vbmi ? "avx512vbmi"
                          : F.Avx2     ? "avx2"
                                       : "baseline",
                          F, RowKernels::For(F)});
    return Builds;
}

// Puts a table in use for the life of the object (each test runs in a process of its own).
class TUseRowKernels {
public:
    explicit TUseRowKernels(const RowKernels::TTable& T) : FSaved(RowKernels::Active) {
        RowKernels::Active = T;
    }
    ~TUseRowKernels() { RowKernels::Active = FSaved; }
    TUseRowKernels(const TUseRowKernels&) = delete;
    TUseRowKernels& operator=(const TUseRowKernels&) = delete;

private:
    RowKernels::TTable FSaved;
};

} // namespace effects
