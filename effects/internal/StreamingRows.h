// Row copies of the geometric and channel operations that write past the caches, for
// pictures larger than the caches hold. A plain store first reads the line it writes into
// the cache, so a copy into a large target moves its bytes three times; a streaming store
// moves them twice, which takes a third off a whole-picture copy or de/interleave. The
// bytes written are those of the plain loops in GeometryKernels.h. Private to the library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "GeometryKernels.h"
#include "Processor.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(EFFECTS_X86_VARIANTS)
#include <immintrin.h>
#endif

namespace effects {

namespace StreamingRows {

// Below this many bytes written the target may well stay in the caches for the caller's
// next step, and plain stores leave it there.
constexpr size_t Threshold = size_t(8) << 20;

#if defined(__SSE2__)

// WebAssembly has no stores past the caches (emscripten's _mm_stream_si128 is a plain
// store), so there the streamed routes only reorder the work: a quarter turn's column at a
// time into a target on 16 bytes took rotate-left 41 ms where the eight-column blocks take
// 22. Their builds stay, for the plain loops' bytes when called anyway.
inline bool Available() {
#if defined(__wasm_simd128__)
    return false;
#else
    return true;
#endif
}

inline bool Aligned(const void* P) {
    return (reinterpret_cast<uintptr_t>(P) & 15) == 0;
}

// Pixels (4 bytes) until Dest reaches a 16-byte boundary; pixel rows start on 4 bytes.
inline size_t Lead(const uint8_t* Dest, size_t Width) {
    const size_t Misplaced = (reinterpret_cast<uintptr_t>(Dest) & 15) / 4;
    const size_t N = Misplaced ? 4 - Misplaced : 0;
    return N < Width ? N : Width;
}

inline void Stream(uint8_t* Dest, __m128i V) {
    _mm_stream_si128(reinterpret_cast<__m128i*>(Dest), V);
}
inline __m128i Load(const uint8_t* Source) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(Source));
}

// Makes the streamed bytes visible in order with what follows, as plain stores would be.
inline void Finish() {
    _mm_sfence();
}

// Width pixels from Source to Dest.
inline void CopyRow(uint8_t* Dest, const uint8_t* Source, size_t Width) {
    const size_t Head = Lead(Dest, Width);
    std::memcpy(Dest, Source, 4 * Head);
    size_t X = Head;
    for (; X + 4 <= Width; X += 4) Stream(Dest + 4 * X, Load(Source + 4 * X));
    std::memcpy(Dest + 4 * X, Source + 4 * X, 4 * (Width - X));
}

// Dest[Width - 1 - X] = Source[X] for pixels. The source is read upwards: read
// downwards, the same copy takes twice as long.
inline void ReverseRow(uint8_t* Dest, const uint8_t* Source, size_t Width) {
    uint8_t* const End = Dest + 4 * Width;
    const auto Pixel = [&](size_t X) { std::memcpy(End - 4 * X - 4, Source + 4 * X, 4); };
    size_t X = 0;
    for (; X < Width && !Aligned(End - 4 * X); ++X) Pixel(X);
    for (; X + 4 <= Width; X += 4)
        Stream(End - 4 * X - 16, _mm_shuffle_epi32(Load(Source + 4 * X), 0x1B));
    for (; X < Width; ++X) Pixel(X);
}

// Sixteen pixels, one from each of Rows[0] + H to Rows[15] + H, to the 64 bytes at Dest
// in that order, or in the reverse order when Reversed.
template <bool Reversed>
inline void GatherColumn(uint8_t* Dest, const uint8_t* const* Rows, int32_t H) {
    uint32_t P[16];
    for (int i = 0; i < 16; ++i) std::memcpy(&P[Reversed ? 15 - i : i], Rows[i] + H, 4);
    for (int q = 0; q < 4; ++q)
        Stream(Dest + 16 * q, _mm_loadu_si128(reinterpret_cast<const __m128i*>(P + 4 * q)));
}

