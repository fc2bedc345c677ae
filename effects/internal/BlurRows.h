// The row loop of Blur in 16-bit lanes. Private to the library.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "../../image/internal/ByteOrder.h"
#include "../Effects.h"
#include "../EffectsTypes.h"
#include "FilterKernels.h"
#include "FilterRows.h"
#include "Processor.h"
#include "RowKernels.h"
#include "RowScan.h"
#include "StreamingRows.h"
#include "ThreadPool.h"

#if defined(__SSE2__) && (defined(__x86_64__) || defined(__wasm_simd128__))
#include <emmintrin.h>
#define BLUR_ROWS_SIMD 1
#endif
#if defined(EFFECTS_X86_VARIANTS)
#include <immintrin.h>
#endif

namespace effects {

namespace BlurRows {

// Pixels of zeros on either side of a row of column sums: the horizontal sums then run
// over the clipped window without tests at the borders (a window reaches Radius + 1 <= 6
// pixels outside the row).
constexpr int32_t Pad = 8;

constexpr int32_t PrefetchRows = 4;

// The per-channel sums over the window's rows of every column of one row, for the rows
// from the top down, four lanes per pixel: moving down a row adds the entering source row
// and drops the leaving one, widened from bytes on the way. Every sum is at most 11 x 255,
// and lanes may wrap in between, the result being the column sum again. The leaving row
// must still be the original one: where the target is the source, each row is kept as it
// enters, the sums of row Y reading no source row after row Y + Radius.
class TColumnSums {
public:
    // Start: the first row asked for, a band's first row. Its sums are added up afresh:
    // the same lanes as the slide from row 0 gives, the sums being exact below 65536.
    TColumnSums(const TLines& Lines, int32_t Width, int32_t Radius, bool Keep, int32_t Start = 0)
        : FLines(Lines), FWidth(Width), FHeight(static_cast<int32_t>(Lines.size())),
          FRadius(Radius), FSlots(2 * Radius + 2), FStart(Start), FRow(Start),
          FSums(4 * static_cast<size_t>(Width + 2 * Pad), 0),
          FKept(Keep ? Values() * static_cast<size_t>(FSlots) : 0) {}

    // The sums of the next row (row Start on the first call), pixel 0 first; Pad pixels of
    // zeros lie before and after the row.
    EFFECTS_ROW_PART const uint16_t* Next() {
        const int32_t Y = FRow++;
        const size_t N = Values();
        uint16_t* S = Sums();
        if (Y == FStart) {
            for (int32_t Row = Y > FRadius ? Y - FRadius : 0; Row <= Y + FRadius && Row < FHeight;
                 ++Row) {
                const uint8_t* In = Enter(Row);
                for (size_t i = 0; i < N; ++i) S[i] = static_cast<uint16_t>(S[i] + In[i]);
            }
            return S;
        }
        const int32_t Entering = Y + FRadius, Leaving = Y - FRadius - 1;
        if (Entering < FHeight && Leaving >= 0) {
            const uint8_t* Out = Original(Leaving);
            const uint8_t* In = Enter(Entering);
            for (size_t i = 0; i < N; ++i) S[i] = static_cast<uint16_t>(S[i] + In[i] - Out[i]);
        } else if (Entering < FHeight) {
            const uint8_t* In = Enter(Entering);
            for (size_t i = 0; i < N; ++i) S[i] = static_cast<uint16_t>(S[i] + In[i]);
        } else if (Leaving >= 0) {
            const uint8_t* Out = Original(Leaving);
            for (size_t i = 0; i < N; ++i) S[i] = static_cast<uint16_t>(S[i] - Out[i]);
        }
        return S;
    }

    // The source row that enters at the next call, null if none: fetched into the cache
    // while this row's quotients are worked out, it is not waited for then (the row loop
    // would otherwise spend most of its time waiting on the memory).
    const uint8_t* Ahead() const {
        const int32_t Row = FRow + FRadius;
        return FRow > FStart && Row < FHeight ? FLines[static_cast<size_t>(Row)] : nullptr;
    }

private:
    size_t Values() const { return static_cast<size_t>(FWidth) * 4; }
    uint16_t* Sums() { return FSums.data() + 4 * Pad; }
    uint8_t* Slot(int32_t Row) {
        return FKept.data() + static_cast<size_t>(Row % FSlots) * Values();
    }
    const uint8_t* Enter(int32_t Row) {
        const uint8_t* In = FLines[static_cast<size_t>(Row)];
        if (!FKept.empty()) std::memcpy(Slot(Row), In, Values());
        return In;
    }
    const uint8_t* Original(int32_t Row) {
        return FKept.empty() ? FLines[static_cast<size_t>(Row)] : Slot(Row);
    }

