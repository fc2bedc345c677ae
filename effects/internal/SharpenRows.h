// The row loop of Sharpen over Blur's column sums. Private to the library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "BlurRows.h"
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
    const int32_t Distance = V - M;
    if (Distance > Difference) return 256 + static_cast<uint32_t>(V);
    if (Distance < -Difference) return static_cast<uint32_t>(V);
    return 512 + static_cast<uint32_t>(V);
}

// The table for Place from the pushes below (Pushed[V]) and above (Pushed[256 + V]) the mean.
inline void MakeTable(uint8_t* Table, const uint8_t* Pushed) {
    std::memcpy(Table, Pushed, 512);
    for (int32_t V = 0; V < 256; ++V) Table[512 + V] = static_cast<uint8_t>(V);
}

// Out for the pixels From .. To - 1 one at a time, each with the count of its own window
// less its centre (at least one: the caller leaves a lone pixel alone).
inline void Span(const uint16_t* C, const uint8_t* Centre, uint8_t* Out, int32_t From, int32_t To,
                 int32_t Width, int32_t Radius, int32_t Rows, int32_t Difference,
                 const uint8_t* Table) {
    if (From >= To) return;
    uint64_t Acc = BlurRows::WindowAt(C, From - 1, Radius);
    for (int32_t X = From; X < To; ++X) {
        Acc += BlurRows::Pixel(C, X + Radius) - BlurRows::Pixel(C, X - Radius - 1);
        const FilterKernels::TDivision Divide(
            FilterRows::WindowColumns(X, Radius, Width - 1) * Rows - 1);
        for (int c = 0; c < 4; ++c) {
            const size_t i = 4 * static_cast<size_t>(X) + static_cast<size_t>(c);
            const int32_t V = Centre[i];
            const int32_t M = Divide(static_cast<int32_t>((Acc >> (16 * c)) & 0xFFFF) - V);
            Out[i] = Table[Place(V, M, Difference)];
        }
    }
}

#if defined(BLUR_ROWS_SIMD)

// Eight pixels a step from pixel From on, Blocks steps, all with the full window width: the
// window sums slide along the column sums as in Blur's steps, the centres come off, the
// quotients by M and Shift (the reciprocal of the common count less one) are the means, and
// the places in the table are worked out in the same lanes; only the 32 look-ups of a step go
// one at a time. Centre may be Out: a step reads its centres before it writes. Stream: Out +
// 4 From lies on 16 bytes and the stores go past the caches.
__attribute__((noinline)) inline void InnerSse2(const uint16_t* C, const uint8_t* Centre,
                                                uint8_t* Out, int32_t From, size_t Blocks,
                                                int32_t Radius, uint16_t M, uint32_t Shift,
                                                int32_t Difference, const uint8_t* Table,
                                                bool Stream, const uint8_t* Ahead) {
    const auto Load = [](const void* P) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(P));
    };
    const __m128i Mul = _mm_set1_epi16(static_cast<int16_t>(M));
    const __m128i Count = _mm_cvtsi32_si128(static_cast<int>(Shift));
    const __m128i Above = _mm_set1_epi16(static_cast<int16_t>(Difference));
    const __m128i Below = _mm_set1_epi16(static_cast<int16_t>(-Difference));
    const __m128i Zero = _mm_setzero_si128();
    const __m128i Up = _mm_set1_epi16(256), Down = _mm_set1_epi16(512);
    const uint64_t Before = BlurRows::WindowAt(C, From - 1, Radius);
    __m128i Carry = _mm_set1_epi64x(static_cast<long long>(Before));
    const uint16_t* In = C + 4 * static_cast<ptrdiff_t>(From + Radius);
    const uint16_t* Leave = C + 4 * static_cast<ptrdiff_t>(From - Radius - 1);
    const uint8_t* V = Centre + 4 * static_cast<size_t>(From);
    uint8_t* O = Out + 4 * static_cast<size_t>(From);
    const auto Prefix = [](__m128i D) { return _mm_add_epi16(D, _mm_slli_si128(D, 8)); };
    const auto Last = [](__m128i X) { return _mm_shuffle_epi32(X, 0xEE); };
    // The place of each byte of Bytes, given its window sum H.
    const auto Places = [&](__m128i H, __m128i Bytes) {
        const __m128i Mean = _mm_srl_epi16(_mm_mulhi_epu16(_mm_sub_epi16(H, Bytes), Mul), Count);
        const __m128i Distance = _mm_sub_epi16(Bytes, Mean);
        const __m128i High = _mm_cmpgt_epi16(Distance, Above);
        const __m128i Low = _mm_cmplt_epi16(Distance, Below);
        return _mm_sub_epi16(_mm_add_epi16(Bytes, Down),
                             _mm_or_si128(_mm_and_si128(High, Up), _mm_and_si128(Low, Down)));
    };
    alignas(16) uint16_t Place[32];
    for (size_t k = 0; k < Blocks; ++k, In += 32, Leave += 32, V += 32, O += 32, Ahead += 32) {
        _mm_prefetch(reinterpret_cast<const char*>(Ahead), _MM_HINT_T0);
        const __m128i P0 = Prefix(_mm_sub_epi16(Load(In), Load(Leave)));
        const __m128i P1 = Prefix(_mm_sub_epi16(Load(In + 8), Load(Leave + 8)));
        const __m128i P2 = Prefix(_mm_sub_epi16(Load(In + 16), Load(Leave + 16)));
        const __m128i P3 = Prefix(_mm_sub_epi16(Load(In + 24), Load(Leave + 24)));
        const __m128i T1 = _mm_add_epi16(Last(P0), P1);
        const __m128i T2 = _mm_add_epi16(Last(T1), P2);
        const __m128i T3 = _mm_add_epi16(Last(T2), P3);
        const __m128i B01 = Load(V), B23 = Load(V + 16);
        __m128i* To = reinterpret_cast<__m128i*>(Place);
        _mm_store_si128(To, Places(_mm_add_epi16(Carry, P0), _mm_unpacklo_epi8(B01, Zero)));
        _mm_store_si128(To + 1, Places(_mm_add_epi16(Carry, T1), _mm_unpackhi_epi8(B01, Zero)));
        _mm_store_si128(To + 2, Places(_mm_add_epi16(Carry, T2), _mm_unpacklo_epi8(B23, Zero)));
        _mm_store_si128(To + 3, Places(_mm_add_epi16(Carry, T3), _mm_unpackhi_epi8(B23, Zero)));
        Carry = _mm_add_epi16(Carry, Last(T3));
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
        BlurRows::Store32(O, Low, High, Stream);
    }
}