// The four channels of 16 pixels at Row, each to 16 bytes of its gray row.
inline void SeparateBlock(const uint8_t* Row, __m128i& B, __m128i& G, __m128i& R, __m128i& A) {
    const __m128i Low = _mm_set1_epi16(0x00FF);
    const __m128i P0 = Load(Row), P1 = Load(Row + 16), P2 = Load(Row + 32), P3 = Load(Row + 48);
    // Even bytes (blue, red) and odd bytes (green, alpha) of each pixel, then each pair split.
    const __m128i BR0 = _mm_packus_epi16(_mm_and_si128(P0, Low), _mm_and_si128(P1, Low));
    const __m128i BR1 = _mm_packus_epi16(_mm_and_si128(P2, Low), _mm_and_si128(P3, Low));
    const __m128i GA0 = _mm_packus_epi16(_mm_srli_epi16(P0, 8), _mm_srli_epi16(P1, 8));
    const __m128i GA1 = _mm_packus_epi16(_mm_srli_epi16(P2, 8), _mm_srli_epi16(P3, 8));
    B = _mm_packus_epi16(_mm_and_si128(BR0, Low), _mm_and_si128(BR1, Low));
    R = _mm_packus_epi16(_mm_srli_epi16(BR0, 8), _mm_srli_epi16(BR1, 8));
    G = _mm_packus_epi16(_mm_and_si128(GA0, Low), _mm_and_si128(GA1, Low));
    A = _mm_packus_epi16(_mm_srli_epi16(GA0, 8), _mm_srli_epi16(GA1, 8));
}

#if defined(EFFECTS_X86_VARIANTS)

// The same in AVX2, where the processor has it: twice the bytes per shuffle, which the
// de/interleave of a large picture needs to keep up with the memory.

// How far ahead of the pixel in hand the AVX2 loops ask for their source: 2048 pixels, 8 KiB
// of colour or 2 KiB of each gray row. Over the hardware prefetcher alone this took about a
// quarter off Separate of a 4000 x 3000 picture, and a few per cent off Assemble.
constexpr size_t Ahead = 2048;

// A hint only: the address may lie past the bitmap, which a prefetch never touches.
inline void Prefetch(const uint8_t* P, size_t Offset) {
    _mm_prefetch(reinterpret_cast<const char*>(reinterpret_cast<uintptr_t>(P) + Offset),
                 _MM_HINT_T0);
}

// 32 pixels from Row: the packs work within 128-bit halves, so each result holds its groups
// of four pixels in the order 0 2 4 6 1 3 5 7, which the last step puts right.
EFFECTS_AVX2 inline void SeparateBlock32(const uint8_t* Row, __m256i& B, __m256i& G, __m256i& R,
                                         __m256i& A) {
    const __m256i Low = _mm256_set1_epi16(0x00FF);
    const __m256i Order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    const __m256i* In = reinterpret_cast<const __m256i*>(Row);
    const __m256i P0 = _mm256_loadu_si256(In), P1 = _mm256_loadu_si256(In + 1);
    const __m256i P2 = _mm256_loadu_si256(In + 2), P3 = _mm256_loadu_si256(In + 3);
    const __m256i BR0 = _mm256_packus_epi16(_mm256_and_si256(P0, Low), _mm256_and_si256(P1, Low));
    const __m256i BR1 = _mm256_packus_epi16(_mm256_and_si256(P2, Low), _mm256_and_si256(P3, Low));
    const __m256i GA0 = _mm256_packus_epi16(_mm256_srli_epi16(P0, 8), _mm256_srli_epi16(P1, 8));
    const __m256i GA1 = _mm256_packus_epi16(_mm256_srli_epi16(P2, 8), _mm256_srli_epi16(P3, 8));
    B = _mm256_permutevar8x32_epi32(
        _mm256_packus_epi16(_mm256_and_si256(BR0, Low), _mm256_and_si256(BR1, Low)), Order);
    R = _mm256_permutevar8x32_epi32(
        _mm256_packus_epi16(_mm256_srli_epi16(BR0, 8), _mm256_srli_epi16(BR1, 8)), Order);
    G = _mm256_permutevar8x32_epi32(
        _mm256_packus_epi16(_mm256_and_si256(GA0, Low), _mm256_and_si256(GA1, Low)), Order);
    A = _mm256_permutevar8x32_epi32(
        _mm256_packus_epi16(_mm256_srli_epi16(GA0, 8), _mm256_srli_epi16(GA1, 8)), Order);
}

EFFECTS_AVX2 inline void Stream32(uint8_t* Dest, __m256i V) {
    _mm256_stream_si256(reinterpret_cast<__m256i*>(Dest), V);
}
// The same for a target on 16 bytes only: gray bitmaps of one size share their place
// within 16 bytes, but the allocator may well put them at different places within 32.
EFFECTS_AVX2 inline void Stream16s(uint8_t* Dest, __m256i V) {
    _mm_stream_si128(reinterpret_cast<__m128i*>(Dest), _mm256_castsi256_si128(V));
    _mm_stream_si128(reinterpret_cast<__m128i*>(Dest + 16), _mm256_extracti128_si256(V, 1));
}

