// The builds of the streaming de/interleave for the table of row functions.
#include "internal/StreamingRows.h"

#include "internal/RowKernels.h"

namespace effects {

namespace StreamingRows {

bool SeparateRow4(const RowKernels::TSeparateRowContext& C) {
    return SeparateFour<false>(C.Row, C.B, C.G, C.R, C.A, C.Width);
}
void AssembleRow4(const RowKernels::TAssembleRowContext& C) {
    AssembleFour<false>(C.Row, C.B, C.G, C.R, C.A, C.Width);
}

#if defined(EFFECTS_X86_VARIANTS)
EFFECTS_AVX2_ROW bool SeparateRow4Avx2(const RowKernels::TSeparateRowContext& C) {
    return SeparateFour<true>(C.Row, C.B, C.G, C.R, C.A, C.Width);
}
EFFECTS_AVX2_ROW void AssembleRow4Avx2(const RowKernels::TAssembleRowContext& C) {
    AssembleFour<true>(C.Row, C.B, C.G, C.R, C.A, C.Width);
}
#endif

} // namespace StreamingRows

} // namespace effects
