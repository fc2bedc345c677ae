// The builds of the point-operation and channel row functions of the table in
// RowKernels.h: the baseline loops, and AVX2 and AVX-512 (BW, VBMI, on 512-bit vectors)
// builds that give the same bytes. Each build carries its own target, so that the library
// as a whole stays built for the baseline processor.
#include "internal/WideRows.h"

#include <cstring>

#include "internal/ByteLookUp.h"
#include "internal/GeometryKernels.h"
#include "internal/PointRows.h"
#include "internal/RowKernels.h"

#if defined(EFFECTS_X86_VARIANTS)
#if !defined(__clang__)
// GCC 12's AVX-512 intrinsics start their results from _mm512_undefined_*, which its own
// -Wmaybe-uninitialized then reports from inside the headers.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#endif

namespace effects {

namespace WideRows {

// Selected channels with equal tables share one group, owned by the lowest of them, so a vector
// build looks each distinct table up once. With Bits = 7, equal tables for channels 0 and 2 and
// another for 1, Uses becomes 5, 2, 0, 0. A channel that is not selected appears in no group.
TLevelGroups GroupLevels(const TLevels& Levels, unsigned Bits) {
    TLevelGroups G;
    for (int c = 0; c < 4; ++c) {
        if (!((Bits >> c) & 1u)) continue;
        int Owner = c;
        // The first equal channel is itself an owner: had it an equal one below it, the search
        // would have stopped there for c as well.
        for (int d = 0; d < c; ++d)
            if (((Bits >> d) & 1u) && Levels[size_t(d)] == Levels[size_t(c)]) {
                Owner = d;
                break;
            }
        G.Uses[Owner] = static_cast<uint8_t>(G.Uses[Owner] | 1u << c);
    }
    return G;
}

#if defined(EFFECTS_X86_VARIANTS)

namespace {

// Copied rather than read through a cast pointer, so Pattern needs no alignment.
uint32_t Word(const uint8_t* Pattern) {
    uint32_t W;
    std::memcpy(&W, Pattern, 4); // byte c of the word in memory is Pattern[c]
    return W;
}

// ---- AVX2

EFFECTS_AVX2 void XorRow2(uint8_t* Row, size_t Bytes, const uint8_t* Pattern) {
    // The pattern repeats every 4 bytes and every step below is a multiple of 4, so byte i meets
    // Pattern[i & 3] as long as Row starts at a pixel's first byte.
    const __m256i X = _mm256_set1_epi32(static_cast<int>(Word(Pattern)));
    size_t i = 0;
    // Four registers a round keep the loop overhead small. The test adds to i instead of
    // subtracting from Bytes, which is unsigned and would wrap on a short row.
    for (; i + 128 <= Bytes; i += 128)
        for (size_t k = 0; k < 128; k += 32) {
            auto* P = reinterpret_cast<__m256i*>(Row + i + k);
            _mm256_storeu_si256(P, _mm256_xor_si256(_mm256_loadu_si256(P), X));
        }
    for (; i + 32 <= Bytes; i += 32) {
        auto* P = reinterpret_cast<__m256i*>(Row + i);
        _mm256_storeu_si256(P, _mm256_xor_si256(_mm256_loadu_si256(P), X));
    }
    // At most 31 bytes are left, and i is a multiple of 32 on entry, so the pattern goes on in
    // phase.
    for (; i < Bytes; ++i) Row[i] = static_cast<uint8_t>(Row[i] ^ Pattern[i & 3]);
}

// Byte c of each pixel set where Uses has bit c.
inline uint32_t ChannelBytes(unsigned Uses) {
    uint32_t W = 0;
    for (int c = 0; c < 4; ++c)
        if ((Uses >> c) & 1u) W |= 0xFFu << (8 * c);
    return W;
}

// Eight pixels a step, each group's bytes through its table by 16-byte shuffles
// (ByteLookUp.h); the last pixels by the plain loop. Gathering dwords (vpgatherdd) instead
// measured 5.8 times slower on an Ice Lake Xeon (55 against 9.5 ms for 4000 x 3000).
EFFECTS_AVX2 void LevelsRow2(uint8_t* Row, size_t Pixels, const TLevels& Levels,
                             const TLevelGroups& Groups) {
    ByteLookUp::TTable T[4];
    __m256i Take[4];
    int N = 0;
    for (int c = 0; c < 4; ++c) {
        if (!Groups.Uses[c]) continue;
        ByteLookUp::Make(Levels[size_t(c)].data(), T[N]);
        Take[N++] = _mm256_set1_epi32(static_cast<int>(ChannelBytes(Groups.Uses[c])));
    }
    const size_t Bytes = 4 * Pixels;
    size_t i = 0;
    if (N == 1 && Groups.Uses[0] == 0xF) // the common case: one table for every byte
        for (; i + 32 <= Bytes; i += 32) {
            auto* P = reinterpret_cast<__m256i*>(Row + i);
            _mm256_storeu_si256(P, ByteLookUp::LookUp(T[0], _mm256_loadu_si256(P)));
        }
    for (; i + 32 <= Bytes; i += 32) {
        auto* P = reinterpret_cast<__m256i*>(Row + i);
        const __m256i V = _mm256_loadu_si256(P);
        __m256i Out = V;
        for (int g = 0; g < N; ++g)
            Out = _mm256_blendv_epi8(Out, ByteLookUp::LookUp(T[g], V), Take[g]);
        _mm256_storeu_si256(P, Out);
    }
    if (i < Bytes) LevelsRow(Row + i, Pixels - i / 4, Levels, Groups);
}

// 32 pixels: each 128-bit half grouped by channel (4 bytes of each), the groups of the two
// halves paired by a dword permute, then the four registers' 8-byte groups transposed.
EFFECTS_AVX2 void SeparateRow4x2(const uint8_t* Row, uint8_t* B, uint8_t* G, uint8_t* R, uint8_t* A,
                                 size_t Width) {
    // Within a half, source bytes 0, 4, 8, 12 are the blues of four pixels and go first, then the
    // greens, reds and alphas. The byte shuffle cannot cross the 128-bit halves, hence the second
    // permute.
    const __m256i Group = _mm256_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15, 0,
                                           4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
    // Dwords 0 and 4 are the blues of pixels 0-3 and 4-7 of the register; side by side they make
    // one 8-byte group, and the other channels follow likewise.
    const __m256i Pair = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    size_t X = 0;
    for (; X + 32 <= Width; X += 32) {
        const auto* In = reinterpret_cast<const __m256i*>(Row + 4 * X);
        __m256i Q[4];
        for (int k = 0; k < 4; ++k)
            Q[k] = _mm256_permutevar8x32_epi32(
                _mm256_shuffle_epi8(_mm256_loadu_si256(In + k), Group), Pair);
        // Q[k]: 8-byte groups B G R A of pixels 8k..8k+7.
        const __m256i U0 = _mm256_unpacklo_epi64(Q[0], Q[1]),
                      U1 = _mm256_unpackhi_epi64(Q[0], Q[1]);
        // The low unpack takes the first group of each half, blue and red; the high one takes the
        // second, green and alpha. U0 therefore holds blues of pixels 0-15 below and reds of 0-15
        // above, and U2 the same for 16-31.
        const __m256i U2 = _mm256_unpacklo_epi64(Q[2], Q[3]),
                      U3 = _mm256_unpackhi_epi64(Q[2], Q[3]);
        // 0x20 joins the two low halves and 0x31 the two high ones, so each store writes 32 bytes
        // of one channel in pixel order.
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(B + X),
                            _mm256_permute2x128_si256(U0, U2, 0x20));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(R + X),
                            _mm256_permute2x128_si256(U0, U2, 0x31));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(G + X),
                            _mm256_permute2x128_si256(U1, U3, 0x20));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(A + X),
                            _mm256_permute2x128_si256(U1, U3, 0x31));
    }
    // The last 0 to 31 pixels go singly, so no plane is written beyond Width bytes and Row is not
    // read beyond 4 * Width.
    for (; X < Width; ++X) {
        B[X] = Row[4 * X];
        G[X] = Row[4 * X + 1];
        R[X] = Row[4 * X + 2];
        A[X] = Row[4 * X + 3];
    }
}