    const TLines& FLines;
    int32_t FWidth, FHeight, FRadius, FSlots, FStart;
    int32_t FRow;
    std::vector<uint16_t> FSums; // Pad + Width + Pad pixels
    std::vector<uint8_t> FKept;  // the original rows, row Y in slot Y mod FSlots
};

// The four lanes of a pixel as one 64-bit word: adding and dropping whole pixels keeps
// every lane within 0 .. 65535 in the end, so carries between lanes cancel out.
inline uint64_t Pixel(const uint16_t* C, int32_t X) {
    uint64_t V;
    std::memcpy(&V, C + 4 * static_cast<ptrdiff_t>(X), 8);
    return V;
}
// Channel c of such a word.
inline int32_t Lane(uint64_t V, int c) {
    return static_cast<int32_t>(
        (V >> ByteOrder::LaneShift<uint64_t, 16>(static_cast<unsigned>(c))) & 0xFFFF);
}

// The window sum of pixel X along the column sums C.
inline uint64_t WindowAt(const uint16_t* C, int32_t X, int32_t Radius) {
    uint64_t Acc = 0;
    for (int32_t K = X - Radius; K <= X + Radius; ++K) Acc += Pixel(C, K);
    return Acc;
}

// The window sums of the pixels from From on, one pixel a step: the entering column added,
// the leaving one dropped.
class TPixelSlide {
public:
    TPixelSlide(const uint16_t* C, int32_t From, int32_t Radius)
        : FC(C), FRadius(Radius), FAcc(WindowAt(C, From - 1, Radius)) {}
    // The window sum of pixel X, the pixel after the last one asked for.
    uint64_t Next(int32_t X) {
        FAcc += Pixel(FC, X + FRadius) - Pixel(FC, X - FRadius - 1);
        return FAcc;
    }

private:
    const uint16_t* FC;
    int32_t FRadius;
    uint64_t FAcc;
};

// Out for the pixels From .. To - 1 one at a time, each with the count of its own window.
EFFECTS_ROW_PART void Span(const uint16_t* C, uint8_t* Out, int32_t From, int32_t To, int32_t Width,
                           int32_t Radius, int32_t Rows) {
    if (From >= To) return;
    TPixelSlide Slide(C, From, Radius);
    for (int32_t X = From; X < To; ++X) {
        const uint64_t Acc = Slide.Next(X);
        const FilterKernels::TDivision Divide(FilterRows::WindowColumns(X, Radius, Width - 1) *
                                              Rows);
        for (int c = 0; c < 4; ++c)
            Out[4 * static_cast<size_t>(X) + static_cast<size_t>(c)] =
                static_cast<uint8_t>(Divide(Lane(Acc, c)));
    }
}

#if defined(BLUR_ROWS_SIMD)
// 16-bit lanes in 128-bit vectors, two pixels a vector. The operations take and give their
// vectors by reference, so that the slide below, which is built for no instruction set of
// its own, hands the 256-bit ones of TLanes256 on without passing them in registers.
struct TLanes128 {
    using T = __m128i;
    static constexpr int Vectors = 4; // for eight pixels
    static void Load(T& R, const uint16_t* P) {
        R = _mm_loadu_si128(reinterpret_cast<const __m128i*>(P));
    }
    static void Splat(T& R, uint64_t Pixel) { R = _mm_set1_epi64x(static_cast<long long>(Pixel)); }
    static void Add(T& R, const T& A, const T& B) { R = _mm_add_epi16(A, B); }
    static void Sub(T& R, const T& A, const T& B) { R = _mm_sub_epi16(A, B); }
    // Each pixel plus the pixels before it in the vector.
    static void Prefix(T& R, const T& D) { R = _mm_add_epi16(D, _mm_slli_si128(D, 8)); }
    // The last pixel in every place.
    static void Last(T& R, const T& V) { R = _mm_shuffle_epi32(V, 0xEE); }
};

#if defined(EFFECTS_X86_VARIANTS)
// The same in 256-bit vectors, four pixels a vector, for the AVX2 builds, which inline them.
struct TLanes256 {
    using T = __m256i;
    static constexpr int Vectors = 2;
    EFFECTS_AVX2 static void Load(T& R, const uint16_t* P) {
        R = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(P));
    }
    EFFECTS_AVX2 static void Splat(T& R, uint64_t Pixel) {
        R = _mm256_set1_epi64x(static_cast<long long>(Pixel));
    }
    EFFECTS_AVX2 static void Add(T& R, const T& A, const T& B) { R = _mm256_add_epi16(A, B); }
    EFFECTS_AVX2 static void Sub(T& R, const T& A, const T& B) { R = _mm256_sub_epi16(A, B); }
    // Within each half, then the lower half's last pixel onto the upper half.
    EFFECTS_AVX2 static void Prefix(T& R, const T& D) {
        const __m256i P = _mm256_add_epi16(D, _mm256_bslli_epi128(D, 8));
        const __m256i Lower = _mm256_permute2x128_si256(P, P, 0x08);
        R = _mm256_add_epi16(P, _mm256_shuffle_epi32(Lower, 0xEE));
    }
    EFFECTS_AVX2 static void Last(T& R, const T& V) { R = _mm256_permute4x64_epi64(V, 0xFF); }
};
#endif

// The window sums of eight pixels a step along the column sums C from pixel From on, all
// with the full window width, in the vectors of TLanes: the differences of the entering
// and leaving columns summed up across each vector, then onto the window sum of the pixel
// before. Only the additions of whole vectors to the running sum follow one another.
template <class TLanes> class TSlide {
public:
    using T = typename TLanes::T;
    static constexpr int Vectors = TLanes::Vectors;

    TSlide(const uint16_t* C, int32_t From, int32_t Radius)
        : FIn(C + 4 * static_cast<ptrdiff_t>(From + Radius)),
          FLeave(C + 4 * static_cast<ptrdiff_t>(From - Radius - 1)) {
        TLanes::Splat(FCarry, WindowAt(C, From - 1, Radius));
    }

    // The window sums of the next eight pixels, the first in Sums[0].
    void Next(T (&Sums)[Vectors]) {
        constexpr int Lanes = 32 / Vectors;
        T Run[Vectors];
        for (int v = 0; v < Vectors; ++v) {
            T In, Out;
            TLanes::Load(In, FIn + Lanes * v);
            TLanes::Load(Out, FLeave + Lanes * v);
            TLanes::Sub(In, In, Out);
            TLanes::Prefix(Run[v], In);
        }
        for (int v = 1; v < Vectors; ++v) {
            T Before;
            TLanes::Last(Before, Run[v - 1]);
            TLanes::Add(Run[v], Before, Run[v]);
        }
        for (int v = 0; v < Vectors; ++v) TLanes::Add(Sums[v], FCarry, Run[v]);
        T End;
        TLanes::Last(End, Run[Vectors - 1]);
        TLanes::Add(FCarry, FCarry, End);
        FIn += 32;
        FLeave += 32;
    }

private:
    T FCarry;
    const uint16_t* FIn;
    const uint16_t* FLeave;
};

// 32 result bytes at O; past the caches when Stream, O then lying on 16 bytes.
inline void Store32(uint8_t* O, __m128i Low, __m128i High, bool Stream) {
    if (Stream) {
        StreamingRows::Stream(O, Low);
        StreamingRows::Stream(O + 16, High);
    } else {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(O), Low);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(O + 16), High);
    }
}

