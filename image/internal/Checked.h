// Size arithmetic that cannot wrap, for the bitmaps and the effects alike: every clamp to
// an Integer, every size product and every row length goes through these, so that each
// edge is handled, and tested, in one place. Private to the library.
#pragma once

#include <cstdint>

namespace effects::Checked {

// V as an Integer: values past either end stop there.
constexpr int32_t Saturate(int64_t V) {
    return V < INT32_MIN ? INT32_MIN : V > INT32_MAX ? INT32_MAX : static_cast<int32_t>(V);
}

// A + B, stopping at either end of the Integers (a far position plus a large size).
constexpr int32_t Add(int32_t A, int32_t B) {
    return Saturate(int64_t(A) + B);
}

// Whether the exact product A x B is at most Limit, whatever the signs: the test of a size
// against a bound before the product that could wrap is taken. A product past 64 bits is
// below every Limit when its factors' signs differ, else above.
constexpr bool ProductFits(int64_t A, int64_t B, int64_t Limit) {
    int64_t Product = 0;
    if (__builtin_mul_overflow(A, B, &Product)) return (A < 0) != (B < 0);
    return Product <= Limit;
}

// Bytes of a row of Width pixels of Bits bits each, padded to whole 32-bit words as the
// bitmaps' rows and BMP files' rows are; -1 for a width outside 0 .. INT32_MAX or bits
// outside 1 .. 32, which no row has. At most 2^33 bytes, so never wrapped.
constexpr int64_t RowBytes(int64_t Width, int32_t Bits) {
    if (Width < 0 || Width > INT32_MAX || Bits < 1 || Bits > 32) return -1;
    return (Width * Bits + 31) / 32 * 4;
}

} // namespace effects::Checked
