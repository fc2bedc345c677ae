// libpng's default choice of filter (pngwutil.c, png_write_find_filter): None, Sub, Up,
// Average and Paeth each filter the row, bytes of 128 and above count as negative, and the
// smallest sum of magnitudes wins, the earlier filter on a tie. Its early stop once a sum
// exceeds the best so far only saves time: the choice is the same.
#include "io/internal/PngFilter.h"

#include <png.h>

#include <cstring>

namespace effects::io {

namespace {

inline size_t Magnitude(uint8_t v) {
    return v < 128 ? v : 256u - v;
}

inline uint8_t Paeth(int a, int b, int c) {
    const int p = b - c, q = a - c;
    const int pa = p < 0 ? -p : p, pb = q < 0 ? -q : q, pc = p + q < 0 ? -(p + q) : p + q;
    return static_cast<uint8_t>(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

// The filtered byte i of each filter; i < Bpp has no left neighbour (0).
size_t SumNone(const uint8_t* R, size_t N) {
    size_t S = 0;
    for (size_t i = 0; i < N; ++i) S += Magnitude(R[i]);
    return S;
}

size_t SumSub(const uint8_t* R, size_t N, size_t Bpp) {
    size_t S = 0;
    for (size_t i = 0; i < Bpp && i < N; ++i) S += Magnitude(R[i]);
    for (size_t i = Bpp; i < N; ++i) S += Magnitude(static_cast<uint8_t>(R[i] - R[i - Bpp]));
    return S;
}

size_t SumUp(const uint8_t* R, const uint8_t* P, size_t N) {
    size_t S = 0;
    for (size_t i = 0; i < N; ++i) S += Magnitude(static_cast<uint8_t>(R[i] - P[i]));
    return S;
}

size_t SumAvg(const uint8_t* R, const uint8_t* P, size_t N, size_t Bpp) {
    size_t S = 0;
    for (size_t i = 0; i < Bpp && i < N; ++i)
        S += Magnitude(static_cast<uint8_t>(R[i] - (P[i] >> 1)));
    for (size_t i = Bpp; i < N; ++i)
        S += Magnitude(static_cast<uint8_t>(R[i] - ((R[i - Bpp] + P[i]) >> 1)));
    return S;
}

size_t SumPaeth(const uint8_t* R, const uint8_t* P, size_t N, size_t Bpp) {
    size_t S = 0;
    for (size_t i = 0; i < Bpp && i < N; ++i) S += Magnitude(static_cast<uint8_t>(R[i] - P[i]));
    for (size_t i = Bpp; i < N; ++i)
        S += Magnitude(static_cast<uint8_t>(R[i] - Paeth(R[i - Bpp], P[i], P[i - Bpp])));
    return S;
}

} // namespace

void TPngRows::Pack(int32_t y, uint8_t* Out) const {
    const uint8_t* In = Bitmap.ScanLine(y);
    const int32_t W = Bitmap.Width();
    if (Channels == 1) {
        std::memcpy(Out, In, size_t(W));
    } else if (Channels == 3) {
        for (int32_t x = 0; x < W; ++x, In += 4, Out += 3)
            Out[0] = In[2], Out[1] = In[1], Out[2] = In[0];
    } else {
        for (int32_t x = 0; x < W; ++x, In += 4, Out += 4)
            Out[0] = In[2], Out[1] = In[1], Out[2] = In[0], Out[3] = In[3];
    }
}

unsigned PngFilters(int32_t Width, int32_t Height) {
    unsigned F = PNG_ALL_FILTERS;
    if (Height == 1) F &= ~unsigned(PNG_FILTER_UP | PNG_FILTER_AVG | PNG_FILTER_PAETH);
    if (Width == 1) F &= ~unsigned(PNG_FILTER_SUB | PNG_FILTER_AVG | PNG_FILTER_PAETH);
    return F;
}

void FilterRow(const uint8_t* R, const uint8_t* P, size_t N, size_t Bpp, unsigned Filters,
               uint8_t* Out) {
    int Best = PNG_FILTER_VALUE_NONE;
    if (Filters != PNG_FILTER_NONE) {
        size_t Min = SumNone(R, N);
        const auto Try = [&](int Value, size_t Sum) {
            if (Sum < Min) Min = Sum, Best = Value;
        };
        if (Filters & PNG_FILTER_SUB) Try(PNG_FILTER_VALUE_SUB, SumSub(R, N, Bpp));
        if (Filters & PNG_FILTER_UP) Try(PNG_FILTER_VALUE_UP, SumUp(R, P, N));
        if (Filters & PNG_FILTER_AVG) Try(PNG_FILTER_VALUE_AVG, SumAvg(R, P, N, Bpp));
        if (Filters & PNG_FILTER_PAETH) Try(PNG_FILTER_VALUE_PAETH, SumPaeth(R, P, N, Bpp));
    }
    *Out++ = static_cast<uint8_t>(Best);
    switch (Best) {
    case PNG_FILTER_VALUE_NONE:
        std::memcpy(Out, R, N);
        break;
    case PNG_FILTER_VALUE_SUB:
        for (size_t i = 0; i < Bpp && i < N; ++i) Out[i] = R[i];
        for (size_t i = Bpp; i < N; ++i) Out[i] = static_cast<uint8_t>(R[i] - R[i - Bpp]);
        break;
    case PNG_FILTER_VALUE_UP:
        for (size_t i = 0; i < N; ++i) Out[i] = static_cast<uint8_t>(R[i] - P[i]);
        break;
    case PNG_FILTER_VALUE_AVG:
        for (size_t i = 0; i < Bpp && i < N; ++i) Out[i] = static_cast<uint8_t>(R[i] - (P[i] >> 1));
        for (size_t i = Bpp; i < N; ++i)
            Out[i] = static_cast<uint8_t>(R[i] - ((R[i - Bpp] + P[i]) >> 1));
        break;
    default:
        for (size_t i = 0; i < Bpp && i < N; ++i) Out[i] = static_cast<uint8_t>(R[i] - P[i]);
        for (size_t i = Bpp; i < N; ++i)
            Out[i] = static_cast<uint8_t>(R[i] - Paeth(R[i - Bpp], P[i], P[i - Bpp]));
        break;
    }
}

} // namespace effects::io
