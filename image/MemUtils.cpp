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
std::atomic<uint32_t> MemUtilsDetail::GSeed{ClockSeed()};

uint32_t Random(uint32_t N) {
    // One step, taken whole even when another thread steps at the same time.
    uint32_t Old = MemUtilsDetail::GSeed.load(std::memory_order_relaxed);
    uint32_t Seed;
    do {
        Seed = Old;
        NextRandom(Seed, 0);
    } while (!MemUtilsDetail::GSeed.compare_exchange_weak(Old, Seed, std::memory_order_relaxed));
    return static_cast<uint32_t>((static_cast<uint64_t>(Seed) * N) >> 32);
}

} // namespace effects
