// Integer arrays and the process-wide pseudo-random generator.
#pragma once

#include <cstdint>
#include <vector>

using TIntArray = std::vector<int32_t>;

// One generator for the whole process, seeded from a clock at start-up. A draw below N
// advances the seed to seed * 134775813 + 1 (mod 2^32) and yields the high 32 bits of
// seed * N. Not locked: use it from one thread at a time.
uint32_t RandSeed();
void SetRandSeed(uint32_t Seed);
uint32_t Random(uint32_t N);
