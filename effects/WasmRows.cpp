// The WebAssembly builds of row functions of the table in RowKernels.h whose baseline loops
// clang leaves scalar there. The module is built for SIMD128 (scripts/build-web.sh), so
// these are its baseline; they give the baseline loops' bytes. Empty in other builds.
#include "internal/RowKernels.h"

#if defined(__wasm_simd128__)
#include <emmintrin.h>

#include "internal/PointRows.h"
#include "internal/WideRows.h"

namespace effects {

namespace WideRows {

// Four 4 x 4 blocks of pixels a half: four rows' 16 bytes from each of the two column
// halves, transposed by dword and qword unpacks (wasm shuffles), each column's four pixels
// stored at once, their order turned round when Reversed. The byte loop took 31 of
// rotate-left's 37 ms at 4000 x 3000.
void TurnColumns8Simd128(const uint8_t* const* Rows, size_t H, uint8_t* const* Dests,
                         bool Reversed) {
    for (size_t g = 0; g < 16; g += 4) {
        const size_t Place = 4 * (Reversed ? 12 - g : g);
        for (size_t c = 0; c < 8; c += 4) {
            __m128i R[4];
            for (size_t i = 0; i < 4; ++i)
                R[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Rows[g + i] + H + 4 * c));
            const __m128i T0 = _mm_unpacklo_epi32(R[0], R[1]); // rows 0 1 of columns 0 1
            const __m128i T1 = _mm_unpacklo_epi32(R[2], R[3]); // rows 2 3 of columns 0 1
            const __m128i T2 = _mm_unpackhi_epi32(R[0], R[1]); // rows 0 1 of columns 2 3
            const __m128i T3 = _mm_unpackhi_epi32(R[2], R[3]); // rows 2 3 of columns 2 3
            __m128i Column[4] = {_mm_unpacklo_epi64(T0, T1), _mm_unpackhi_epi64(T0, T1),
                                 _mm_unpacklo_epi64(T2, T3), _mm_unpackhi_epi64(T2, T3)};
            for (size_t k = 0; k < 4; ++k) {
                if (Reversed) Column[k] = _mm_shuffle_epi32(Column[k], 0x1B);
                _mm_storeu_si128(reinterpret_cast<__m128i*>(Dests[c + k] + Place), Column[k]);
            }
        }
    }
}

// Each selected byte through its table where it lies: a byte load, a table load and a byte
// store. The baseline's whole pixels, taken apart and put together by shifts, cost V8 some
// 18 instructions a pixel (contrast 21 ms at 4000 x 3000); a vector route has no gathers,
// and 16 shuffles of a 256-entry table per 16 bytes cost more than these loads.
void LevelsRowBytes(uint8_t* Row, size_t Pixels, const TLevels& Levels,
                    const TLevelGroups& Groups) {
    const unsigned Bits =
        unsigned(Groups.Uses[0] | Groups.Uses[1] | Groups.Uses[2] | Groups.Uses[3]);
    const TSelection Selection{(Bits & 1u) != 0, (Bits & 2u) != 0, (Bits & 4u) != 0,
                               (Bits & 8u) != 0};
    // Each selected channel's own table holds what its group's does.
    PointRows::BySelection(Selection, [&](auto Selected) {
        constexpr unsigned Selects = decltype(Selected)::value;
        for (size_t i = 0; i < Pixels; ++i, Row += 4)
            for (int c = 0; c < 4; ++c)
                if (PointRows::Has<Selects>(c)) Row[c] = Levels[size_t(c)][Row[c]];
        return true;
    });
}

} // namespace WideRows

} // namespace effects
#endif