// 32 pixels: the unpacks work within 128-bit halves, whose pixels 0-3 | 16-19, 4-7 | 20-23,
// 8-11 | 24-27 and 12-15 | 28-31 the last step pairs up.
EFFECTS_AVX2 void AssembleRow4x2(uint8_t* Row, const uint8_t* B, const uint8_t* G, const uint8_t* R,
                                 const uint8_t* A, size_t Width) {
    size_t X = 0;
    for (; X + 32 <= Width; X += 32) {
        const __m256i VB = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(B + X));
        const __m256i VG = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(G + X));
        const __m256i VR = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(R + X));
        const __m256i VA = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(A + X));
        // Bytes interleave to B G and R A pairs first; the 16-bit unpack then interleaves those
        // pairs to whole B G R A pixels.
        const __m256i BG0 = _mm256_unpacklo_epi8(VB, VG), BG1 = _mm256_unpackhi_epi8(VB, VG);
        const __m256i RA0 = _mm256_unpacklo_epi8(VR, VA), RA1 = _mm256_unpackhi_epi8(VR, VA);
        const __m256i Q0 = _mm256_unpacklo_epi16(BG0, RA0), Q1 = _mm256_unpackhi_epi16(BG0, RA0);
        const __m256i Q2 = _mm256_unpacklo_epi16(BG1, RA1), Q3 = _mm256_unpackhi_epi16(BG1, RA1);
        auto* Out = reinterpret_cast<__m256i*>(Row + 4 * X);
        // Low halves come first: Q0 and Q1 give pixels 0-7, Q2 and Q3 give 8-15. The high halves
        // then give 16-23 and 24-31. Storing Q0 to Q3 as they stand would put pixels 16-19 right
        // after 0-3.
        _mm256_storeu_si256(Out, _mm256_permute2x128_si256(Q0, Q1, 0x20));
        _mm256_storeu_si256(Out + 1, _mm256_permute2x128_si256(Q2, Q3, 0x20));
        _mm256_storeu_si256(Out + 2, _mm256_permute2x128_si256(Q0, Q1, 0x31));
        _mm256_storeu_si256(Out + 3, _mm256_permute2x128_si256(Q2, Q3, 0x31));
    }
    for (; X < Width; ++X) {
        Row[4 * X] = B[X];
        Row[4 * X + 1] = G[X];
        Row[4 * X + 2] = R[X];
        Row[4 * X + 3] = A[X];
    }
}

