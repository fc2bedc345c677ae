// The row loops of the table-driven point operations (Contrast, Posterize) on TEffects itself.
#include "internal/Levels.h"
#include "internal/PointRows.h"
#include "internal/RowKernels.h"
#include "internal/RowLoops.h"
#include "internal/WideRows.h"

namespace effects {

// Puts each byte of the selected channels through its channel's 256-entry table in Levels. The
// mask argument to BandRows is null, and each row callback then tests MaskLine for itself.
bool TRowLoops::LevelRows(TEffects& E, TBitmap* Bitmap, const TSelection& ASelection,
                          const TLevels& Levels) {
    // Worked out once, before any band starts, since it depends only on the tables and the
    // selection and not on a row.
    const WideRows::TLevelGroups Groups =
        WideRows::GroupLevels(Levels, PointRows::SelectionBits(ASelection));
    return PointRows::BySelection(ASelection, [&](auto Selected) {
        constexpr unsigned Bits = Selected;
        return BandRows(
            E, Bitmap, nullptr, [&](uint8_t* Line, const uint8_t* MaskLine, int32_t W, int32_t) {
                // The unmasked kernel takes the selection through Groups; the masked loop takes it
                // through Bits.
                if (!MaskLine)
                    RowKernels::Active.LevelsRow(Line, static_cast<size_t>(W), Levels, Groups);
                else
                    PointRows::LevelsRow<Bits>(Line, MaskLine, W, E.FPositivePixel, Levels);
            });
    });
}

} // namespace effects
