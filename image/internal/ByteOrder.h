// Where the lanes of a word loaded from memory lie: the one place that knows the byte
// order. Row loops that load several bytes (or 16-bit values) as one word, because a word
// is faster, find lane I of it here. Private to the library.
#pragma once

#include <bit>
#include <cstdint>

namespace effects {

namespace ByteOrder {

static_assert(std::endian::native == std::endian::little || std::endian::native == std::endian::big,
              "lanes of a word lie in one order or the other");

// The shift that brings lane I (LaneBits wide, I = 0 the first in memory) of a TWord
// copied from memory to the lowest bits, or puts a value there before the word is copied
// back: the first lane is the lowest on a little-endian processor, the highest on a
// big-endian one.
template <class TWord, unsigned LaneBits> constexpr unsigned LaneShift(unsigned I) {
    constexpr unsigned Lanes = 8 * sizeof(TWord) / LaneBits;
    return LaneBits * (std::endian::native == std::endian::little ? I : Lanes - 1 - I);
}

} // namespace ByteOrder

} // namespace effects
