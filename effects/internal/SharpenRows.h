// The row loop of Sharpen over Blur's column sums. Private to the library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "BlurRows.h"
#include "ByteLookUp.h"
#include "FilterKernels.h"
#include "FilterRows.h"
#include "StreamingRows.h"

namespace effects {

namespace SharpenRows {

// Where a byte V goes in the table of results: V itself within the band around the
// neighbours' mean M, else its push downwards (at V) or upwards (at 256 + V). The table is
// 768 bytes, so the look-ups stay in the nearest cache whatever the picture. (Gathering
// them eight at a time in AVX2 took as long as the look-ups one at a time.)
constexpr size_t TableSize = 768;
inline uint32_t Place(int32_t V, int32_t M, int32_t Difference) {
    const FilterKernels::TBand<FilterKernels::TOneValue> B =
        FilterKernels::BandOf(V, M, Difference);
    if (B.Up) return 256 + static_cast<uint32_t>(V);
    if (B.Down) return static_cast<uint32_t>(V);
    return 512 + static_cast<uint32_t>(V);
}

// The table for Place from the pushes below (Pushed[V]) and above (Pushed[256 + V]) the mean.
inline void MakeTable(uint8_t* Table, const uint8_t* Pushed) {
    std::memcpy(Table, Pushed, 512);
    for (int32_t V = 0; V < 256; ++V) Table[512 + V] = static_cast<uint8_t>(V);
}

// Out for the pixels From .. To - 1 one at a time, each with the count of its own window
// less its centre (at least one: the caller leaves a lone pixel alone).
EFFECTS_ROW_PART void Span(const uint16_t* C, const uint8_t* Centre, uint8_t* Out, int32_t From,
                           int32_t To, int32_t Width, int32_t Radius, int32_t Rows,
                           int32_t Difference, const uint8_t* Table) {
    if (From >= To) return;
    BlurRows::TPixelSlide Slide(C, From, Radius);
    for (int32_t X = From; X < To; ++X) {
        const uint64_t Acc = Slide.Next(X);
        const FilterKernels::TDivision Divide(
            FilterRows::WindowColumns(X, Radius, Width - 1) * Rows - 1);
        for (int c = 0; c < 4; ++c) {
            const size_t i = 4 * static_cast<size_t>(X) + static_cast<size_t>(c);
            const int32_t V = Centre[i];
            const int32_t M = Divide(BlurRows::Lane(Acc, c) - V);
            Out[i] = Table[Place(V, M, Difference)];
        }
    }
}

#if defined(BLUR_ROWS_SIMD)

// What the eight-pixel steps share: the window sums slid along the column sums as in Blur's
// steps, the centres taken off, the quotients by M and Shift (the reciprocal of the common
// count less one) as the means, and each byte's side of the band in the same lanes.
class TBandSteps {
public:
    TBandSteps(const uint16_t* C, int32_t From, int32_t Radius, uint16_t M, uint32_t Shift,
               int32_t Difference)
        : FSlide(C, From, Radius), FMul(_mm_set1_epi16(static_cast<int16_t>(M))),
          FCount(_mm_cvtsi32_si128(static_cast<int>(Shift))),
          FAbove(_mm_set1_epi16(static_cast<int16_t>(Difference))),
          FBelow(_mm_set1_epi16(static_cast<int16_t>(-Difference))) {}

