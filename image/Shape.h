// Polygon outlines of shaped cells: triangles, rhomb, cross.
#pragma once

#include <cstdint>
#include <vector>

#include "Types.h"

namespace effects {

struct TRange {
    int32_t Left = 0;
    int32_t Top = 0;
    int32_t Width = 0;
    int32_t Height = 0;
    friend bool operator==(const TRange&, const TRange&) = default;
};

// Update leaves the points unchanged for a value outside these six.
enum TShapeType : uint8_t { stTriangle0, stTriangle1, stTriangle2, stTriangle3, stRhomb, stCross };

using TPoints = std::vector<TPoint>;

TRange MakeRange(int32_t Left, int32_t Top, int32_t Width, int32_t Height);

class TShapePoints {
public:
    TShapePoints();
    virtual ~TShapePoints();
    TShapePoints(const TShapePoints&) = delete;
    TShapePoints& operator=(const TShapePoints&) = delete;

    const TRange& Range() const { return FRange; }
    // Only stores the value: Points keeps the old outline until Update or the ShapeType setter
    // runs.
    void Range(const TRange& Value) { FRange = Value; }
    int32_t Offset() const { return FOffset; }
    void Offset(int32_t Value) { FOffset = Value; }
    TShapeType ShapeType() const { return FShapeType; }
    // Recomputes the points even when Value equals the current type, so it also refreshes them
    // after a new range or offset.
    void ShapeType(TShapeType Value) { SetShapeType(Value); }
    // The reference follows later updates, but pointers and iterators into the list may not
    // survive one, since Update assigns new contents.
    const TPoints& Points() const { return FPoints; }

    // Recomputes Points from Range and Offset for AShapeType.
    virtual void Update(TShapeType AShapeType);

protected:
    void SetShapeType(TShapeType Value);

    int32_t FOffset = 2;
    TPoints FPoints;
    TRange FRange;
    TShapeType FShapeType = stTriangle0;
};

} // namespace effects
