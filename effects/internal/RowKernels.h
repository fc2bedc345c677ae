// The one table of the row functions that have builds for several instruction sets, filled
// once when the library loads with the builds that fit the processor. Private to the
// library; docs/DESIGN.md says how to add a build.
#pragma once

#include <cstddef>
#include <cstdint>

#include "../ColourData.h"
#include "Processor.h"

namespace effects {

struct TBlurData;
struct TSharpenData;
namespace BlurRows {
class TColumnSums;
}
namespace WideRows {
struct TLevelGroups;
}

namespace RowKernels {

// The entries whose neighbouring parameters would share a type take one context instead,
// filled by name at the call, so that two rows or two words cannot change places unnoticed.
// A row function reads the fields into locals first: its stores go through byte pointers,
// which may alias the context, and would otherwise have the fields loaded again.

// One target row of Blur or Sharpen as the row loop hands it over (BlurRows.h).
struct TWindowRow {
    BlurRows::TColumnSums& Sums; // moved on to row Y by the row function
    uint8_t* Line;               // the target row
    const uint8_t* MaskLine;     // null without a mask
    const uint8_t* Source;       // the source row, Sharpen's centres; may be Line
    int32_t Width;
    int32_t Y;
    uint32_t Selection; // FilterRows::SelectionWord of the selected channels
    uint32_t Positive;  // the mask's selecting pixel, RowScan::Word
    bool Stream;        // whole target rows may be written past the caches
    uint8_t* Results;   // a row of room for the results merged into a partial row
};

// One target row of Blur from the column sums of row Y (Blur.cpp).
struct TBlurRowContext {
    TWindowRow Row;
    const TBlurData& Data;
};
using TBlurRow = void(const TBlurRowContext& C);
// One target row of Sharpen (Sharpen.cpp).
struct TSharpenRowContext {
    TWindowRow Row;
    const TSharpenData& Data;
    const uint8_t* Table; // SharpenRows::TableSize bytes from SharpenRows::MakeTable
};
using TSharpenRow = void(const TSharpenRowContext& C);

// A colour row of Width pixels and a gray row for each of its channels, the colour row read
// (Separate) or written (Assemble).
struct TSeparateRowContext {
    const uint8_t* Row;
    uint8_t* B;
    uint8_t* G;
    uint8_t* R;
    uint8_t* A;
    size_t Width;
};
struct TAssembleRowContext {
    uint8_t* Row;
    const uint8_t* B;
    const uint8_t* G;
    const uint8_t* R;
    const uint8_t* A;
    size_t Width;
};
// Four gray rows from a colour row streamed past the caches; false, writing nothing, when
// the gray rows do not share their place within 16 bytes (StreamingRows.cpp).
using TSeparateRow4 = bool(const TSeparateRowContext& C);
// A colour row from four gray rows, streamed past the caches (StreamingRows.cpp).
using TAssembleRow4 = void(const TAssembleRowContext& C);

// Bytes (a multiple of 4) of a row, each pixel's byte c XORed with Pattern[c]: Invert
// (WideRows.cpp, as the rest below).
using TXorRow = void(uint8_t* Row, size_t Bytes, const uint8_t* Pattern);
// Pixels of a row, the channels of each group through their table: Contrast, Posterize.
using TLevelsRow = void(uint8_t* Row, size_t Pixels, const TLevels& Levels,
                        const WideRows::TLevelGroups& Groups);
// Four gray rows from a colour row and back, with plain stores: the pictures that the
// caches hold.
using TSeparateRow4Cached = void(const TSeparateRowContext& C);
// Sums[c] += byte c of each of N pixels: the cell sums of Pixelate and RoughBlur.
using TAddSums = void(const uint8_t* P, size_t N, uint32_t* Sums);

// Eight neighbouring columns (from byte offset H) of a band of 16 rows, each column's 16
// pixels to Dests[k] in row order, or in reverse order: the quarter turns (WideRows.cpp).
using TTurnColumns8 = void(const uint8_t* const* Rows, size_t H, uint8_t* const* Dests,
                           bool Reversed);

// Width pixels from Source to First in reverse order: Mirror, RotateAndMirror in the caches
// (WideRows.cpp).
using TReverseRow = void(uint8_t* First, const uint8_t* Source, size_t Width);

struct TTable {
    TBlurRow* BlurRow;
    TSharpenRow* SharpenRow;
    TSeparateRow4* SeparateRow4;
    TAssembleRow4* AssembleRow4;
    TXorRow* XorRow;
    TLevelsRow* LevelsRow;
    TSeparateRow4Cached* SeparateRow4Cached;
    TAssembleRow4* AssembleRow4Cached;
    TAddSums* AddSums;
    TTurnColumns8* TurnColumns8;
    TReverseRow* ReverseRow;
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

namespace WideRows {
RowKernels::TXorRow XorRow;
RowKernels::TLevelsRow LevelsRow;
RowKernels::TSeparateRow4Cached SeparateRow4;
RowKernels::TAssembleRow4 AssembleRow4;
RowKernels::TAddSums AddSums;
RowKernels::TTurnColumns8 TurnColumns8;
RowKernels::TReverseRow ReverseRow;
#if defined(EFFECTS_X86_VARIANTS)
RowKernels::TXorRow XorRowAvx2, XorRowAvx512;
RowKernels::TLevelsRow LevelsRowAvx2, LevelsRowVbmi;
RowKernels::TSeparateRow4Cached SeparateRow4Avx2, SeparateRow4Vbmi;
RowKernels::TAssembleRow4 AssembleRow4Avx2, AssembleRow4Vbmi;
RowKernels::TAddSums AddSumsAvx2;
RowKernels::TTurnColumns8 TurnColumns8Avx2;
RowKernels::TReverseRow ReverseRowAvx2;
#endif
#if defined(__wasm_simd128__)
RowKernels::TTurnColumns8 TurnColumns8Simd128; // WasmRows.cpp
RowKernels::TLevelsRow LevelsRowBytes;
#endif
} // namespace WideRows

} // namespace effects