    // The 32 bytes at V of the next eight pixels widened to 16-bit lanes, and their sides
    // of the band.
    void Next(const uint8_t* V, __m128i (&Bytes)[4],
              FilterKernels::TBand<FilterKernels::TLanes16> (&Sides)[4]) {
        __m128i H[4];
        FSlide.Next(H);
        const __m128i Zero = _mm_setzero_si128();
        const __m128i B01 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(V));
        const __m128i B23 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(V + 16));
        Bytes[0] = _mm_unpacklo_epi8(B01, Zero);
        Bytes[1] = _mm_unpackhi_epi8(B01, Zero);
        Bytes[2] = _mm_unpacklo_epi8(B23, Zero);
        Bytes[3] = _mm_unpackhi_epi8(B23, Zero);
        for (int q = 0; q < 4; ++q) {
            const __m128i Mean = FilterKernels::ShiftRight16(
                _mm_mulhi_epu16(_mm_sub_epi16(H[q], Bytes[q]), FMul), FCount);
            Sides[q] = FilterKernels::Band<FilterKernels::TLanes16>(_mm_sub_epi16(Bytes[q], Mean),
                                                                    FAbove, FBelow);
        }
    }

private:
    BlurRows::TSlide<BlurRows::TLanes128> FSlide;
    __m128i FMul, FCount, FAbove, FBelow;
};

// Eight pixels a step from pixel From on, Blocks steps, all with the full window width: the
// places in the table worked out in the band's lanes; only the 32 look-ups of a step go
// one at a time. Centre may be Out: a step reads its centres before it writes. Stream: Out +
// 4 From lies on 16 bytes and the stores go past the caches.
__attribute__((noinline)) inline void InnerSse2(const uint16_t* C, const uint8_t* Centre,
                                                uint8_t* Out, int32_t From, size_t Blocks,
                                                int32_t Radius, uint16_t M, uint32_t Shift,
                                                int32_t Difference, const uint8_t* Table,
                                                bool Stream, const uint8_t* Ahead) {
    const __m128i Up = _mm_set1_epi16(256), Down = _mm_set1_epi16(512);
    TBandSteps Steps(C, From, Radius, M, Shift, Difference);
    const uint8_t* V = Centre + 4 * static_cast<size_t>(From);
    uint8_t* O = Out + 4 * static_cast<size_t>(From);
    alignas(16) uint16_t Place[32];
    for (size_t k = 0; k < Blocks; ++k, V += 32, O += 32, Ahead += 32) {
        _mm_prefetch(reinterpret_cast<const char*>(Ahead), _MM_HINT_T0);
        __m128i Bytes[4];
        FilterKernels::TBand<FilterKernels::TLanes16> Sides[4];
        Steps.Next(V, Bytes, Sides);
        // 512 + V within the band, 256 + V above it, V below it.
        __m128i* To = reinterpret_cast<__m128i*>(Place);
        for (int q = 0; q < 4; ++q)
            _mm_store_si128(To + q,
                            _mm_sub_epi16(_mm_add_epi16(Bytes[q], Down),
                                          _mm_or_si128(_mm_and_si128(Sides[q].Up, Up),
                                                       _mm_and_si128(Sides[q].Down, Down))));
#if defined(__wasm_simd128__)
        const __m128i Low = FilterKernels::LookUp16(Table, Place, std::make_index_sequence<16>{});
        const __m128i High =
            FilterKernels::LookUp16(Table, Place + 16, std::make_index_sequence<16>{});
#else
        // The results gathered into words: a vector loaded from byte stores would wait
        // for all of them to reach the cache.
        uint64_t Word[4];
        for (int q = 0; q < 4; ++q) {
            uint64_t W = 0;
            for (int j = 0; j < 8; ++j) W |= uint64_t(Table[Place[8 * q + j]]) << (8 * j);
            Word[q] = W;
        }
        const __m128i Low =
            _mm_set_epi64x(static_cast<long long>(Word[1]), static_cast<long long>(Word[0]));
        const __m128i High =
            _mm_set_epi64x(static_cast<long long>(Word[3]), static_cast<long long>(Word[2]));
#endif
        BlurRows::Store32(O, Low, High, Stream);
    }
}

