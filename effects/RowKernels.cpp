// The table of row functions, and its filling when the library loads.
#include "internal/RowKernels.h"

#include "internal/Processor.h"

namespace effects {

namespace RowKernels {

TTable For([[maybe_unused]] const Processor::TFeatures& F) {
    TTable T{&BlurRows::Row, &SharpenRows::Row, &StreamingRows::SeparateRow4,
             &StreamingRows::AssembleRow4};
#if defined(EFFECTS_X86_VARIANTS)
    if (F.Avx2) {
        T.BlurRow = &BlurRows::RowAvx2;
        T.SharpenRow = &SharpenRows::RowAvx2;
        T.SeparateRow4 = &StreamingRows::SeparateRow4Avx2;
        T.AssembleRow4 = &StreamingRows::AssembleRow4Avx2;
    }
    if (F.Avx512Vbmi) T.SharpenRow = &SharpenRows::RowVbmi;
#endif
    return T;
}

constinit TTable Active{&BlurRows::Row, &SharpenRows::Row, &StreamingRows::SeparateRow4,
                        &StreamingRows::AssembleRow4};

namespace {
// Runs when the library loads: this file is linked in wherever a row function is called.
const bool Filled = (Active = For(Processor::Detect()), true);
} // namespace

} // namespace RowKernels

} // namespace effects
