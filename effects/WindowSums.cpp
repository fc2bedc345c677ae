// Running window sums, row by row.
#include "WindowSums.h"

#include <algorithm>
#include <cstring>

#include "internal/FilterKernels.h"

namespace effects {

void TWindowSums::Prepare(int32_t Width, int32_t Height, int32_t Radius) {
    FWidth = Width;
    FHeight = Height;
    FRadius = Radius;
    FSlots = std::min(2 * Radius + 1, Height);
    FRow = -1;
    FTop = 0;
    FBottom = -1;
    FOriginal = nullptr;
    const size_t RowValues = static_cast<size_t>(Width) * 4;
    FColumns.assign(RowValues, 0);
    FSums.assign(RowValues, 0);
    FPrefix.assign(RowValues + 4, 0);
    FRows.assign(RowValues * static_cast<size_t>(FSlots), 0);
}

uint8_t* TWindowSums::Slot(int32_t Y) const {
    return FRows.data() + static_cast<size_t>(Y % FSlots) * static_cast<size_t>(FWidth) * 4;
}

void TWindowSums::AddRow(const uint8_t* Row) {
    const size_t N = static_cast<size_t>(FWidth) * 4;
    int32_t* C = FColumns.data();
    for (size_t i = 0; i < N; ++i) C[i] += Row[i];
}

void TWindowSums::DropRow(const uint8_t* Row) {
    const size_t N = static_cast<size_t>(FWidth) * 4;
    int32_t* C = FColumns.data();
    for (size_t i = 0; i < N; ++i) C[i] -= Row[i];
}

void TWindowSums::MoveTo(const TLines& Lines, int32_t Y) {
    const int32_t Top = FilterKernels::WindowLow(Y, FRadius);
    const int32_t Bottom = FilterKernels::WindowHigh(Y, FRadius, FHeight - 1);
    if (Y < FRow) {
        // Out of order: the copies no longer describe the window; start over.
        std::fill(FColumns.begin(), FColumns.end(), 0);
        FTop = 0;
        FBottom = -1;
    }
    const size_t RowBytes = static_cast<size_t>(FWidth) * 4;
    if (FTop == Top - 1 && FBottom == Bottom - 1 && FBottom - FTop + 1 == FSlots) {
        // The usual step down: the row that leaves and the one that enters share a slot,
        // so one pass drops, adds and copies.
        uint8_t* Copy = Slot(FTop);
        const uint8_t* In = Lines[static_cast<size_t>(Bottom)];
        int32_t* C = FColumns.data();
        for (size_t i = 0; i < RowBytes; ++i) {
            C[i] += int32_t(In[i]) - int32_t(Copy[i]);
            Copy[i] = In[i];
        }
        FTop = Top;
        FBottom = Bottom;
    }
    while (FTop < Top && FTop <= FBottom) DropRow(Slot(FTop++));
    if (FTop > FBottom) {
        FTop = Top;
        FBottom = Top - 1;
    }
    while (FBottom < Bottom) {
        ++FBottom;
        uint8_t* Copy = Slot(FBottom);
        std::memcpy(Copy, Lines[static_cast<size_t>(FBottom)], RowBytes);
        AddRow(Copy);
    }
    FRow = Y;
    FOriginal = Slot(Y);

    // Window sums along the row from prefix sums of the column sums. The prefix sums may
    // pass 2^32 on very wide rows; their differences, the window sums, are exact modulo
    // 2^32 and far below it.
    const int32_t* C = FColumns.data();
    uint32_t* P = FPrefix.data();
    const size_t N = static_cast<size_t>(FWidth) * 4;
    // Four running totals kept in registers rather than read back from P.
    uint32_t Run[4] = {0, 0, 0, 0};
    for (size_t i = 0; i < 4; ++i) P[i] = 0;
    for (size_t i = 0; i < N; i += 4)
        for (size_t c = 0; c < 4; ++c) P[i + 4 + c] = Run[c] += static_cast<uint32_t>(C[i + c]);
    int32_t* S = FSums.data();
    const int32_t R = FRadius, W = FWidth;
    const auto Window = [&](int32_t Lo, int32_t Hi, int32_t X) {
        for (int c = 0; c < 4; ++c)
            S[4 * X + c] = static_cast<int32_t>(P[4 * (Hi + 1) + c] - P[4 * Lo + c]);
    };
    const int32_t InnerFrom = std::min(R, W), InnerTo = W - R; // x + R < W and x >= R
    for (int32_t x = 0; x < InnerFrom; ++x) Window(0, FilterKernels::WindowHigh(x, R, W - 1), x);
    if (InnerFrom < InnerTo) {
        // The inner part in one loop the compiler can widen.
        const size_t From = static_cast<size_t>(InnerFrom) * 4,
                     To = static_cast<size_t>(InnerTo) * 4;
        const size_t Ahead = static_cast<size_t>(R + 1) * 4, Behind = static_cast<size_t>(R) * 4;
        for (size_t i = From; i < To; ++i)
            S[i] = static_cast<int32_t>(P[i + Ahead] - P[i - Behind]);
    }
    for (int32_t x = std::max(InnerFrom, InnerTo); x < W; ++x)
        Window(FilterKernels::WindowLow(x, R), W - 1, x);
}

} // namespace effects