// Each 128-bit half grouped by channel, then pairs of bytes and pairs of those summed: four
// 32-bit sums per half, blue to alpha. 16 bits hold two 8-pixel steps' pairs (4 x 255).
EFFECTS_AVX2 void AddSums2(const uint8_t* P, size_t N, uint32_t* Sums) {
    const __m256i Group = _mm256_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15, 0,
                                           4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
    // Multiplying by ones turns the multiply-add instructions into plain sums of neighbours. The
    // pixel bytes must be the first operand of maddubs, which it reads as unsigned; the second is
    // read as signed.
    const __m256i Ones8 = _mm256_set1_epi8(1), Ones16 = _mm256_set1_epi16(1);
    __m256i Acc = _mm256_setzero_si256();
    size_t k = 0;
    for (; k + 16 <= N; k += 16) {
        const auto* In = reinterpret_cast<const __m256i*>(P + 4 * k);
        const __m256i S0 =
            _mm256_maddubs_epi16(_mm256_shuffle_epi8(_mm256_loadu_si256(In), Group), Ones8);
        const __m256i S1 =
            _mm256_maddubs_epi16(_mm256_shuffle_epi8(_mm256_loadu_si256(In + 1), Group), Ones8);
        // A 16-bit lane holds at most 4 * 255 = 1020 here, far below the signed limit, so neither
        // the addition nor the signed madd can overflow.
        Acc = _mm256_add_epi32(Acc, _mm256_madd_epi16(_mm256_add_epi16(S0, S1), Ones16));
    }
    // Runs at most once, since fewer than 16 pixels are left.
    for (; k + 8 <= N; k += 8) {
        const __m256i S = _mm256_maddubs_epi16(
            _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(P + 4 * k)),
                                Group),
            Ones8);
        Acc = _mm256_add_epi32(Acc, _mm256_madd_epi16(S, Ones16));
    }
    // Both halves of Acc hold blue, green, red and alpha in the same order, so adding them lane by
    // lane gives the totals.
    const __m128i Half =
        _mm_add_epi32(_mm256_castsi256_si128(Acc), _mm256_extracti128_si256(Acc, 1));
    alignas(16) uint32_t Lanes[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(Lanes), Half);
    for (int c = 0; c < 4; ++c) Sums[c] += Lanes[c];
    // The up to 7 pixels that do not fill a register.
    for (; k < N; ++k)
        for (int c = 0; c < 4; ++c) Sums[c] += P[4 * k + size_t(c)];
}

