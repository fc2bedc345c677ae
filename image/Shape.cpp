#include "Shape.h"

TRange MakeRange(int32_t Left, int32_t Top, int32_t Width, int32_t Height) {
    return TRange{Left, Top, Width, Height};
}

TShapePoints::TShapePoints() : FPoints(3) {
    FOffset = 2;
    SetShapeType(stTriangle0);
}

TShapePoints::~TShapePoints() = default;

void TShapePoints::SetShapeType(TShapeType Value) {
    FShapeType = Value;
    Update(Value);
}

void TShapePoints::Update(TShapeType AShapeType) {
    TRange R = FRange;
    // Each long-enough axis moves back by Offset and shrinks by it once.
    if (R.Width > 2 * FOffset) {
        R.Left -= FOffset;
        R.Width -= FOffset;
    }
    if (R.Height > 2 * FOffset) {
        R.Top -= FOffset;
        R.Height -= FOffset;
    }
    const int32_t L = R.Left, T = R.Top, W = R.Width, H = R.Height;
    switch (AShapeType) {
    case stTriangle0:
        FPoints = {{L + W / 2, T}, {L + W, T + H}, {L, T + H}};
        break;
    case stTriangle1:
        FPoints = {{L, T}, {L + W, T + H / 2}, {L, T + H}};
        break;
    case stTriangle2:
        FPoints = {{L, T}, {L + W / 2, T + H}, {L + W, T}};
        break;
    case stTriangle3:
        FPoints = {{L + W, T}, {L + W, T + H}, {L, T + H / 2}};
        break;
    case stRhomb:
        FPoints = {{L, T + H / 2}, {L + W / 2, T + H}, {L + W, T + H / 2}, {L + W / 2, T}};
        break;
    case stCross: {
        const int32_t a = W / 3, b = H / 3;
        FPoints = {{L, T + b},         {L + a, T + b},         {L + a, T},
                   {L + W - a, T},     {L + W - a, T + b},     {L + W, T + b},
                   {L + W, T + H - b}, {L + W - a, T + H - b}, {L + W - a, T + H},
                   {L + a, T + H},     {L + a, T + H - b},     {L, T + H - b}};
        break;
    }
    }
}
