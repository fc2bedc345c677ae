#include "MemUtils.h"

#include <chrono>

namespace {

uint32_t ClockSeed() {
    return static_cast<uint32_t>(
        std::chrono::steady_clock::now().time_since_epoch().count());
}

// Seeded during static initialisation, before any operation can run.
uint32_t GSeed = ClockSeed();

} // namespace

uint32_t RandSeed() { return GSeed; }
void SetRandSeed(uint32_t Seed) { GSeed = Seed; }

uint32_t Random(uint32_t N) {
    GSeed = GSeed * 134775813u + 1u;
    return static_cast<uint32_t>((static_cast<uint64_t>(GSeed) * N) >> 32);
}