// Rows R[0..7] of 8 pixels each, transposed: C[k] holds pixel k of each row.
EFFECTS_AVX2 inline void Transpose8(const __m256i* R, __m256i* C) {
    __m256i T[8], U[8];
    for (int i = 0; i < 8; i += 2) {
        // T[0] now holds pixels 0 and 1 of rows 0 and 1 in its low half and pixels 4 and 5 in its
        // high half; T[1] holds pixels 2, 3 and 6, 7.
        T[i] = _mm256_unpacklo_epi32(R[i], R[i + 1]);
        T[i + 1] = _mm256_unpackhi_epi32(R[i], R[i + 1]);
    }
    for (int i = 0; i < 8; i += 4) {
        // Four rows meet here: U[0] is pixel 0 of rows 0-3 below and pixel 4 of the same rows
        // above. U[4] to U[7] are the same for rows 4-7.
        U[i] = _mm256_unpacklo_epi64(T[i], T[i + 2]);
        U[i + 1] = _mm256_unpackhi_epi64(T[i], T[i + 2]);
        U[i + 2] = _mm256_unpacklo_epi64(T[i + 1], T[i + 3]);
        U[i + 3] = _mm256_unpackhi_epi64(T[i + 1], T[i + 3]);
    }
    for (int k = 0; k < 4; ++k) {
        // The low halves of U[k] and U[k + 4] complete pixel k over all eight rows, the high
        // halves pixel k + 4.
        C[k] = _mm256_permute2x128_si256(U[k], U[k + 4], 0x20);
        C[k + 4] = _mm256_permute2x128_si256(U[k], U[k + 4], 0x31);
    }
}

// Takes 16 source rows and 8 columns; H is the byte offset of the first column, not its pixel
// number. Dests[k] is the lowest address of column k's 64-byte run in either direction, so a
// reversed caller passes the place of row 15.
EFFECTS_AVX2 void TurnColumns8x2(const uint8_t* const* Rows, size_t H, uint8_t* const* Dests,
                                 bool Reversed) {
    __m256i Top[8], Bottom[8], A[8], B[8];
    for (int i = 0; i < 8; ++i) {
        Top[i] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(Rows[i] + H));
        Bottom[i] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(Rows[i + 8] + H));
    }
    Transpose8(Top, A);    // A[k]: column k, rows 0-7
    Transpose8(Bottom, B); // B[k]: column k, rows 8-15
    // Eight pixels in reverse order; the permute works on dwords across both halves, so the bytes
    // inside a pixel keep their order.
    const __m256i Back = _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0);
    for (int k = 0; k < 8; ++k) {
        auto* D = reinterpret_cast<__m256i*>(Dests[k]);
        if (Reversed) {
            // Reversing the run swaps its two registers as well as the pixels in each: rows 15-8
            // are stored first, then rows 7-0.
            _mm256_storeu_si256(D, _mm256_permutevar8x32_epi32(B[k], Back));
            _mm256_storeu_si256(D + 1, _mm256_permutevar8x32_epi32(A[k], Back));
        } else {
            _mm256_storeu_si256(D, A[k]);
            _mm256_storeu_si256(D + 1, B[k]);
        }
    }
}