// Blocks of 64 pixels from Row, the gray rows on 16 bytes: each gray row gets its 64 bytes
// in one go, which fills a whole line of the write-combining buffers at a time.
EFFECTS_AVX2 inline void SeparateBlocks64(const uint8_t* Row, uint8_t* B, uint8_t* G, uint8_t* R,
                                          uint8_t* A, size_t Blocks) {
    for (size_t k = 0; k < Blocks; ++k, Row += 256, B += 64, G += 64, R += 64, A += 64) {
        for (size_t q = 0; q < 256; q += 64) Prefetch(Row, 4 * Ahead + q);
        __m256i B0, G0, R0, A0, B1, G1, R1, A1;
        SeparateBlock32(Row, B0, G0, R0, A0);
        SeparateBlock32(Row + 128, B1, G1, R1, A1);
        Stream16s(B, B0);
        Stream16s(B + 32, B1);
        Stream16s(G, G0);
        Stream16s(G + 32, G1);
        Stream16s(R, R0);
        Stream16s(R + 32, R1);
        Stream16s(A, A0);
        Stream16s(A + 32, A1);
    }
}

// Blocks of 64 pixels to Row, on 32 bytes: the unpacks work within 128-bit halves, whose
// pixels 0-3 | 16-19, 4-7 | 20-23, 8-11 | 24-27 and 12-15 | 28-31 of each 32 the last step
// pairs up.
EFFECTS_AVX2 inline void AssembleBlocks64(uint8_t* Row, const uint8_t* B, const uint8_t* G,
                                          const uint8_t* R, const uint8_t* A, size_t Blocks) {
    for (size_t k = 0; k < Blocks; ++k, Row += 256, B += 64, G += 64, R += 64, A += 64) {
        Prefetch(B, Ahead);
        Prefetch(G, Ahead);
        Prefetch(R, Ahead);
        Prefetch(A, Ahead);
        for (size_t h = 0; h < 64; h += 32) {
            const __m256i VB = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(B + h));
            const __m256i VG = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(G + h));
            const __m256i VR = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(R + h));
            const __m256i VA = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(A + h));
            const __m256i BG0 = _mm256_unpacklo_epi8(VB, VG), BG1 = _mm256_unpackhi_epi8(VB, VG);
            const __m256i RA0 = _mm256_unpacklo_epi8(VR, VA), RA1 = _mm256_unpackhi_epi8(VR, VA);
            const __m256i Q0 = _mm256_unpacklo_epi16(BG0, RA0);
            const __m256i Q1 = _mm256_unpackhi_epi16(BG0, RA0);
            const __m256i Q2 = _mm256_unpacklo_epi16(BG1, RA1);
            const __m256i Q3 = _mm256_unpackhi_epi16(BG1, RA1);
            uint8_t* Out = Row + 4 * h;
            Stream32(Out, _mm256_permute2x128_si256(Q0, Q1, 0x20));
            Stream32(Out + 32, _mm256_permute2x128_si256(Q2, Q3, 0x20));
            Stream32(Out + 64, _mm256_permute2x128_si256(Q0, Q1, 0x31));
            Stream32(Out + 96, _mm256_permute2x128_si256(Q2, Q3, 0x31));
        }
    }
}

inline bool Aligned64(const void* P) {
    return (reinterpret_cast<uintptr_t>(P) & 63) == 0;
}

#endif

// The four channels of 16 pixels at Row streamed to their gray rows, which are on 16 bytes.
inline void SeparateStep(const uint8_t* Row, uint8_t* B, uint8_t* G, uint8_t* R, uint8_t* A) {
    __m128i VB, VG, VR, VA;
    SeparateBlock(Row, VB, VG, VR, VA);
    Stream(B, VB);
    Stream(G, VG);
    Stream(R, VR);
    Stream(A, VA);
}

// Four distinct gray rows from a row, in AVX2 blocks when Wide; false, writing nothing, when
// the gray rows do not share their place within a 64-byte line, so that no common start lets
// all four stream whole lines: with the places differing only past 16 bytes (as the heap
// lays out four planes) every streamed store split over two lines, and Separate of 4000 x
// 3000 took 22 ms where the plain stores take 6. The builds in the table of row functions
// (RowKernels.h) call this.
template <bool Wide>
EFFECTS_ROW_PART bool SeparateFour(const uint8_t* Row, uint8_t* B, uint8_t* G, uint8_t* R,
                                   uint8_t* A, size_t Width) {
    const uintptr_t Phase = reinterpret_cast<uintptr_t>(B) & 63;
    if ((reinterpret_cast<uintptr_t>(G) & 63) != Phase ||
        (reinterpret_cast<uintptr_t>(R) & 63) != Phase ||
        (reinterpret_cast<uintptr_t>(A) & 63) != Phase)
        return false;
    const auto Pixel = [&](size_t X) {
        B[X] = Row[4 * X];
        G[X] = Row[4 * X + 1];
        R[X] = Row[4 * X + 2];
        A[X] = Row[4 * X + 3];
    };
    size_t X = 0;
    for (; X < Width && !Aligned(B + X); ++X) Pixel(X);
#if defined(EFFECTS_X86_VARIANTS)
    if constexpr (Wide) {
        // Blocks of 16 up to a line of the blue row: at most three of them rather than up
        // to 63 single pixels at the start of every row.
        for (; X + 16 <= Width && !Aligned64(B + X); X += 16)
            SeparateStep(Row + 4 * X, B + X, G + X, R + X, A + X);
        const size_t Blocks = (Width - X) / 64;
        SeparateBlocks64(Row + 4 * X, B + X, G + X, R + X, A + X, Blocks);
        X += 64 * Blocks;
    }
#endif
    for (; X + 16 <= Width; X += 16) SeparateStep(Row + 4 * X, B + X, G + X, R + X, A + X);
    for (; X < Width; ++X) Pixel(X);
    return true;
}