#if defined(EFFECTS_X86_VARIANTS)
// The same as InnerSse2 but for the look-ups, where the processor has AVX2 and the pushes
// below and above the mean are the same table (the contrast push): the pushes of all 32
// bytes of a step are shuffled out of the table's 16-byte rows (ByteLookUp.h), and the
// band picks between them and the bytes themselves. Two tables take 32 shuffles a step,
// which measured slower than the look-ups one at a time (see InnerSse2) where one port
// does all shuffles (Ice Lake: Sharpen r5 at 4000 x 3000 79 ms against 56 ms).
__attribute__((target("avx2"), noinline, flatten)) inline void
InnerAvx2(const uint16_t* C, const uint8_t* Centre, uint8_t* Out, int32_t From, size_t Blocks,
          int32_t Radius, uint16_t M, uint32_t Shift, int32_t Difference, const uint8_t* Table,
          bool Stream, const uint8_t* Ahead) {
    ByteLookUp::TTable Pushes;
    ByteLookUp::Make(Table, Pushes);
    TBandSteps Steps(C, From, Radius, M, Shift, Difference);
    const uint8_t* V = Centre + 4 * static_cast<size_t>(From);
    uint8_t* O = Out + 4 * static_cast<size_t>(From);
    for (size_t k = 0; k < Blocks; ++k, V += 32, O += 32, Ahead += 32) {
        _mm_prefetch(reinterpret_cast<const char*>(Ahead), _MM_HINT_T0);
        __m128i Widened[4];
        FilterKernels::TBand<FilterKernels::TLanes16> S[4];
        Steps.Next(V, Widened, S);
        // All ones in the bytes outside the band.
        __m128i Out2[2];
        for (int h = 0; h < 2; ++h)
            Out2[h] = _mm_packs_epi16(_mm_or_si128(S[2 * h].Up, S[2 * h].Down),
                                      _mm_or_si128(S[2 * h + 1].Up, S[2 * h + 1].Down));
        const __m256i Pushed = _mm256_setr_m128i(Out2[0], Out2[1]);
        const __m256i Bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(V));
        BlurRows::Store256(O, _mm256_blendv_epi8(Bytes, ByteLookUp::LookUp(Pushes, Bytes), Pushed),
                           Stream);
    }
}

// The bytes of the 256-byte table T (eight registers) at the places Bytes; Second and Upper
// hold bits 6 and 7 of each place.
EFFECTS_AVX512VBMI __attribute__((always_inline)) inline __m256i
Pick(const __m256i* T, __m256i Bytes, __mmask32 Second, __mmask32 Upper) {
    const __m256i Q0 = _mm256_permutex2var_epi8(T[0], Bytes, T[1]);
    const __m256i Q1 = _mm256_permutex2var_epi8(T[2], Bytes, T[3]);
    const __m256i Q2 = _mm256_permutex2var_epi8(T[4], Bytes, T[5]);
    const __m256i Q3 = _mm256_permutex2var_epi8(T[6], Bytes, T[7]);
    return _mm256_mask_blend_epi8(Upper, _mm256_mask_blend_epi8(Second, Q0, Q1),
                                  _mm256_mask_blend_epi8(Second, Q2, Q3));
}