// First is the lowest address of the target row, where the source's last pixel goes. The rows must
// not overlap: reversing 16 pixels in place would overwrite pixels 0-7 before the second step
// reads them.
EFFECTS_AVX2 void ReverseRow2(uint8_t* First, const uint8_t* Source, size_t Width) {
    const __m256i Back = _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0);
    size_t X = 0;
    for (; X + 8 <= Width; X += 8) {
        // The source is read from its end. For Width = 20 the steps read pixels 12-19 and 4-11,
        // and the loop after them moves pixels 3 to 0.
        const auto* In = reinterpret_cast<const __m256i*>(Source + 4 * (Width - 8 - X));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(First + 4 * X),
                            _mm256_permutevar8x32_epi32(_mm256_loadu_si256(In), Back));
    }
    for (; X < Width; ++X) std::memcpy(First + 4 * X, Source + 4 * (Width - 1 - X), 4);
}

// ---- AVX-512 (BW, VBMI)

// The first Count (1..63) bytes.
inline __mmask64 Head(size_t Count) {
    // Count = 4 shifts by 60 and leaves 0xF. A Count of 0 would shift by 64, which is undefined,
    // so the callers ask for a mask only when bytes are left.
    return ~uint64_t{0} >> (64 - Count);
}

EFFECTS_AVX512VBMI void XorRow512(uint8_t* Row, size_t Bytes, const uint8_t* Pattern) {
    const __m512i X = _mm512_set1_epi32(static_cast<int>(Word(Pattern)));
    size_t i = 0;
    for (; i + 256 <= Bytes; i += 256)
        for (size_t k = 0; k < 256; k += 64)
            _mm512_storeu_si512(Row + i + k, _mm512_xor_si512(_mm512_loadu_si512(Row + i + k), X));
    for (; i + 64 <= Bytes; i += 64)
        _mm512_storeu_si512(Row + i, _mm512_xor_si512(_mm512_loadu_si512(Row + i), X));
    // The 1 to 63 bytes left take one masked step: bytes outside the mask are neither read from
    // memory nor written, so the row's end needs no scalar loop and no padding.
    if (i < Bytes) {
        const __mmask64 M = Head(Bytes - i);
        _mm512_mask_storeu_epi8(Row + i, M,
                                _mm512_xor_si512(_mm512_maskz_loadu_epi8(M, Row + i), X));
    }
}

// A 256-entry table as four registers: two-source byte permutes look up 128 entries each,
// bit 7 of the byte chooses between them.
struct TTable512 {
    // Entries 0-63, 64-127, 128-191 and 192-255, in that order; LookUp depends on it.
    __m512i T0, T1, T2, T3;
    __mmask64 Channels; // the bytes of a 64-byte step that take this table
};

// Each permute uses the low 7 bits of a byte and ignores bit 7. For the value 200 both look at
// position 72: Low finds entry 72, High finds entry 128 + 72 = 200, and the set bit 7 selects
// High.
EFFECTS_AVX512VBMI inline __m512i LookUp(const TTable512& T, __m512i V) {
    const __m512i Low = _mm512_permutex2var_epi8(T.T0, V, T.T1);
    const __m512i High = _mm512_permutex2var_epi8(T.T2, V, T.T3);
    return _mm512_mask_blend_epi8(_mm512_movepi8_mask(V), Low, High);
}

// V with each group's bytes through its table.
EFFECTS_AVX512VBMI inline __m512i Through(const TTable512* T, int N, __m512i V) {
    __m512i Out = V;
    // Each lookup starts from V, not from Out, so a byte is never mapped twice. The groups' masks
    // do not overlap, and bytes of unselected channels keep their value.
    for (int g = 0; g < N; ++g) Out = _mm512_mask_mov_epi8(Out, T[g].Channels, LookUp(T[g], V));
    return Out;
}

