// Running window sums, row by row.
#include "WindowSums.h"

#include <algorithm>
#include <cstring>

#include "FilterKernels.h"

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
    while (FTop < Top && FTop <= FBottom) DropRow(Slot(FTop++));
    if (FTop > FBottom) {
        FTop = Top;
        FBottom = Top - 1;
    }
    const size_t RowBytes = static_cast<size_t>(FWidth) * 4;
    while (FBottom < Bottom) {
        ++FBottom;
        uint8_t* Copy = Slot(FBottom);
        std::memcpy(Copy, Lines[static_cast<size_t>(FBottom)], RowBytes);
        AddRow(Copy);
    }
    FRow = Y;
    FOriginal = Slot(Y);

    // Horizontal running sums of the column sums.
    const int32_t* C = FColumns.data();
    int32_t* S = FSums.data();
    const int32_t R = FRadius, W = FWidth;
    int32_t Run[4] = {0, 0, 0, 0};
    for (int32_t x = 0; x <= std::min(R, W - 1); ++x)
        for (int c = 0; c < 4; ++c) Run[c] += C[4 * x + c];
    for (int32_t x = 0; x < W; ++x) {
        for (int c = 0; c < 4; ++c) S[4 * x + c] = Run[c];
        const int32_t In = x + 1 + R, Out = x - R;
        if (In < W)
            for (int c = 0; c < 4; ++c) Run[c] += C[4 * In + c];
        if (Out >= 0)
            for (int c = 0; c < 4; ++c) Run[c] -= C[4 * Out + c];
    }
}
