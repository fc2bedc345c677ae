// libpng's default choice of filter (pngwutil.c, png_write_find_filter): None, Sub, Up,
// Average and Paeth each filter the row, bytes of 128 and above count as negative, and the
// smallest sum of magnitudes wins, the earlier filter on a tie. Its early stop once a sum
// exceeds the best so far only saves time: the choice is the same.
#include "io/internal/PngFilter.h"

#include <png.h>

#include <algorithm>
#include <cstring>

namespace effects::io {

namespace {

// Sum of the bytes taken as signed, as magnitudes (128 and above count as 256 - v).
size_t Magnitudes(const uint8_t* __restrict B, size_t N) {
    size_t S = 0;
    // In runs short enough for 32-bit sums, which vectorise better.
    for (size_t Done = 0; Done < N;) {
        const size_t End = std::min(N, Done + (size_t(1) << 24));
        uint32_t Run = 0;
        for (size_t i = Done; i < End; ++i) {
            const int v = static_cast<int8_t>(B[i]);
            Run += static_cast<uint32_t>(v < 0 ? -v : v);
        }
        S += Run;
        Done = End;
    }
    return S;
}

// The row under Sub, Up, Average and Paeth, each into its own buffer of N bytes.
void Filter4(const uint8_t* __restrict R, const uint8_t* __restrict P, size_t N, size_t Bpp,
             uint8_t* __restrict Sub, uint8_t* __restrict Up, uint8_t* __restrict Avg,
             uint8_t* __restrict Pae) {
    const size_t Head = std::min(Bpp, N);
    for (size_t i = 0; i < Head; ++i) { // no left neighbour: a = c = 0
        Sub[i] = R[i];
        Up[i] = static_cast<uint8_t>(R[i] - P[i]);
        Avg[i] = static_cast<uint8_t>(R[i] - (P[i] >> 1));
        Pae[i] = static_cast<uint8_t>(R[i] - P[i]);
    }
    for (size_t i = Head; i < N; ++i) {
        const int x = R[i], a = R[i - Bpp], b = P[i], c = P[i - Bpp];
        Sub[i] = static_cast<uint8_t>(x - a);
        Up[i] = static_cast<uint8_t>(x - b);
        Avg[i] = static_cast<uint8_t>(x - ((a + b) >> 1));
        const int p = b - c, q = a - c, r = p + q;
        const int pa = p < 0 ? -p : p, pb = q < 0 ? -q : q, pc = r < 0 ? -r : r;
        const bool NearA = (pa <= pb) & (pa <= pc); // no branch: the loop vectorises
        const int Pred = NearA ? a : pb <= pc ? b : c;
        Pae[i] = static_cast<uint8_t>(x - Pred);
    }
}

} // namespace

void TPngRows::Pack(int32_t y, uint8_t* Out) const {
    const uint8_t* In = Row(y);
    const int32_t W = Width;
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
               uint8_t* Out, uint8_t* Scratch) {
    Out[0] = PNG_FILTER_VALUE_NONE;
    if (Filters == PNG_FILTER_NONE) {
        std::memcpy(Out + 1, R, N);
        return;
    }
    uint8_t *Sub = Scratch, *Up = Sub + N, *Avg = Up + N, *Pae = Avg + N;
    Filter4(R, P, N, Bpp, Sub, Up, Avg, Pae);
    const uint8_t* Candidate[5] = {R, Sub, Up, Avg, Pae};
    static const unsigned Bits[5] = {PNG_FILTER_NONE, PNG_FILTER_SUB, PNG_FILTER_UP, PNG_FILTER_AVG,
                                     PNG_FILTER_PAETH};
    int Best = 0;
    size_t Min = Magnitudes(R, N);
    for (int f = 1; f < 5; ++f) {
        if (!(Filters & Bits[f])) continue;
        const size_t Sum = Magnitudes(Candidate[f], N);
        if (Sum < Min) Min = Sum, Best = f;
    }
    Out[0] = static_cast<uint8_t>(Best); // PNG_FILTER_VALUE_NONE .. _PAETH are 0 .. 4
    std::memcpy(Out + 1, Candidate[Best], N);
}

} // namespace effects::io