// A row from four gray rows, in AVX2 blocks when Wide.
template <bool Wide>
EFFECTS_ROW_PART void AssembleFour(uint8_t* Row, const uint8_t* B, const uint8_t* G,
                                   const uint8_t* R, const uint8_t* A, size_t Width) {
    const auto Pixel = [&](size_t X) {
        Row[4 * X] = B[X];
        Row[4 * X + 1] = G[X];
        Row[4 * X + 2] = R[X];
        Row[4 * X + 3] = A[X];
    };
    size_t X = 0;
#if defined(EFFECTS_X86_VARIANTS)
    if constexpr (Wide) {
        for (; X < Width && !Aligned64(Row + 4 * X); ++X) Pixel(X);
        const size_t Blocks = (Width - X) / 64;
        AssembleBlocks64(Row + 4 * X, B + X, G + X, R + X, A + X, Blocks);
        X += 64 * Blocks;
    }
#endif
    for (; X < Width && !Aligned(Row + 4 * X); ++X) Pixel(X);
    for (; X + 16 <= Width; X += 16) {
        const __m128i VB = Load(B + X), VG = Load(G + X), VR = Load(R + X), VA = Load(A + X);
        const __m128i BG0 = _mm_unpacklo_epi8(VB, VG), BG1 = _mm_unpackhi_epi8(VB, VG);
        const __m128i RA0 = _mm_unpacklo_epi8(VR, VA), RA1 = _mm_unpackhi_epi8(VR, VA);
        uint8_t* D = Row + 4 * X;
        Stream(D, _mm_unpacklo_epi16(BG0, RA0));
        Stream(D + 16, _mm_unpackhi_epi16(BG0, RA0));
        Stream(D + 32, _mm_unpacklo_epi16(BG1, RA1));
        Stream(D + 48, _mm_unpackhi_epi16(BG1, RA1));
    }
    for (; X < Width; ++X) Pixel(X);
}

#else

// Without SSE2 nothing streams, and every call is told so (Worthwhile); a call made anyway
// gets the plain loops' bytes.
inline bool Available() {
    return false;
}
inline bool Aligned(const void* P) {
    return (reinterpret_cast<uintptr_t>(P) & 15) == 0;
}
inline void Finish() {} // nothing was streamed, so there is nothing to order
inline void CopyRow(uint8_t* Dest, const uint8_t* Source, size_t Width) {
    GeometryKernels::CopyRow(Dest, Source, Width);
}
inline void ReverseRow(uint8_t* Dest, const uint8_t* Source, size_t Width) {
    if (Width) GeometryKernels::ReverseRow<false>(Dest + 4 * (Width - 1), Source, Width);
}
template <bool Reversed>
inline void GatherColumn(uint8_t* Dest, const uint8_t* const* Rows, int32_t H) {
    for (int i = 0; i < 16; ++i) std::memcpy(Dest + 4 * (Reversed ? 15 - i : i), Rows[i] + H, 4);
}
template <bool Wide>
EFFECTS_ROW_PART bool SeparateFour(const uint8_t* Row, uint8_t* B, uint8_t* G, uint8_t* R,
                                   uint8_t* A, size_t Width) {
    GeometryKernels::SeparateRow4(Row, B, G, R, A, Width);
    return true;
}
template <bool Wide>
EFFECTS_ROW_PART void AssembleFour(uint8_t* Row, const uint8_t* B, const uint8_t* G,
                                   const uint8_t* R, const uint8_t* A, size_t Width) {
    GeometryKernels::AssembleRow4(Row, B, G, R, A, Width);
}

#endif

// Whether a call that writes Bytes should stream.
inline bool Worthwhile(size_t Bytes) {
    return Available() && Bytes >= Threshold;
}

} // namespace StreamingRows

} // namespace effects
