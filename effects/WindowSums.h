// Window sums for the mean-based filters, prepared one row at a time; held by their
// parameter records.
#pragma once

#include <cstdint>
#include <vector>

#include "EffectsTypes.h"

namespace effects {

// The per-channel sums over the clipped square window of half-size Radius around every
// pixel of one row. Running column sums make the cost per pixel independent of the radius:
// moving down one row adds one source row and drops one.
//
// Each source row is copied as it enters the column sums and dropped from the copy, not
// from the bitmap, when it leaves. So the sums stay those of the original pixels while a
// filter writes its results back into its own source, as long as rows are asked for top to
// bottom (the order of every scan). A row asked for out of order restarts the sums from
// what the bitmap holds then.
class TWindowSums {
public:
    bool Ready() const { return FWidth > 0; }
    // Allocates for a source of Width x Height pixels; nothing is read yet.
    void Prepare(int32_t Width, int32_t Height, int32_t Radius);

    // The sums of row Y: four per pixel, in channel order. Source rows come from Lines.
    const int32_t* Row(const TLines& Lines, int32_t Y) {
        if (Y != FRow) MoveTo(Lines, Y);
        return FSums.data();
    }
    // The original bytes of the current row (the row last asked for).
    const uint8_t* Original() const { return FOriginal; }

private:
    void MoveTo(const TLines& Lines, int32_t Y);
    uint8_t* Slot(int32_t Y) const;
    void AddRow(const uint8_t* Row);
    void DropRow(const uint8_t* Row);

    int32_t FWidth = 0;
    int32_t FHeight = 0;
    int32_t FRadius = 0;
    int32_t FSlots = 0; // rows the window can hold
    int32_t FRow = -1;  // row whose sums are in FSums
    int32_t FTop = 0;   // rows FTop .. FBottom are in FColumns and FRows
    int32_t FBottom = -1;
    const uint8_t* FOriginal = nullptr; // the copy of row FRow
    std::vector<int32_t> FColumns;      // four per column
    std::vector<int32_t> FSums;         // four per pixel
    std::vector<uint32_t> FPrefix;      // prefix sums of FColumns: four zeros, then four per column
    mutable std::vector<uint8_t> FRows; // ring of original rows, row Y in slot Y mod FSlots
};

} // namespace effects
