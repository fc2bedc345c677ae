// What the processor running the library can do, found out in one place, and the marks
// that build a function for a given instruction set. Private to the library.
#pragma once

// Builds for instruction sets beyond the baseline are made where the compiler takes target
// attributes (GCC and clang) on x86-64; elsewhere only the baseline exists.
#if defined(__x86_64__) && defined(__SSE2__) && defined(__GNUC__)
#define EFFECTS_X86_VARIANTS 1
// A function of its own built for AVX2.
#define EFFECTS_AVX2 __attribute__((target("avx2")))
// A row function built for AVX2 with everything it calls inlined, so that the loops it
// inlines are compiled (and vectorised) for AVX2 too.
#define EFFECTS_AVX2_ROW __attribute__((target("avx2"), flatten))
// AVX-512 with byte permutes across two registers (VBMI), on 256-bit vectors.
#define EFFECTS_AVX512VBMI __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi")))
#endif

// For the parts of a row function that must be compiled into each of its builds: GCC
// inlines a function of no target of its own into one built for AVX2 only when told to.
#if defined(__GNUC__)
#define EFFECTS_ROW_PART __attribute__((always_inline)) inline
#else
#define EFFECTS_ROW_PART inline
#endif

namespace effects {

namespace Processor {

// The instruction sets the row functions have builds for, beyond the baseline.
struct TFeatures {
    bool Avx2 = false;
    bool Avx512Vbmi = false; // with AVX-512 F, BW and VL
};

// The features of the processor running the program; the baseline alone where the library
// has no other builds.
TFeatures Detect();

} // namespace Processor

} // namespace effects