// Eight pixels a step from pixel From on, Blocks steps, all with the full window width:
// the window sums' quotients by M and Shift (the reciprocal of the common count). Stream:
// Out + 4 From lies on 16 bytes and the stores go past the caches. Ahead: the memory to
// fetch into the cache meanwhile.
__attribute__((noinline)) inline void InnerSse2(const uint16_t* C, uint8_t* Out, int32_t From,
                                                size_t Blocks, int32_t Radius, uint16_t M,
                                                uint32_t Shift, bool Stream, const uint8_t* Ahead) {
    const __m128i Mul = _mm_set1_epi16(static_cast<int16_t>(M));
    const __m128i Count = _mm_cvtsi32_si128(static_cast<int>(Shift));
    const auto Quotient = [&](__m128i H) {
        return FilterKernels::ShiftRight16(_mm_mulhi_epu16(H, Mul), Count);
    };
    TSlide<TLanes128> Slide(C, From, Radius);
    uint8_t* O = Out + 4 * static_cast<size_t>(From);
    for (size_t k = 0; k < Blocks; ++k, O += 32, Ahead += 32) {
        _mm_prefetch(reinterpret_cast<const char*>(Ahead), _MM_HINT_T0);
        __m128i H[4];
        Slide.Next(H);
        const __m128i Low = _mm_packus_epi16(Quotient(H[0]), Quotient(H[1]));
        const __m128i High = _mm_packus_epi16(Quotient(H[2]), Quotient(H[3]));
        Store32(O, Low, High, Stream);
    }
}

