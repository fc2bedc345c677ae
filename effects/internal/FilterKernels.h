// Per-pixel arithmetic of the neighbourhood filters, shared by the per-pixel steps and
// any row loop so the two cannot drift apart. Private to the library.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "../EffectsTypes.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__wasm_simd128__)
#include <cstring>
#include <utility>
#endif

namespace effects {

namespace FilterKernels {

// First and last index (inclusive) of the window of half-size R around I, clipped to
// 0 .. Max.
inline int32_t WindowLow(int32_t I, int32_t R) {
    return R < I ? I - R : 0;
}
inline int32_t WindowHigh(int32_t I, int32_t R, int32_t Max) {
    return I + R < Max ? I + R : Max;
}

// Number of pixels in the clipped window around (X, Y).
inline int32_t WindowCount(int32_t X, int32_t Y, int32_t R, int32_t MaxX, int32_t MaxY) {
    return (WindowHigh(X, R, MaxX) - WindowLow(X, R) + 1) *
           (WindowHigh(Y, R, MaxY) - WindowLow(Y, R) + 1);
}

// Sum div Count for the window sums by a 16-bit multiply and shift where Count is one of a
// window of radius 5 or less, so that row loops can do it in 16-bit lanes. M = ceil(2^K / N)
// with the largest K that keeps M within 16 bits; with e = M N - 2^K, the quotient is exact
// for every Sum up to MaxTabledSum when MaxTabledSum e < 2^K, which holds for every N from
// 2 up (checked when the table is built; a count of 1 needs no division). The tests check
// all sums as well.
constexpr int32_t MaxTabledCount = 121;
constexpr uint64_t MaxTabledSum = 255 * MaxTabledCount;
struct TReciprocal {
    uint16_t M = 0;     // 0: not tabled. 16 bits, so that loops keep 16-bit lanes.
    uint16_t Shift = 0; // K - 16
};
struct TReciprocals {
    TReciprocal Of[MaxTabledCount + 1];
    constexpr TReciprocals() : Of() {
        for (uint64_t N = 2; N <= MaxTabledCount; ++N)
            for (uint32_t K = 31; K >= 16; --K) {
                const uint64_t M = ((uint64_t(1) << K) + N - 1) / N;
                if (M > 0xFFFF) continue;
                if (MaxTabledSum * (M * N - (uint64_t(1) << K)) < (uint64_t(1) << K))
                    Of[N] = {static_cast<uint16_t>(M), static_cast<uint16_t>(K - 16)};
                break;
            }
    }
};
inline constexpr TReciprocals Reciprocals{};
static_assert([] {
    for (int32_t N = 2; N <= MaxTabledCount; ++N)
        if (Reciprocals.Of[N].M == 0 || Reciprocals.Of[N].Shift > 6) return false;
    return true;
}());

// The quotient by a tabled reciprocal with its shift, as a row loop forms it in 16-bit
// lanes: the high half of the 16 x 16-bit product, shifted (a shift known when compiling
// keeps the lanes 16 bits wide). Sum is at most MaxTabledSum; M is below 2^16 (N > 1).
constexpr uint32_t MaxShift = 6;
template <uint32_t Shift> inline uint16_t Quotient(uint16_t Sum, uint16_t M) {
    const auto High = static_cast<uint16_t>((uint32_t(Sum) * uint32_t(M)) >> 16);
    return static_cast<uint16_t>(High >> Shift);
}

// Division of window sums by one count. Sums and counts are never negative here, so
// this is div as well. Counts and sums beyond the table divide plainly.
class TDivision {
public:
    explicit TDivision(int32_t Count)
        : FCount(Count), FReciprocal(Count >= 2 && Count <= MaxTabledCount ? Reciprocals.Of[Count]
                                                                           : TReciprocal{}) {}
    int32_t Count() const { return FCount; }
    int32_t operator()(int32_t Sum) const {
        if (FReciprocal.M == 0 || static_cast<uint32_t>(Sum) > MaxTabledSum) [[unlikely]]
            return FCount == 1 ? Sum : Sum / FCount;
        return static_cast<int32_t>((static_cast<uint32_t>(Sum) * FReciprocal.M) >> 16 >>
                                    FReciprocal.Shift);
    }

private:
    int32_t FCount;
    TReciprocal FReciprocal;
};

inline int32_t Divide(int32_t Sum, int32_t Count) {
    return TDivision(Count)(Sum);
}

inline uint8_t ClampByte(int64_t V) {
    return static_cast<uint8_t>(std::clamp<int64_t>(V, 0, 255));
}

// Round to nearest, ties to even, whatever rounding mode the caller has set. The result
// saturates at +-Limit, which must be small enough for an int64; NaN gives 0 (no push).
inline int64_t RoundHalfEven(long double V, int64_t Limit) {
    if (std::isnan(V)) return 0;
    if (V >= static_cast<long double>(Limit)) return Limit;
    if (V <= -static_cast<long double>(Limit)) return -Limit;
    const long double Floor = std::floor(V);
    const long double Fraction = V - Floor; // exact
    auto R = static_cast<int64_t>(Floor);
    if (Fraction > 0.5L || (Fraction == 0.5L && (R & 1) != 0)) ++R;
    return R;
}

// Sharpen's band around the neighbours' mean M: a byte V more than Difference above M is
// pushed up, one more than Difference below it down, any other stays. (Clamping the band
// to 0..255 cannot change the outcome for a byte, so it is left out.) The one statement of
// the rule, for single values (TOneValue) and for vectors of signed 16-bit lanes (TLanes16):
// Distance = V - M, Negative = -Difference.
struct TOneValue {
    using T = int32_t;
    using TSide = bool;
    static bool Greater(int32_t A, int32_t B) { return A > B; }
};
#if defined(__SSE2__)
struct TLanes16 {
    using T = __m128i;
    using TSide = __m128i; // all ones in the lanes on that side
    static __m128i Greater(__m128i A, __m128i B) { return _mm_cmpgt_epi16(A, B); }
};
// The quotients' 16-bit lanes shifted right by Count, a count below 16 made by
// _mm_cvtsi32_si128. WebAssembly shifts every lane by one scalar count, but clang 14 sees
// that count as one only within the loop's own block: given the vector of counts hoisted
// out of the loop, it shifted the lanes one at a time (blur r5 took 4 times as long). The
// empty volatile statement keeps the count a scalar in the loop.
inline __m128i ShiftRight16(__m128i V, __m128i Count) {
#if defined(__wasm_simd128__)
    auto Shift = static_cast<uint32_t>(wasm_i32x4_extract_lane(Count, 0));
    __asm__ volatile("" : "+r"(Shift));
    return wasm_u16x8_shr(V, Shift);
#else
    return _mm_srl_epi16(V, Count);
#endif
}
#endif
#if defined(__wasm_simd128__)
// The 16 bytes of Table at the places From[0..15], each loaded straight into its lane (one
// instruction under V8, where gathering them into words takes a shift and an or a byte).
// The places are read four to a word and taken apart by shifts: the look-ups are bound by
// the loads, and a load per place made two a byte (the empty statements keep clang from
// narrowing the word loads back into 16 of them). Sharpen r5 in chromium: 82 -> 68 ms.
template <size_t... I>
inline __m128i LookUp16(const uint8_t* Table, const uint16_t* From, std::index_sequence<I...>) {
    uint64_t W[4];
    std::memcpy(W, From, 32);
    for (uint64_t& Word : W) __asm__("" : "+r"(Word));
    v128_t R = wasm_i8x16_splat(0);
    ((R = wasm_v128_load8_lane(Table + ((W[I / 4] >> (16 * (I % 4))) & 0xFFFF), R, I)), ...);
    return R;
}
#endif
template <class TOps> struct TBand { typename TOps::TSide Up, Down; };
template <class TOps>
inline TBand<TOps> Band(typename TOps::T Distance, typename TOps::T Difference,
                        typename TOps::T Negative) {
    return {TOps::Greater(Distance, Difference), TOps::Greater(Negative, Distance)};
}
inline TBand<TOneValue> BandOf(int32_t V, int32_t M, int32_t Difference) {
    return Band<TOneValue>(V - M, Difference, -Difference);
}

inline bool WithinBand(int32_t V, int32_t M, int32_t Difference) {
    const TBand<TOneValue> B = BandOf(V, M, Difference);
    return !B.Up && !B.Down;
}

// Sharpen through a table of pushed values (V below the mean at V, above it at 256 + V),
// chosen without jumps: on a noisy picture each test is a coin toss.
inline uint8_t SharpenByTable(uint8_t V, int32_t M, int32_t Difference, const uint8_t* Pushed) {
    const TBand<TOneValue> B = BandOf(V, M, Difference);
    const uint8_t P = Pushed[(B.Up ? 256 : 0) + V];
    const auto Keep = static_cast<uint8_t>(-static_cast<int32_t>(!(B.Up | B.Down)));
    return static_cast<uint8_t>((V & Keep) | (P & ~Keep));
}

// Sharpen, brightness push: S = Round(V * Percent / 100). Any |S| above 511 saturates
// the byte in the same way, so larger values are cut there.
inline int32_t BrightnessShare(uint8_t V, long double Percent) {
    return static_cast<int32_t>(
        RoundHalfEven(static_cast<long double>(V) * Percent / 100.0L, 1024));
}

// The byte pushed away from the mean by its share S: up when it lies above the mean,
// down otherwise; the sum is formed in 64 bits before the clamp.
inline uint8_t BrightnessPush(int32_t V, bool Above, int32_t S) {
    return ClampByte(Above ? int64_t(V) + S : int64_t(V) - S);
}

// Sharpen, contrast push: the increment Round(Percent * 255 / 100) as a 16-bit value. It
// saturates instead of wrapping: a wrapped increment would push the wrong way, and any
// increment beyond 16 bits already saturates every byte but 127.
inline TIncrement ContrastIncrement(long double Percent) {
    return static_cast<TIncrement>(
        RoundHalfEven(Percent * 255.0L / 100.0L, std::numeric_limits<TIncrement>::max()));
}

// Cells of a grid of Size cells over Width x Height pixels: partial cells at the right and
// bottom count as whole ones.
inline int64_t CellsAlong(int32_t Length, int32_t Cell) {
    return Length / Cell + (Length % Cell > 0 ? 1 : 0);
}

// The range map carries 24-bit numbers and FFFFFF means "none": no more indices than this
// can ever be reported.
constexpr int64_t MaxRanges = 0xFFFFFF;

// 32-bit sums are kept modulo 2^32 and read back unsigned: exact while a range holds at
// most this many pixels (255 times it is 2^32 - 1).
constexpr uint32_t MaxRangePixels = 16843009;

// Number of ranges (the length of every per-range array) for cells of Size over a
// Width x Height bitmap: the cells, plus range 0 for the background when it is black.
inline int32_t RangeCount(int32_t Width, int32_t Height, tagSIZE Size, bool TransparentRange) {
    const int64_t Cells = CellsAlong(Width, Size.cx) * CellsAlong(Height, Size.cy);
    return static_cast<int32_t>(std::min(Cells + (TransparentRange ? 0 : 1), MaxRanges));
}

// True when no range gathered more pixels than its 32-bit sums can hold exactly.
inline bool SumsExact(const TIntArray& Count) {
    for (int32_t N : Count)
        if (static_cast<uint32_t>(N) > MaxRangePixels) return false;
    return true;
}

// Gathering pass of the block filters: N pixels of range I whose channel bytes add up to
// Sums, into the range's sums and count. 32-bit sums wrap instead of overflowing (see
// MaxRangePixels), so adding a run at once gives what adding its pixels one by one gives.
inline void GatherRun(TRowData& RowData, TIntArray& Count, const TSelection& Selection,
                      const uint32_t (&Sums)[4], uint32_t N, size_t I) {
    for (int c = chBlue; c <= chAlpha; ++c)
        if (Selection[c] && RowData[c].size() > I)
            RowData[c][I] = static_cast<int32_t>(static_cast<uint32_t>(RowData[c][I]) + Sums[c]);
    Count[I] = static_cast<int32_t>(static_cast<uint32_t>(Count[I]) + N);
}

// One pixel of range I.
inline void Gather(TRowData& RowData, TIntArray& Count, const TSelection& Selection,
                   const TPixelRef& PixelRef, size_t I) {
    const uint32_t Sums[4] = {*PixelRef[chBlue], *PixelRef[chGreen], *PixelRef[chRed],
                              *PixelRef[chAlpha]};
    GatherRun(RowData, Count, Selection, Sums, 1, I);
}

// Writing pass of the block filters: a pixel of range I takes the range's value in the
// selected channels that were gathered.
inline void Put(const TPixelRef& PixelRef, const TSelection& Selection, const TRowData& RowData,
                const TPixel& Value, size_t I) {
    for (int c = chBlue; c <= chAlpha; ++c)
        if (Selection[c] && RowData[c].size() > I) *PixelRef[c] = Value[c];
}

// The same for a run of N pixels of range I from P on, four bytes each.
inline void PutRun(uint8_t* P, uint32_t N, const TSelection& Selection, const TRowData& RowData,
                   const TPixel& Value, size_t I) {
    uint8_t Keep[4], Set[4];
    for (int c = chBlue; c <= chAlpha; ++c) {
        const bool Write = Selection[c] && RowData[c].size() > I;
        Keep[c] = Write ? 0 : 0xFF;
        Set[c] = Write ? Value[c] : 0;
    }
    for (uint32_t k = 0; k < N; ++k, P += 4)
        for (int c = 0; c < 4; ++c) P[c] = static_cast<uint8_t>((P[c] & Keep[c]) | Set[c]);
}

// A range's truncated mean; the sums and counts are read back unsigned (see Gather).
inline uint8_t RangeMean(int32_t Sum, int32_t Count) {
    return static_cast<uint8_t>(static_cast<uint32_t>(Sum) / static_cast<uint32_t>(Count));
}

} // namespace FilterKernels

} // namespace effects