// Groups must have been made from these same Levels: only the owner's table is loaded, and it
// serves all channels of its group. If no channel is selected, N stays 0 and the row is stored
// back unchanged.
EFFECTS_AVX512VBMI void LevelsRow512(uint8_t* Row, size_t Pixels, const TLevels& Levels,
                                     const TLevelGroups& Groups) {
    TTable512 T[4];
    int N = 0;
    for (int c = 0; c < 4; ++c) {
        // This channel is either not selected or served by a lower channel's table.
        if (!Groups.Uses[c]) continue;
        const uint8_t* L = Levels[size_t(c)].data();
        // The multiplication repeats the 4-bit channel set for the 16 pixels of a register: Uses =
        // 5, blue and red, gives 0x5555555555555555. Uses is at most 15, so nothing carries from
        // one pixel into the next.
        T[N++] = {_mm512_loadu_si512(L), _mm512_loadu_si512(L + 64), _mm512_loadu_si512(L + 128),
                  _mm512_loadu_si512(L + 192), Groups.Uses[c] * 0x1111111111111111ull};
    }
    const size_t Bytes = 4 * Pixels;
    size_t i = 0;
    // This loop leaves fewer than 64 bytes, so the general loop after it does nothing and both
    // paths share the tail.
    if (N == 1) { // the common case, with the group's table held in registers
        const TTable512 One = T[0];
        for (; i + 64 <= Bytes; i += 64) {
            const __m512i V = _mm512_loadu_si512(Row + i);
            _mm512_storeu_si512(Row + i, _mm512_mask_mov_epi8(V, One.Channels, LookUp(One, V)));
        }
    }
    for (; i + 64 <= Bytes; i += 64)
        _mm512_storeu_si512(Row + i, Through(T, N, _mm512_loadu_si512(Row + i)));
    if (i < Bytes) {
        // The bytes outside the mask load as 0 and are looked up too, but the masked store drops
        // the results.
        const __mmask64 M = Head(Bytes - i);
        _mm512_mask_storeu_epi8(Row + i, M, Through(T, N, _mm512_maskz_loadu_epi8(M, Row + i)));
    }
}

// Byte 16k + i of the result is byte 4i + k of the source: a register of 16 pixels as its
// blue, green, red and alpha quarters.
EFFECTS_AVX512VBMI inline __m512i ByChannel() {
    alignas(64) uint8_t Index[64];
    // For j = 17 the index is 4 * 1 + 1 = 5, the green of pixel 1: it lands second in the green
    // quarter.
    for (int j = 0; j < 64; ++j) Index[j] = static_cast<uint8_t>(4 * (j % 16) + j / 16);
    return _mm512_load_si512(Index);
}
// The inverse of ByChannel: byte 4i + k of the result is byte 16k + i of the source. For j = 5 the
// index is 16 * 1 + 1 = 17, which takes the green of pixel 1 back to its place.
EFFECTS_AVX512VBMI inline __m512i ByPixel() {
    alignas(64) uint8_t Index[64];
    for (int j = 0; j < 64; ++j) Index[j] = static_cast<uint8_t>(16 * (j % 4) + j / 4);
    return _mm512_load_si512(Index);
}

// 64 pixels: each register of 16 by channel, then the 4 x 4 quarters transposed.
EFFECTS_AVX512VBMI void SeparateRow4x512(const uint8_t* Row, uint8_t* B, uint8_t* G, uint8_t* R,
                                         uint8_t* A, size_t Width) {
    const __m512i Index = ByChannel();
    size_t X = 0;
    for (; X + 64 <= Width; X += 64) {
        const uint8_t* In = Row + 4 * X;
        const __m512i V0 = _mm512_permutexvar_epi8(Index, _mm512_loadu_si512(In));
        const __m512i V1 = _mm512_permutexvar_epi8(Index, _mm512_loadu_si512(In + 64));
        const __m512i V2 = _mm512_permutexvar_epi8(Index, _mm512_loadu_si512(In + 128));
        const __m512i V3 = _mm512_permutexvar_epi8(Index, _mm512_loadu_si512(In + 192));
        // Each V is four 128-bit quarters, B G R A. 0x44 takes the first two quarters of both
        // operands and 0xEE the last two, so T0 is B G B G and T1 is R A R A.
        const __m512i T0 = _mm512_shuffle_i64x2(V0, V1, 0x44),
                      T1 = _mm512_shuffle_i64x2(V0, V1, 0xEE);
        const __m512i T2 = _mm512_shuffle_i64x2(V2, V3, 0x44),
                      T3 = _mm512_shuffle_i64x2(V2, V3, 0xEE);
        // 0x88 takes quarters 0 and 2 of both operands and 0xDD quarters 1 and 3. From T0 and T2
        // that gives all blues, then all greens, 16 pixels from each V in order.
        _mm512_storeu_si512(B + X, _mm512_shuffle_i64x2(T0, T2, 0x88));
        _mm512_storeu_si512(G + X, _mm512_shuffle_i64x2(T0, T2, 0xDD));
        _mm512_storeu_si512(R + X, _mm512_shuffle_i64x2(T1, T3, 0x88));
        _mm512_storeu_si512(A + X, _mm512_shuffle_i64x2(T1, T3, 0xDD));
    }
    // Up to 63 pixels go to the AVX2 build, which handles 32 at once if it can and the rest
    // singly. All pointers move on by X pixels: 4 bytes each in Row, 1 in a plane.
    if (X < Width) SeparateRow4x2(Row + 4 * X, B + X, G + X, R + X, A + X, Width - X);
}