#if defined(EFFECTS_X86_VARIANTS)
EFFECTS_AVX2 inline void Store256(uint8_t* O, __m256i V, bool Stream) {
    if (Stream) {
        StreamingRows::Stream(O, _mm256_castsi256_si128(V));
        StreamingRows::Stream(O + 16, _mm256_extracti128_si256(V, 1));
    } else {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(O), V);
    }
}

// The same with four pixels a vector.
__attribute__((target("avx2"), noinline, flatten)) inline void
InnerAvx2(const uint16_t* C, uint8_t* Out, int32_t From, size_t Blocks, int32_t Radius, uint16_t M,
          uint32_t Shift, bool Stream, const uint8_t* Ahead) {
    const __m256i Mul = _mm256_set1_epi16(static_cast<int16_t>(M));
    const __m128i Count = _mm_cvtsi32_si128(static_cast<int>(Shift));
    TSlide<TLanes256> Slide(C, From, Radius);
    uint8_t* O = Out + 4 * static_cast<size_t>(From);
    for (size_t k = 0; k < Blocks; ++k, O += 32, Ahead += 32) {
        _mm_prefetch(reinterpret_cast<const char*>(Ahead), _MM_HINT_T0);
        __m256i H[2];
        Slide.Next(H);
        const __m256i Q0 = _mm256_srl_epi16(_mm256_mulhi_epu16(H[0], Mul), Count);
        const __m256i Q1 = _mm256_srl_epi16(_mm256_mulhi_epu16(H[1], Mul), Count);
        // The pack works within halves: pixels 0 1 4 5 | 2 3 6 7, put right.
        const __m256i V = _mm256_permute4x64_epi64(_mm256_packus_epi16(Q0, Q1), 0xD8);
        Store256(O, V, Stream);
    }
}
#endif

#endif

// The pixels of a row that go eight at a time: whole blocks of 8 from the first interior
// pixel, moved on to 16 bytes when the stores stream (the few before go singly); none
// without SIMD. Stream is cleared for a row that cannot stream.
struct TBlocks {
    int32_t From = 0, To = 0;
    size_t Count = 0;
};
inline TBlocks VectorBlocks([[maybe_unused]] const uint8_t* Out, [[maybe_unused]] int32_t Width,
                            [[maybe_unused]] int32_t Radius, [[maybe_unused]] bool& Stream) {
    TBlocks B;
#if defined(BLUR_ROWS_SIMD)
    const FilterRows::TInner In = FilterRows::Inner(Width, Radius);
    if (In.From >= In.To) return B;
    int32_t From = In.From;
    const auto Address = reinterpret_cast<uintptr_t>(Out + 4 * static_cast<size_t>(From));
    if (Stream && Address % 4 != 0) Stream = false;
    if (Stream) From += static_cast<int32_t>(((16 - Address % 16) % 16) / 4);
    const size_t Count = From < In.To ? static_cast<size_t>(In.To - From) / 8 : 0;
    if (Count == 0) return B;
    B.From = From;
    B.Count = Count;
    B.To = From + 8 * static_cast<int32_t>(Count);
#endif
    return B;
}

// Out for the whole row from the column sums C of row Y, whose window has Rows rows; the
// columns that have the full window width go eight at a time where the processor allows,
// in AVX2 when Wide. Stream: Out is a target row written past the caches (the caller ends
// with StreamingRows::Finish). Ahead: the row to fetch into the cache meanwhile, if any.
template <bool Wide>
EFFECTS_ROW_PART void Quotients(const uint16_t* C, uint8_t* Out, int32_t Width, int32_t Radius,
                                int32_t Rows, bool Stream, [[maybe_unused]] const uint8_t* Ahead) {
    const TBlocks B = VectorBlocks(Out, Width, Radius, Stream);
#if defined(BLUR_ROWS_SIMD)
    if (B.Count > 0) {
        if (!Ahead) Ahead = Out;
        const FilterKernels::TReciprocal Rec =
            FilterKernels::Reciprocals.Of[(2 * Radius + 1) * Rows];
#if defined(EFFECTS_X86_VARIANTS)
        if constexpr (Wide)
            InnerAvx2(C, Out, B.From, B.Count, Radius, Rec.M, Rec.Shift, Stream, Ahead);
        else
#endif
            InnerSse2(C, Out, B.From, B.Count, Radius, Rec.M, Rec.Shift, Stream, Ahead);
    }
#endif
    Span(C, Out, 0, B.From, Width, Radius, Rows);
    Span(C, Out, B.To, Width, Width, Radius, Rows);
}

} // namespace BlurRows

