/*
 * Turns a range, an offset and a shape type into the corner points of a polygon. SetShapeType
 * stores the type and calls Update, which adjusts a copy of the range and rebuilds FPoints from
 * it. Setting the range or offset alone leaves the old points in place, so one of the two must run
 * afterwards.
 */
#include "Shape.h"

namespace effects {

namespace {

// Coordinates are 32-bit; sums past that range wrap instead of overflowing.
int32_t Wrap(int64_t V) {
    return static_cast<int32_t>(static_cast<uint32_t>(V));
}

} // namespace

TRange MakeRange(int32_t Left, int32_t Top, int32_t Width, int32_t Height) {
    return TRange{Left, Top, Width, Height};
}

TShapePoints::TShapePoints() : FPoints(3) {
    FOffset = 2;
    // FRange is still zero here, so all three points start at (0, 0); a derived class's Update is
    // not reached during construction.
    SetShapeType(stTriangle0);
}

TShapePoints::~TShapePoints() = default;

void TShapePoints::SetShapeType(TShapeType Value) {
    FShapeType = Value;
    Update(Value);
}

void TShapePoints::Update(TShapeType AShapeType) {
    TRange R = FRange;
    // Each long-enough axis moves back by Offset and shrinks by it once. The comparison is
    // made in 64 bits so that a large Offset cannot overflow it.
    if (int64_t(R.Width) > 2 * int64_t(FOffset)) {
        // With Left 5, Width 10 and Offset 2, 10 > 4 holds, giving Left 3 and Width 8.
        R.Left = Wrap(int64_t(R.Left) - FOffset);
        R.Width = Wrap(int64_t(R.Width) - FOffset);
    }
    if (int64_t(R.Height) > 2 * int64_t(FOffset)) {
        R.Top = Wrap(int64_t(R.Top) - FOffset);
        R.Height = Wrap(int64_t(R.Height) - FOffset);
    }
    const int64_t L = R.Left, T = R.Top, W = R.Width, H = R.Height;
    auto P = [](int64_t X, int64_t Y) { return TPoint{Wrap(X), Wrap(Y)}; };
    switch (AShapeType) {
    case stTriangle0:
        FPoints = {P(L + W / 2, T), P(L + W, T + H), P(L, T + H)};
        break;
    case stTriangle1:
        FPoints = {P(L, T), P(L + W, T + H / 2), P(L, T + H)};
        break;
    case stTriangle2:
        FPoints = {P(L, T), P(L + W / 2, T + H), P(L + W, T)};
        break;
    case stTriangle3:
        FPoints = {P(L + W, T), P(L + W, T + H), P(L, T + H / 2)};
        break;
    case stRhomb:
        FPoints = {P(L, T + H / 2), P(L + W / 2, T + H), P(L + W, T + H / 2), P(L + W / 2, T)};
        break;
    case stCross: {
        // Width 10 gives a = 3 and columns L, L + 3, L + 7, L + 10: the middle bar takes the
        // remainder.
        const int64_t a = W / 3, b = H / 3;
        FPoints = {P(L, T + b),         P(L + a, T + b),         P(L + a, T),
                   P(L + W - a, T),     P(L + W - a, T + b),     P(L + W, T + b),
                   P(L + W, T + H - b), P(L + W - a, T + H - b), P(L + W - a, T + H),
                   P(L + a, T + H),     P(L + a, T + H - b),     P(L, T + H - b)};
        break;
    }
    }
}

} // namespace effects
