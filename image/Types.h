// Plain records of the platform: rectangles, points, sizes.
#pragma once

#include <cstdint>

namespace effects {

struct TPoint {
    int32_t X = 0;
    int32_t Y = 0;
    friend bool operator==(const TPoint&, const TPoint&) = default;
};

// Right and Bottom are exclusive.
struct TRect {
    int32_t Left = 0;
    int32_t Top = 0;
    int32_t Right = 0;
    int32_t Bottom = 0;
    // The subtraction is done in 32 bits, so the edges must lie less than 2^31 apart. Left 3 and
    // Right 10 give 7, columns 3 to 9; reversed edges give a negative width.
    int32_t Width() const { return Right - Left; }
    int32_t Height() const { return Bottom - Top; }
    friend bool operator==(const TRect&, const TRect&) = default;
};

struct tagSIZE {
    int32_t cx = 0;
    int32_t cy = 0;
    friend bool operator==(const tagSIZE&, const tagSIZE&) = default;
};
using TSize = tagSIZE;

inline TPoint Point(int32_t X, int32_t Y) {
    return TPoint{X, Y};
}
// Takes edges, not a size: Rect(2, 3, 10, 8) is 8 wide and 5 high.
inline TRect Rect(int32_t Left, int32_t Top, int32_t Right, int32_t Bottom) {
    return TRect{Left, Top, Right, Bottom};
}

} // namespace effects
