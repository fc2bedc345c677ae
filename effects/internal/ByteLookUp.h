// The look-up of 32 bytes at a time in a table of 256 bytes for AVX2 builds, which have no
// byte permute wider than 16 entries (Contrast, Posterize, Sharpen). Private to the library.
#pragma once

#include <cstdint>

#include "Processor.h"

#if defined(EFFECTS_X86_VARIANTS)
#include <immintrin.h>

namespace effects {

namespace ByteLookUp {

// The table's sixteen rows of 16 bytes (row h: entries 16h .. 16h + 15), each in both
// halves of a register, kept as differences so that a look-up needs no compares: a byte
// below 128 with high nibble a is the XOR of Low[0..7 - a] at its low nibble. Step k adds
// 16k with unsigned saturation, which sets bit 7 (and so zeroes the shuffle's result) for
// exactly the rows k > 7 - a; the upper half of the table goes the same way on the byte with
// bit 7 flipped, and bytes of the other half drop out of each by their bit 7.
struct TTable {
    __m256i Low[8], High[8];
};

EFFECTS_AVX2 inline __m256i Row(const uint8_t* Table, int h) {
    return _mm256_broadcastsi128_si256(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(Table + 16 * h)));
}

EFFECTS_AVX2 inline void Make(const uint8_t* Table, TTable& T) {
    for (int Half = 0; Half < 2; ++Half) {
        __m256i* D = Half ? T.High : T.Low;
        const int Top = 8 * Half + 7; // the last row of this half
        D[0] = Row(Table, Top);
        for (int k = 1; k < 8; ++k)
            D[k] = _mm256_xor_si256(Row(Table, Top - k), Row(Table, Top - k + 1));
    }
}

// Table[V] for each byte of V.
EFFECTS_AVX2 __attribute__((always_inline)) inline __m256i LookUp(const TTable& T, __m256i V) {
    const __m256i Step = _mm256_set1_epi8(16);
    __m256i L = V, H = _mm256_xor_si256(V, _mm256_set1_epi8(static_cast<char>(0x80)));
    __m256i R =
        _mm256_xor_si256(_mm256_shuffle_epi8(T.Low[0], L), _mm256_shuffle_epi8(T.High[0], H));
    for (int k = 1; k < 8; ++k) {
        L = _mm256_adds_epu8(L, Step);
        H = _mm256_adds_epu8(H, Step);
        R = _mm256_xor_si256(R, _mm256_xor_si256(_mm256_shuffle_epi8(T.Low[k], L),
                                                 _mm256_shuffle_epi8(T.High[k], H)));
    }
    return R;
}

} // namespace ByteLookUp

} // namespace effects

#endif
