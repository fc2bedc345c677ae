// The builds of the streaming de/interleave for the table of row functions.
#include "internal/StreamingRows.h"

#include "internal/RowKernels.h"

namespace effects {

namespace StreamingRows {

// The answer is SeparateFour's own, handed on unchanged, so a caller of either build must heed it
// alike; the assembling counterpart returns nothing.
bool SeparateRow4(const uint8_t* Row, uint8_t* B, uint8_t* G, uint8_t* R, uint8_t* A,
                  size_t Width) {
    return SeparateFour<false>(Row, B, G, R, A, Width);
}
void AssembleRow4(uint8_t* Row, const uint8_t* B, const uint8_t* G, const uint8_t* R,
                  const uint8_t* A, size_t Width) {
    AssembleFour<false>(Row, B, G, R, A, Width);
}

#if defined(EFFECTS_X86_VARIANTS)
// The template argument is the difference between this pair and the plain one: true here, false
// above. Arguments keep the same order in both, so a row table can hold either build.
EFFECTS_AVX2_ROW bool SeparateRow4Avx2(const uint8_t* Row, uint8_t* B, uint8_t* G, uint8_t* R,
                                       uint8_t* A, size_t Width) {
    return SeparateFour<true>(Row, B, G, R, A, Width);
}
EFFECTS_AVX2_ROW void AssembleRow4Avx2(uint8_t* Row, const uint8_t* B, const uint8_t* G,
                                       const uint8_t* R, const uint8_t* A, size_t Width) {
    AssembleFour<true>(Row, B, G, R, A, Width);
}
#endif

} // namespace StreamingRows

} // namespace effects