// The same as InnerSse2 but for the look-ups, where the processor has AVX-512 VBMI: the
// pushes below and above of all 32 bytes of a step are permuted out of the table held in
// registers, and the band picks between them and the bytes themselves.
EFFECTS_AVX512VBMI __attribute__((noinline, flatten)) inline void
InnerVbmi(const uint16_t* C, const uint8_t* Centre, uint8_t* Out, int32_t From, size_t Blocks,
          int32_t Radius, uint16_t M, uint32_t Shift, int32_t Difference, const uint8_t* Table,
          bool Stream, const uint8_t* Ahead) {
    // Eight pieces of 32 bytes for each table, all in registers.
    __m256i Downs[8], Ups[8];
    for (int q = 0; q < 8; ++q) {
        Downs[q] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(Table + 32 * q));
        Ups[q] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(Table + 256 + 32 * q));
    }
    const __m256i Bit6 = _mm256_set1_epi8(0x40);
    TBandSteps Steps(C, From, Radius, M, Shift, Difference);
    const uint8_t* V = Centre + 4 * static_cast<size_t>(From);
    uint8_t* O = Out + 4 * static_cast<size_t>(From);
    for (size_t k = 0; k < Blocks; ++k, V += 32, O += 32, Ahead += 32) {
        _mm_prefetch(reinterpret_cast<const char*>(Ahead), _MM_HINT_T0);
        __m128i Widened[4];
        FilterKernels::TBand<FilterKernels::TLanes16> S[4];
        Steps.Next(V, Widened, S);
        // One bit per byte: above the band, below it.
        const __mmask32 High = _mm256_movepi8_mask(_mm256_setr_m128i(
            _mm_packs_epi16(S[0].Up, S[1].Up), _mm_packs_epi16(S[2].Up, S[3].Up)));
        const __mmask32 Low = _mm256_movepi8_mask(_mm256_setr_m128i(
            _mm_packs_epi16(S[0].Down, S[1].Down), _mm_packs_epi16(S[2].Down, S[3].Down)));
        const __m256i Bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(V));
        // Bits 0-5 pick a byte of 64, bits 6 and 7 one of the four quarters of a table.
        const __mmask32 Second = _mm256_test_epi8_mask(Bytes, Bit6);
        const __mmask32 Upper = _mm256_movepi8_mask(Bytes);
        const __m256i Down = Pick(Downs, Bytes, Second, Upper);
        const __m256i Up = Pick(Ups, Bytes, Second, Upper);
        const __m256i Kept = _mm256_mask_blend_epi8(Low, Bytes, Down);
        const __m256i R = _mm256_mask_blend_epi8(High, Kept, Up);
        BlurRows::Store256(O, R, Stream);
    }
}
#endif
#endif

// Out for the whole row from the column sums C of row Y, whose window has Rows rows, and the
// source row Centre (which may be Out); the columns with the full window width go eight at
// a time where the processor allows, the look-ups by byte permutes when Vbmi, else by
// 16-byte shuffles when Shuffles (AVX2) and one table serves both sides of the band, else
// one at a time. Stream: Out is a target
// row written past the caches (the caller ends with StreamingRows::Finish). Ahead: the row
// to fetch into the cache meanwhile, if any.
template <bool Vbmi, bool Shuffles = false>
EFFECTS_ROW_PART void Results(const uint16_t* C, const uint8_t* Centre, uint8_t* Out, int32_t Width,
                              int32_t Radius, int32_t Rows, int32_t Difference,
                              const uint8_t* Table, bool Stream,
                              [[maybe_unused]] const uint8_t* Ahead) {
    const BlurRows::TBlocks B = BlurRows::VectorBlocks(Out, Width, Radius, Stream);
#if defined(BLUR_ROWS_SIMD)
    if (B.Count > 0) {
        if (!Ahead) Ahead = Centre;
        const FilterKernels::TReciprocal Rec =
            FilterKernels::Reciprocals.Of[(2 * Radius + 1) * Rows - 1];
#if defined(EFFECTS_X86_VARIANTS)
        if constexpr (Vbmi)
            InnerVbmi(C, Centre, Out, B.From, B.Count, Radius, Rec.M, Rec.Shift, Difference, Table,
                      Stream, Ahead);
        else if (Shuffles && std::memcmp(Table, Table + 256, 256) == 0)
            InnerAvx2(C, Centre, Out, B.From, B.Count, Radius, Rec.M, Rec.Shift, Difference, Table,
                      Stream, Ahead);
        else
#endif
            InnerSse2(C, Centre, Out, B.From, B.Count, Radius, Rec.M, Rec.Shift, Difference, Table,
                      Stream, Ahead);
    }
#endif
    Span(C, Centre, Out, 0, B.From, Width, Radius, Rows, Difference, Table);
    Span(C, Centre, Out, B.To, Width, Width, Radius, Rows, Difference, Table);
}

} // namespace SharpenRows

} // namespace effects