template <class TRow>
bool TRowLoops::WindowRowsOf(TEffects& E, TBitmap* Source, TBitmap* Target, const TLines& Lines,
                             TRadius Radius, const TSelection& ASelection, TRow&& Row) {
    if (Target->Empty()) return false;
    TBitmap* Mask = PrepareScan(E, Target, nullptr);
    const uint32_t Selection = FilterRows::SelectionWord(ASelection);
    const uint32_t Positive = RowScan::Word(E.FPositivePixel);
    const int32_t Width = Target->Width(), Height = Target->Height();
    const size_t RowValues = 4 * static_cast<size_t>(Source->Width());
    const bool Stream = StreamingRows::Worthwhile(RowValues * Lines.size());
    const bool InPlace = Source == Target;
    const ThreadPool::TBands Bands = ThreadPool::Split(E.FThreads, Height, 1, Width);
    const int32_t Rows = static_cast<int32_t>(Lines.size());
    // Blurred into itself, a band's window reaches rows that the bands beside it write:
    // those rows are copied first, for every band edge, and read from the copies.
    std::vector<uint8_t> Edges;
    const auto EdgeFrom = [&](int32_t K) { return std::max(Bands.From(K) - Radius - 1, 0); };
    const auto EdgeTo = [&](int32_t K) { return std::min(Bands.From(K) + Radius, Rows); };
    std::vector<size_t> EdgeAt(static_cast<size_t>(std::max(Bands.Count, 1)), 0);
    if (InPlace && Bands.Count > 1) {
        size_t Size = 0;
        for (int32_t K = 1; K < Bands.Count; ++K) {
            EdgeAt[static_cast<size_t>(K)] = Size;
            Size += static_cast<size_t>(EdgeTo(K) - EdgeFrom(K)) * RowValues;
        }
        Edges.resize(Size);
        for (int32_t K = 1; K < Bands.Count; ++K)
            for (int32_t Y = EdgeFrom(K); Y < EdgeTo(K); ++Y)
                std::memcpy(Edges.data() + EdgeAt[static_cast<size_t>(K)] +
                                static_cast<size_t>(Y - EdgeFrom(K)) * RowValues,
                            Lines[static_cast<size_t>(Y)], RowValues);
    }
    ThreadPool::Run(Bands, [&](int32_t From, int32_t To) {
        TLines Own;
        if (InPlace && Bands.Count > 1) {
            // The rows outside the band from the copies of its two edges.
            const int32_t K = From / Bands.Height;
            Own = Lines;
            const auto Copied = [&](int32_t Edge) {
                if (Edge <= 0 || Edge >= Bands.Count) return;
                for (int32_t Y = EdgeFrom(Edge); Y < EdgeTo(Edge); ++Y)
                    if (Y < From || Y >= To)
                        Own[static_cast<size_t>(Y)] =
                            Edges.data() + EdgeAt[static_cast<size_t>(Edge)] +
                            static_cast<size_t>(Y - EdgeFrom(Edge)) * RowValues;
            };
            Copied(K);
            Copied(K + 1);
        }
        BlurRows::TColumnSums Sums(Own.empty() ? Lines : Own, Source->Width(), Radius, InPlace,
                                   From);
        std::vector<uint8_t> Results(RowValues);
        struct TFinish {
            ~TFinish() { StreamingRows::Finish(); }
        } Finish;
        for (int32_t Y = From; Y < To; ++Y)
            Row(RowKernels::TWindowRow{
                .Sums = Sums,
                .Line = Target->ScanLine(Y),
                .MaskLine = Mask ? static_cast<const uint8_t*>(Mask->ScanLine(Y)) : nullptr,
                .Source = Lines[static_cast<size_t>(Y)],
                .Width = Width,
                .Y = Y,
                .Selection = Selection,
                .Positive = Positive,
                .Stream = Stream,
                .Results = Results.data()});
    });
    return true;
}

} // namespace effects
