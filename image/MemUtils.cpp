#include "MemUtils.h"

#include <chrono>

namespace effects {

namespace {

// The low 32 bits of the high-resolution clock's tick count.
uint32_t ClockSeed() {
    return static_cast<uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count());
}

} // namespace

// Seeded during static initialisation, before main and so before any operation can run.
// Nothing reseeds it afterwards except SetRandSeed.
uint32_t MemUtilsDetail::GSeed = ClockSeed();

uint32_t Random(uint32_t N) {
    return NextRandom(MemUtilsDetail::GSeed, N);
}

} // namespace effects
