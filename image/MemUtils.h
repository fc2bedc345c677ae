// Integer arrays and the process-wide pseudo-random generator.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

namespace effects {

using TIntArray = std::vector<int32_t>;

// One generator for the whole process, seeded from a clock at start-up. A draw below N
// advances the seed to seed * 134775813 + 1 (mod 2^32) and yields the high 32 bits of
// seed * N (0 for N = 0, the seed still advancing). The seed is an atomic, so that threads
// may draw at the same time: each Random then takes a step of its own, and an operation
// that keeps the seed in a register for a row (Noise) may repeat draws another thread took
// meanwhile. Only a single thread sees the sequence exactly.
namespace MemUtilsDetail {
extern std::atomic<uint32_t> GSeed; // seeded from the clock during static initialisation
}
inline uint32_t RandSeed() {
    return MemUtilsDetail::GSeed.load(std::memory_order_relaxed);
}
inline void SetRandSeed(uint32_t Seed) {
    MemUtilsDetail::GSeed.store(Seed, std::memory_order_relaxed);
}
uint32_t Random(uint32_t N);

// The draw rule on a seed held by the caller: a loop that takes many draws keeps the seed
// in a register and hands it back with SetRandSeed, with the same sequence as Random.
constexpr uint32_t NextRandom(uint32_t& Seed, uint32_t N) {
    Seed = Seed * 134775813u + 1u;
    return static_cast<uint32_t>((static_cast<uint64_t>(Seed) * N) >> 32);
}

} // namespace effects
