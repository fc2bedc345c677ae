// The one place that asks the processor what it can do.
#include "internal/Processor.h"

namespace effects {

namespace Processor {

TFeatures Detect() {
    TFeatures F;
#if defined(EFFECTS_X86_VARIANTS)
    // Called from a static initialiser, possibly before the compiler's own one has run.
    __builtin_cpu_init();
    F.Avx2 = __builtin_cpu_supports("avx2");
    F.Avx512Vbmi = F.Avx2 && __builtin_cpu_supports("avx512f") &&
                   __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl") &&
                   __builtin_cpu_supports("avx512vbmi");
#endif
    return F;
}

} // namespace Processor

} // namespace effects