// SeparateRow4x512 run backwards: the quarters are transposed first, and only then are the bytes
// put in pixel order.
EFFECTS_AVX512VBMI void AssembleRow4x512(uint8_t* Row, const uint8_t* B, const uint8_t* G,
                                         const uint8_t* R, const uint8_t* A, size_t Width) {
    const __m512i Index = ByPixel();
    size_t X = 0;
    for (; X + 64 <= Width; X += 64) {
        const __m512i VB = _mm512_loadu_si512(B + X), VG = _mm512_loadu_si512(G + X);
        const __m512i VR = _mm512_loadu_si512(R + X), VA = _mm512_loadu_si512(A + X);
        // A quarter here is 16 pixels of one channel: T0 holds blue 0-15 and 16-31, then green
        // 0-15 and 16-31; T1 holds the same for pixels 32-63.
        const __m512i T0 = _mm512_shuffle_i64x2(VB, VG, 0x44),
                      T1 = _mm512_shuffle_i64x2(VB, VG, 0xEE);
        const __m512i T2 = _mm512_shuffle_i64x2(VR, VA, 0x44),
                      T3 = _mm512_shuffle_i64x2(VR, VA, 0xEE);
        uint8_t* Out = Row + 4 * X;
        // The shuffle gathers the blue, green, red and alpha quarters of pixels 0-15, and Index
        // weaves them into whole pixels. The next three stores do so for 16-31, 32-47 and 48-63.
        _mm512_storeu_si512(Out,
                            _mm512_permutexvar_epi8(Index, _mm512_shuffle_i64x2(T0, T2, 0x88)));
        _mm512_storeu_si512(Out + 64,
                            _mm512_permutexvar_epi8(Index, _mm512_shuffle_i64x2(T0, T2, 0xDD)));
        _mm512_storeu_si512(Out + 128,
                            _mm512_permutexvar_epi8(Index, _mm512_shuffle_i64x2(T1, T3, 0x88)));
        _mm512_storeu_si512(Out + 192,
                            _mm512_permutexvar_epi8(Index, _mm512_shuffle_i64x2(T1, T3, 0xDD)));
    }
    if (X < Width) AssembleRow4x2(Row + 4 * X, B + X, G + X, R + X, A + X, Width - X);
}

} // namespace

void XorRowAvx2(uint8_t* Row, size_t Bytes, const uint8_t* Pattern) {
    XorRow2(Row, Bytes, Pattern);
}
void XorRowAvx512(uint8_t* Row, size_t Bytes, const uint8_t* Pattern) {
    XorRow512(Row, Bytes, Pattern);
}
void LevelsRowAvx2(uint8_t* Row, size_t Pixels, const TLevels& Levels, const TLevelGroups& Groups) {
    LevelsRow2(Row, Pixels, Levels, Groups);
}
void LevelsRowVbmi(uint8_t* Row, size_t Pixels, const TLevels& Levels, const TLevelGroups& Groups) {
    LevelsRow512(Row, Pixels, Levels, Groups);
}
void SeparateRow4Avx2(const RowKernels::TSeparateRowContext& C) {
    SeparateRow4x2(C.Row, C.B, C.G, C.R, C.A, C.Width);
}
void SeparateRow4Vbmi(const RowKernels::TSeparateRowContext& C) {
    SeparateRow4x512(C.Row, C.B, C.G, C.R, C.A, C.Width);
}
void AssembleRow4Avx2(const RowKernels::TAssembleRowContext& C) {
    AssembleRow4x2(C.Row, C.B, C.G, C.R, C.A, C.Width);
}
void AssembleRow4Vbmi(const RowKernels::TAssembleRowContext& C) {
    AssembleRow4x512(C.Row, C.B, C.G, C.R, C.A, C.Width);
}
void AddSumsAvx2(const uint8_t* P, size_t N, uint32_t* Sums) {
    AddSums2(P, N, Sums);
}
void ReverseRowAvx2(uint8_t* First, const uint8_t* Source, size_t Width) {
    ReverseRow2(First, Source, Width);
}
void TurnColumns8Avx2(const uint8_t* const* Rows, size_t H, uint8_t* const* Dests, bool Reversed) {
    TurnColumns8x2(Rows, H, Dests, Reversed);
}

