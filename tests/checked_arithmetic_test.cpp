// The checked size arithmetic at its edges: the ends of the Integers, zero, negative
// values, and products and rows that just fit or just do not. Every clamp of the library
// goes through these, so an edge wrong here is wrong everywhere.
#include <gtest/gtest.h>

#include <cstdint>

#include "image/internal/Checked.h"

using namespace effects;

namespace {

constexpr int64_t Min32 = INT32_MIN, Max32 = INT32_MAX;

} // namespace

TEST(Checked, SaturateStopsAtEitherEndOfTheIntegers) {
    struct TCase {
        int64_t V;
        int32_t Want;
    };
    const TCase Cases[] = {
        {INT64_MIN, INT32_MIN},
        {Min32 - 1, INT32_MIN},
        {Min32, INT32_MIN},
        {Min32 + 1, INT32_MIN + 1},
        {-1, -1},
        {0, 0},
        {1, 1},
        {Max32 - 1, INT32_MAX - 1},
        {Max32, INT32_MAX},
        {Max32 + 1, INT32_MAX},
        {int64_t(1) << 32, INT32_MAX},
        {INT64_MAX, INT32_MAX},
    };
    for (const TCase& C : Cases) EXPECT_EQ(Checked::Saturate(C.V), C.Want) << C.V;
}

TEST(Checked, AddStopsAtEitherEndAndIsExactBetween) {
    struct TCase {
        int32_t A, B, Want;
    };
    const TCase Cases[] = {
        {0, 0, 0},
        {-5, 3, -2},
        {INT32_MAX - 1, 1, INT32_MAX}, // just fits
        {INT32_MAX, 1, INT32_MAX},     // just past
        {INT32_MAX, INT32_MAX, INT32_MAX},
        {INT32_MIN + 1, -1, INT32_MIN},
        {INT32_MIN, -1, INT32_MIN},
        {INT32_MIN, INT32_MIN, INT32_MIN},
        {INT32_MAX, INT32_MIN, -1}, // the ends cancel rather than stop
        {INT32_MAX, -1, INT32_MAX - 1},
        {INT32_MIN, 1, INT32_MIN + 1},
    };
    for (const TCase& C : Cases) {
        EXPECT_EQ(Checked::Add(C.A, C.B), C.Want) << C.A << " + " << C.B;
        EXPECT_EQ(Checked::Add(C.B, C.A), C.Want) << C.B << " + " << C.A;
    }
}

TEST(Checked, ProductFitsComparesTheExactProduct) {
    struct TCase {
        int64_t A, B, Limit;
        bool Want;
    };
    const TCase Cases[] = {
        {0, 0, 0, true},
        {0, INT64_MAX, 0, true},
        {0, 7, -1, false}, // zero is above a negative bound
        {46340, 46340, Max32, true},
        {46341, 46341, Max32, false},
        {Max32, 1, Max32, true},
        {Max32, 2, Max32, false},
        {4, Max32 / 4, Max32, true},
        {4, Max32 / 4 + 1, Max32, false},
        {65536, 65535, UINT32_MAX, true},
        {65536, 65536, UINT32_MAX, false},
        // Products past 64 bits, which a plain multiplication would wrap.
        {3037000499, 3037000499, INT64_MAX, true},
        {3037000500, 3037000500, INT64_MAX, false},
        {INT64_MAX, 2, INT64_MAX, false},
        {INT64_MIN, -1, INT64_MAX, false},
        {-3037000500, -3037000500, INT64_MAX, false},
        {INT64_MIN, 2, INT64_MIN, true},
        {INT64_MAX, -2, INT64_MIN, true},
        // Negative factors give negative products, below any bound that is not lower.
        {-1, 5, 0, true},
        {-1, 5, -5, true},
        {-1, 5, -6, false},
        {Min32, Max32, 0, true},
    };
    for (const TCase& C : Cases) {
        EXPECT_EQ(Checked::ProductFits(C.A, C.B, C.Limit), C.Want)
            << C.A << " x " << C.B << " <= " << C.Limit;
        EXPECT_EQ(Checked::ProductFits(C.B, C.A, C.Limit), C.Want)
            << C.B << " x " << C.A << " <= " << C.Limit;
    }
}

TEST(Checked, RowBytesPadToWholeWordsAndRefuseWhatNoRowHas) {
    struct TCase {
        int64_t Width;
        int32_t Bits;
        int64_t Want;
    };
    const TCase Cases[] = {
        {0, 1, 0},
        {0, 32, 0},
        {1, 1, 4},
        {32, 1, 4},
        {33, 1, 8},
        {8, 4, 4},
        {9, 4, 8},
        {3, 8, 4},
        {5, 8, 8},
        {3, 16, 8},
        {1, 24, 4},
        {4, 24, 12},
        {5, 24, 16},
        {1, 32, 4},
        {Max32, 1, 268435456},
        {Max32, 24, 6442450944},
        {Max32, 32, 4 * Max32},
        // No row: a negative width, one past the Integers, no bits or more than a word.
        {-1, 32, -1},
        {INT64_MIN, 8, -1},
        {Max32 + 1, 1, -1},
        {INT64_MAX, 8, -1},
        {1, 0, -1},
        {1, -8, -1},
        {1, 33, -1},
    };
    for (const TCase& C : Cases)
        EXPECT_EQ(Checked::RowBytes(C.Width, C.Bits), C.Want) << C.Width << " x " << C.Bits;
}
