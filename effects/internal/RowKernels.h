// The one table of the row functions that have builds for several instruction sets, filled
// once when the library loads with the builds that fit the processor. Private to the
// library; docs/DESIGN.md says how to add a build.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Processor.h"

namespace effects {

struct TBlurData;
struct TSharpenData;
namespace BlurRows {
class TColumnSums;
}

namespace RowKernels {

// One target row of Blur from the column sums of row Y (Blur.cpp).
using TBlurRow = void(BlurRows::TColumnSums& Sums, uint8_t* Line, const uint8_t* MaskLine,
                      const uint8_t* Source, int32_t Width, int32_t Y, const TBlurData& D,
                      uint32_t Selection, uint32_t Positive, bool Stream, uint8_t* Results);
// One target row of Sharpen, Centre the source row (Sharpen.cpp).
using TSharpenRow = void(BlurRows::TColumnSums& Sums, uint8_t* Line, const uint8_t* MaskLine,
                         const uint8_t* Centre, int32_t Width, int32_t Y, const TSharpenData& D,
                         const uint8_t* Table, uint32_t Selection, uint32_t Positive, bool Stream,
                         uint8_t* Results);
// Four gray rows from a colour row streamed past the caches; false, writing nothing, when
// the gray rows do not share their place within 16 bytes (StreamingRows.cpp).
using TSeparateRow4 = bool(const uint8_t* Row, uint8_t* B, uint8_t* G, uint8_t* R, uint8_t* A,
                           size_t Width);
// A colour row from four gray rows, streamed past the caches (StreamingRows.cpp).
using TAssembleRow4 = void(uint8_t* Row, const uint8_t* B, const uint8_t* G, const uint8_t* R,
                           const uint8_t* A, size_t Width);

struct TTable {
    TBlurRow* BlurRow;
    TSharpenRow* SharpenRow;
    TSeparateRow4* SeparateRow4;
    TAssembleRow4* AssembleRow4;
};

// The table for a processor with the features F: for each entry the build for the widest
// instruction set F has. Tests take the tables of lesser features to check every build.
TTable For(const Processor::TFeatures& F);

// The table in use: the baseline builds from the start (so that a static initialiser
// elsewhere that runs first still finds working functions), For(Processor::Detect()) once
// the library's own initialisers have run. Written only then.
extern TTable Active;

} // namespace RowKernels

// The builds, each beside its row loop.
namespace BlurRows {
RowKernels::TBlurRow Row;
#if defined(EFFECTS_X86_VARIANTS)
RowKernels::TBlurRow RowAvx2;
#endif
} // namespace BlurRows

namespace SharpenRows {
RowKernels::TSharpenRow Row;
#if defined(EFFECTS_X86_VARIANTS)
RowKernels::TSharpenRow RowAvx2;
RowKernels::TSharpenRow RowVbmi;
#endif
} // namespace SharpenRows

namespace StreamingRows {
RowKernels::TSeparateRow4 SeparateRow4;
RowKernels::TAssembleRow4 AssembleRow4;
#if defined(EFFECTS_X86_VARIANTS)
RowKernels::TSeparateRow4 SeparateRow4Avx2;
RowKernels::TAssembleRow4 AssembleRow4Avx2;
#endif
} // namespace StreamingRows

} // namespace effects