#endif

// ---- the baseline builds: the plain loops

void XorRow(uint8_t* Row, size_t Bytes, const uint8_t* Pattern) {
    // A pixel at a time through a copy of the pattern: the compiler cannot tell that Row
    // leaves Pattern alone, and a byte loop reading it kept it from vectorising (plain
    // x86-64, AArch64, WebAssembly's SIMD128).
    uint32_t X;
    std::memcpy(&X, Pattern, 4);
    // Whole pixels only: if Bytes is no multiple of 4, the last 1 to 3 bytes stay as they are.
    for (size_t i = 0; i + 4 <= Bytes; i += 4) {
        uint32_t P;
        std::memcpy(&P, Row + i, 4);
        P ^= X;
        std::memcpy(Row + i, &P, 4);
    }
}

void LevelsRow(uint8_t* Row, size_t Pixels, const TLevels& Levels, const TLevelGroups& Groups) {
    // The groups together hold exactly the selected channels, so joining them gives back the
    // selection that GroupLevels was called with.
    const unsigned Bits =
        unsigned(Groups.Uses[0] | Groups.Uses[1] | Groups.Uses[2] | Groups.Uses[3]);
    const TSelection Selection{(Bits & 1u) != 0, (Bits & 2u) != 0, (Bits & 4u) != 0,
                               (Bits & 8u) != 0};
    // Each selected channel's own table holds what its group's does.
    PointRows::BySelection(Selection, [&](auto Selected) {
        // The channel set becomes a template argument, so the loop needs no test of the selection
        // per pixel. Pixels must fit in an int32_t.
        PointRows::LevelsRow<decltype(Selected)::value>(Row, nullptr, static_cast<int32_t>(Pixels),
                                                        TPixel{}, Levels);
        return true;
    });
}

void SeparateRow4(const RowKernels::TSeparateRowContext& C) {
    GeometryKernels::SeparateRow4(C.Row, C.B, C.G, C.R, C.A, C.Width);
}
void AssembleRow4(const RowKernels::TAssembleRowContext& C) {
    GeometryKernels::AssembleRow4(C.Row, C.B, C.G, C.R, C.A, C.Width);
}

// Like the AVX2 build it adds to what Sums already holds.
void AddSums(const uint8_t* P, size_t N, uint32_t* Sums) {
    for (size_t k = 0; k < N; ++k, P += 4)
        for (int c = 0; c < 4; ++c) Sums[c] += P[c];
}

// The same contract as TurnColumns8x2, one pixel at a time. Reversed, row 3 of column 2 goes from
// Rows[3] + H + 8 to Dests[2] + 48, since 15 - 3 = 12 pixels precede it.
void TurnColumns8(const uint8_t* const* Rows, size_t H, uint8_t* const* Dests, bool Reversed) {
    for (size_t k = 0; k < 8; ++k)
        for (size_t i = 0; i < 16; ++i)
            std::memcpy(Dests[k] + 4 * (Reversed ? 15 - i : i), Rows[i] + H + 4 * k, 4);
}

// First is again the lowest target address, and the rows must not overlap. A Width of 0 touches
// nothing.
void ReverseRow(uint8_t* First, const uint8_t* Source, size_t Width) {
    for (size_t X = 0; X < Width; ++X) std::memcpy(First + 4 * X, Source + 4 * (Width - 1 - X), 4);
}

} // namespace WideRows

} // namespace effects