#if defined(EFFECTS_STREAM_AVX2)
// Whether the processor permutes bytes across two registers (AVX-512 VBMI), which lets
// InnerVbmi look up 32 bytes of a 256-byte table in four instructions.
inline bool HasVbmi() {
    static const bool Has =
        __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
        __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi");
    return Has;
}

// The bytes of the 256-byte table T (eight registers) at the places Bytes; Second and Upper
// hold bits 6 and 7 of each place.
__attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi"), always_inline)) inline __m256i
Pick(const __m256i* T, __m256i Bytes, __mmask32 Second, __mmask32 Upper) {
    const __m256i Q0 = _mm256_permutex2var_epi8(T[0], Bytes, T[1]);
    const __m256i Q1 = _mm256_permutex2var_epi8(T[2], Bytes, T[3]);
    const __m256i Q2 = _mm256_permutex2var_epi8(T[4], Bytes, T[5]);
    const __m256i Q3 = _mm256_permutex2var_epi8(T[6], Bytes, T[7]);
    return _mm256_mask_blend_epi8(Upper, _mm256_mask_blend_epi8(Second, Q0, Q1),
                                  _mm256_mask_blend_epi8(Second, Q2, Q3));
}

// The same as InnerSse2 but for the look-ups: the pushes below and above of all 32 bytes of
// a step are permuted out of the table held in registers, and the band picks between them
// and the bytes themselves.
__attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi"), noinline)) inline void
InnerVbmi(const uint16_t* C, const uint8_t* Centre, uint8_t* Out, int32_t From, size_t Blocks,
          int32_t Radius, uint16_t M, uint32_t Shift, int32_t Difference, const uint8_t* Table,
          bool Stream, const uint8_t* Ahead) {
    const auto Load = [](const void* P) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(P));
    };
    const __m128i Mul = _mm_set1_epi16(static_cast<int16_t>(M));
    const __m128i Count = _mm_cvtsi32_si128(static_cast<int>(Shift));
    const __m128i Above = _mm_set1_epi16(static_cast<int16_t>(Difference));
    const __m128i Below = _mm_set1_epi16(static_cast<int16_t>(-Difference));
    const __m128i Zero = _mm_setzero_si128();
    // Eight pieces of 32 bytes for each table, all in registers.
    __m256i Downs[8], Ups[8];
    for (int q = 0; q < 8; ++q) {
        Downs[q] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(Table + 32 * q));
        Ups[q] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(Table + 256 + 32 * q));
    }
    const __m256i Bit6 = _mm256_set1_epi8(0x40);
    const uint64_t Before = BlurRows::WindowAt(C, From - 1, Radius);
    __m128i Carry = _mm_set1_epi64x(static_cast<long long>(Before));
    const uint16_t* In = C + 4 * static_cast<ptrdiff_t>(From + Radius);
    const uint16_t* Leave = C + 4 * static_cast<ptrdiff_t>(From - Radius - 1);
    const uint8_t* V = Centre + 4 * static_cast<size_t>(From);
    uint8_t* O = Out + 4 * static_cast<size_t>(From);
    const auto Prefix = [](__m128i D) { return _mm_add_epi16(D, _mm_slli_si128(D, 8)); };
    const auto Last = [](__m128i X) { return _mm_shuffle_epi32(X, 0xEE); };
    // The distance of each byte of Bytes from its neighbours' mean, given its window sum H.
    const auto Distance = [&](__m128i H, __m128i Bytes) {
        return _mm_sub_epi16(Bytes,
                             _mm_srl_epi16(_mm_mulhi_epu16(_mm_sub_epi16(H, Bytes), Mul), Count));
    };
    for (size_t k = 0; k < Blocks; ++k, In += 32, Leave += 32, V += 32, O += 32, Ahead += 32) {
        _mm_prefetch(reinterpret_cast<const char*>(Ahead), _MM_HINT_T0);
        const __m128i P0 = Prefix(_mm_sub_epi16(Load(In), Load(Leave)));
        const __m128i P1 = Prefix(_mm_sub_epi16(Load(In + 8), Load(Leave + 8)));
        const __m128i P2 = Prefix(_mm_sub_epi16(Load(In + 16), Load(Leave + 16)));
        const __m128i P3 = Prefix(_mm_sub_epi16(Load(In + 24), Load(Leave + 24)));
        const __m128i T1 = _mm_add_epi16(Last(P0), P1);
        const __m128i T2 = _mm_add_epi16(Last(T1), P2);
        const __m128i T3 = _mm_add_epi16(Last(T2), P3);
        const __m128i B01 = Load(V), B23 = Load(V + 16);
        const __m128i D0 = Distance(_mm_add_epi16(Carry, P0), _mm_unpacklo_epi8(B01, Zero));
        const __m128i D1 = Distance(_mm_add_epi16(Carry, T1), _mm_unpackhi_epi8(B01, Zero));
        const __m128i D2 = Distance(_mm_add_epi16(Carry, T2), _mm_unpacklo_epi8(B23, Zero));
        const __m128i D3 = Distance(_mm_add_epi16(Carry, T3), _mm_unpackhi_epi8(B23, Zero));
        Carry = _mm_add_epi16(Carry, Last(T3));
        // One bit per byte: above the band, below it.
        const __m256i HighBytes = _mm256_setr_m128i(
            _mm_packs_epi16(_mm_cmpgt_epi16(D0, Above), _mm_cmpgt_epi16(D1, Above)),
            _mm_packs_epi16(_mm_cmpgt_epi16(D2, Above), _mm_cmpgt_epi16(D3, Above)));
        const __m256i LowBytes = _mm256_setr_m128i(
            _mm_packs_epi16(_mm_cmplt_epi16(D0, Below), _mm_cmplt_epi16(D1, Below)),
            _mm_packs_epi16(_mm_cmplt_epi16(D2, Below), _mm_cmplt_epi16(D3, Below)));
        const __mmask32 High = _mm256_movepi8_mask(HighBytes);
        const __mmask32 Low = _mm256_movepi8_mask(LowBytes);
        const __m256i Bytes = _mm256_setr_m128i(B01, B23);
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
// a time where the processor allows. Stream: Out is a target row written past the caches
// (the caller ends with StreamingRows::Finish). Ahead: the row to fetch into the cache.
inline void Results(const uint16_t* C, const uint8_t* Centre, uint8_t* Out, int32_t Width,
                    int32_t Radius, int32_t Rows, int32_t Difference, const uint8_t* Table,
                    bool Stream, const uint8_t* Ahead) {
    const BlurRows::TBlocks B = BlurRows::VectorBlocks(Out, Width, Radius, Stream);
#if defined(BLUR_ROWS_SIMD)
    if (B.Count > 0) {
        if (!Ahead) Ahead = Centre;
        const FilterKernels::TReciprocal Rec =
            FilterKernels::Reciprocals.Of[(2 * Radius + 1) * Rows - 1];
#if defined(EFFECTS_STREAM_AVX2)
        if (HasVbmi())
            InnerVbmi(C, Centre, Out, B.From, B.Count, Radius, Rec.M, Rec.Shift, Difference, Table,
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
