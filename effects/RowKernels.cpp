// The table of row functions, and its filling when the library loads.
#include "internal/RowKernels.h"

#include "internal/Processor.h"

namespace effects {

namespace RowKernels {

namespace {
// The entries are matched to the table's members by position, so a new or moved member needs the
// same change here. The StreamingRows pair fills SeparateRow4 and AssembleRow4, the WideRows pair
// their Cached counterparts.
constexpr TTable Baseline{&BlurRows::Row,
                          &SharpenRows::Row,
                          &StreamingRows::SeparateRow4,
                          &StreamingRows::AssembleRow4,
                          &WideRows::XorRow,
                          &WideRows::LevelsRow,
                          &WideRows::SeparateRow4,
                          &WideRows::AssembleRow4,
                          &WideRows::AddSums,
                          &WideRows::TurnColumns8,
                          &WideRows::ReverseRow};
} // namespace

TTable For([[maybe_unused]] const Processor::TFeatures& F) {
    TTable T = Baseline;
#if defined(__wasm_simd128__)
    // The WebAssembly module is built for SIMD128 throughout: these builds are its baseline.
    T.TurnColumns8 = &WideRows::TurnColumns8Simd128;
    T.LevelsRow = &WideRows::LevelsRowBytes;
#endif
#if defined(EFFECTS_X86_VARIANTS)
    if (F.Avx2) {
        T.BlurRow = &BlurRows::RowAvx2;
        T.SharpenRow = &SharpenRows::RowAvx2;
        T.SeparateRow4 = &StreamingRows::SeparateRow4Avx2;
        T.AssembleRow4 = &StreamingRows::AssembleRow4Avx2;
        T.XorRow = &WideRows::XorRowAvx2;
        T.LevelsRow = &WideRows::LevelsRowAvx2;
        T.SeparateRow4Cached = &WideRows::SeparateRow4Avx2;
        T.AssembleRow4Cached = &WideRows::AssembleRow4Avx2;
        T.AddSums = &WideRows::AddSumsAvx2;
        T.TurnColumns8 = &WideRows::TurnColumns8Avx2;
        T.ReverseRow = &WideRows::ReverseRowAvx2;
    }
    if (F.Avx512Vbmi) {
        T.SharpenRow = &SharpenRows::RowVbmi;
        T.XorRow = &WideRows::XorRowAvx512;
        T.LevelsRow = &WideRows::LevelsRowVbmi;
        T.SeparateRow4Cached = &WideRows::SeparateRow4Vbmi;
        T.AssembleRow4Cached = &WideRows::AssembleRow4Vbmi;
    }
#endif
    return T;
}

// Constant-initialised, so a row function called from another file's static initialiser, before
// Filled has run, still finds the baseline instead of null pointers.
constinit TTable Active = Baseline;

namespace {
// Runs when the library loads: this file is linked in wherever a row function is called.
const bool Filled = (Active = For(Processor::Detect()), true);
} // namespace

} // namespace RowKernels

} // namespace effects
