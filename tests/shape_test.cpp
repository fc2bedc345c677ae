// Polygon outlines of shaped cells.
#include <gtest/gtest.h>

#include "image/Shape.h"

using namespace effects;

namespace {

// Lets the expected outlines be written as plain number pairs; the order of points matters when
// they are compared.
TPoints Pts(std::initializer_list<std::pair<int, int>> L) {
    TPoints P;
    for (auto [X, Y] : L) P.push_back(Point(X, Y));
    return P;
}

} // namespace

TEST(ShapePoints, FreshObjectHasThreeZeroPoints) {
    TShapePoints S;
    EXPECT_EQ(S.Offset(), 2);
    EXPECT_EQ(S.ShapeType(), stTriangle0);
    EXPECT_EQ(S.Range(), MakeRange(0, 0, 0, 0));
    EXPECT_EQ(S.Points(), Pts({{0, 0}, {0, 0}, {0, 0}}));
}

TEST(ShapePoints, MakeRangeKeepsFieldOrder) {
    const TRange R = MakeRange(1, 2, 3, 4);
    EXPECT_EQ(R.Left, 1);
    EXPECT_EQ(R.Top, 2);
    EXPECT_EQ(R.Width, 3);
    EXPECT_EQ(R.Height, 4);
}

TEST(ShapePoints, OutlinesOfEveryShape) {
    // Range (10, 20, 30, 40) with offset 2: L = 8, T = 18, W = 28, H = 38.
    struct Case {
        TShapeType Type;
        TPoints Want;
    };
    // Halves and thirds are integer divisions. The first triangle has its apex at 8 + 28 / 2 = 22
    // and its base at 18 + 38 = 56. The cross is notched by 28 / 3 = 9 across and 38 / 3 = 12
    // down: 17 and 27, 30 and 44.
    const Case Cases[] = {
        {stTriangle0, Pts({{22, 18}, {36, 56}, {8, 56}})},
        {stTriangle1, Pts({{8, 18}, {36, 37}, {8, 56}})},
        {stTriangle2, Pts({{8, 18}, {22, 56}, {36, 18}})},
        {stTriangle3, Pts({{36, 18}, {36, 56}, {8, 37}})},
        {stRhomb, Pts({{8, 37}, {22, 56}, {36, 37}, {22, 18}})},
        {stCross, Pts({{8, 30},
                       {17, 30},
                       {17, 18},
                       {27, 18},
                       {27, 30},
                       {36, 30},
                       {36, 44},
                       {27, 44},
                       {27, 56},
                       {17, 56},
                       {17, 44},
                       {8, 44}})},
    };
    for (const Case& C : Cases) {
        TShapePoints S;
        // The range goes in first, because the points are computed when the type is set.
        S.Range(MakeRange(10, 20, 30, 40));
        S.ShapeType(C.Type);
        EXPECT_EQ(S.ShapeType(), C.Type);
        EXPECT_EQ(S.Points(), C.Want) << int(C.Type);
    }
}

TEST(ShapePoints, OnlyLongEnoughAxesAreAdjusted) {
    TShapePoints S;
    S.Range(MakeRange(0, 0, 4, 10)); // width 4 is not greater than 2 x 2
    S.ShapeType(stTriangle1);
    // L = 0, T = -2, W = 4, H = 8.
    EXPECT_EQ(S.Points(), Pts({{0, -2}, {4, 2}, {0, 6}}));
    // Changing the offset leaves the points alone, so the type is set again to recompute them.
    // With no offset the full height of 10 counts, and its middle is 5.
    S.Offset(0);
    S.ShapeType(stTriangle1);
    EXPECT_EQ(S.Points(), Pts({{0, 0}, {4, 5}, {0, 10}}));
}

TEST(ShapePoints, WritingRangeOrOffsetDoesNotRecompute) {
    TShapePoints S;
    S.Range(MakeRange(0, 0, 10, 10));
    S.ShapeType(stTriangle2);
    const TPoints Before = S.Points();
    S.Range(MakeRange(100, 100, 50, 50));
    S.Offset(7);
    EXPECT_EQ(S.Points(), Before);
    S.ShapeType(stTriangle2); // the same value still recomputes
    EXPECT_NE(S.Points(), Before);
    // The first point is the top left corner, moved by the new offset: 100 - 7 = 93 on both axes.
    EXPECT_EQ(S.Points()[0], Point(93, 93));
}

TEST(ShapePoints, UpdateUsesItsArgumentNotTheStoredType) {
    TShapePoints S;
    S.Range(MakeRange(0, 0, 9, 9));
    S.ShapeType(stRhomb);
    S.Update(stCross);
    EXPECT_EQ(S.ShapeType(), stRhomb);
    // Twelve points belong to the cross, although the stored type is still the rhomb.
    EXPECT_EQ(S.Points().size(), 12u);
}

TEST(ShapePoints, ExtremeValuesDoNotOverflow) {
    TShapePoints S;
    S.Offset(INT32_MAX);
    // Twice the offset, and left plus width, both exceed int32_t here. Only the number of points
    // is checked, not their coordinates.
    S.Range(MakeRange(INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX));
    S.ShapeType(stCross); // must not trap under the undefined-behaviour sanitizer
    EXPECT_EQ(S.Points().size(), 12u);
}

namespace {

// Counts the calls and passes them on, so the outline is still computed as in the base class.
class TCounting : public TShapePoints {
public:
    int Calls = 0;
    void Update(TShapeType AShapeType) override {
        ++Calls;
        TShapePoints::Update(AShapeType);
    }
};

} // namespace

TEST(ShapePoints, SettingTheTypeCallsUpdateThroughTheVirtualTable) {
    TCounting S;
    S.ShapeType(stRhomb);
    EXPECT_EQ(S.Calls, 1);
}
