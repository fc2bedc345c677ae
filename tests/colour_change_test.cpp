// Change and ChangeRange with their tests CheckValue and CheckPixel.
#include <gtest/gtest.h>

#include "ColourFixture.h"
#include "TestNames.h"

using namespace effects;

using namespace ColourTest;

namespace {

// Equal to no pixel of Sample or Probes, so a replaced pixel can always be told from a kept one.
constexpr TPixel New{1, 2, 3, 4};

// Min and Max are both inclusive and apply to Channel alone. ctEqual replaces pixels whose value
// lies inside the range, ctNotEqual those outside it.
struct TChangeCase {
    const char* Name;
    TChannel Channel;
    uint8_t Min, Max;
    TChangeType ChangeType;
    std::vector<bool> Replaced; // per pixel of Sample
};

// Blue values 0, 10, 11, 200, 201, 255; the other channels out of every tested range.
const TPixels Sample{{0, 99, 99, 99},   {10, 99, 99, 99},  {11, 99, 99, 99},
                     {200, 99, 99, 99}, {201, 99, 99, 99}, {255, 99, 99, 99}};

class ChangeCases : public ::testing::TestWithParam<TChangeCase> {};

// A hit overwrites all four channels, not just the tested one, which is why whole pixels are
// compared.
TEST_P(ChangeCases, ReplacesWholePixelsWhereTheTestHolds) {
    const auto& C = GetParam();
    auto B = MakeBitmap(3, Sample);
    TEffects E(nullptr);
    ASSERT_TRUE(E.Change(B.get(), C.Channel, C.Min, C.Max, New, C.ChangeType));
    const TPixels After = ReadPixels(*B);
    for (size_t i = 0; i < Sample.size(); ++i)
        EXPECT_EQ(After[i], C.Replaced[i] ? New : Sample[i]) << C.Name << " pixel " << i;
}

// With 10..200 the values 10, 11 and 200 match while 0, 201 and 255 do not, so both ends are
// probed from either side. A range of 201..200 holds no value: ctEqual then replaces nothing and
// ctNotEqual everything.
INSTANTIATE_TEST_SUITE_P(
    Ranges, ChangeCases,
    ::testing::Values(
        TChangeCase{"everything", chBlue, 0, 255, ctEqual, {1, 1, 1, 1, 1, 1}},
        TChangeCase{"nothing", chBlue, 0, 255, ctNotEqual, {0, 0, 0, 0, 0, 0}},
        TChangeCase{"ends inclusive", chBlue, 10, 200, ctEqual, {0, 1, 1, 1, 0, 0}},
        TChangeCase{"ends inclusive reversed", chBlue, 10, 200, ctNotEqual, {1, 0, 0, 0, 1, 1}},
        TChangeCase{"single value", chBlue, 255, 255, ctEqual, {0, 0, 0, 0, 0, 1}},
        TChangeCase{"min above max", chBlue, 201, 200, ctEqual, {0, 0, 0, 0, 0, 0}},
        TChangeCase{"min above max reversed", chBlue, 201, 200, ctNotEqual, {1, 1, 1, 1, 1, 1}},
        TChangeCase{"other channel", chRed, 99, 99, ctEqual, {1, 1, 1, 1, 1, 1}},
        TChangeCase{"other channel outside", chAlpha, 100, 255, ctEqual, {0, 0, 0, 0, 0, 0}}),
    TestNames::ByName());

// Ranges: blue 10..20, green 30..40, red 50..60, alpha 70..80.
constexpr TPixel Min{10, 30, 50, 70};
// Upper ends, inclusive, in the same blue, green, red, alpha order as Min.
constexpr TPixel Max{20, 40, 60, 80};
constexpr TPixel AllIn{15, 35, 55, 75};
// Zero lies below all four minimums, so it serves as the outside value in the mixed probes too.
constexpr TPixel AllOut{0, 0, 0, 0};
constexpr TPixel RedIn{0, 0, 55, 0};
constexpr TPixel RedOut{15, 35, 0, 75};
constexpr TPixel AlphaIn{0, 0, 0, 75};
constexpr TPixel AlphaOut{15, 35, 55, 0};
const TPixels Probes{AllIn, AllOut, RedIn, RedOut, AlphaIn, AlphaOut};

// PerChannel is used for all four channel tests. Combined then decides how their results join:
// ctEqual needs at least one test to hold, ctNotEqual needs none to hold. Alpha tells whether the
// alpha test takes part.
struct TRangeCase {
    TChangeType PerChannel;
    TChangeType Combined;
    bool Alpha;
    std::vector<bool> Replaced; // per probe
};

class ChangeRangeCases : public ::testing::TestWithParam<TRangeCase> {};

// For example, with ctNotEqual twice and alpha left out, alpha alone out is replaced: blue, green
// and red are inside, so none of their "outside" tests holds, and "none holds" is what Combined
// asks for.
TEST_P(ChangeRangeCases, CombinesTheChannelsAsDocumented) {
    const auto& C = GetParam();
    auto B = MakeBitmap(2, Probes);
    TEffects E(nullptr);
    const TChangeTypes Types{C.PerChannel, C.PerChannel, C.PerChannel, C.PerChannel};
    ASSERT_TRUE(E.ChangeRange(B.get(), Min, Max, New, Types, C.Combined, C.Alpha));
    const TPixels After = ReadPixels(*B);
    for (size_t i = 0; i < Probes.size(); ++i)
        EXPECT_EQ(After[i], C.Replaced[i] ? New : Probes[i]) << "probe " << i;
}

// Probes: all in, all out, red alone in, red alone out, alpha alone in, alpha alone out.
INSTANTIATE_TEST_SUITE_P(Combinations, ChangeRangeCases,
                         ::testing::Values(
                             // at least one channel taking part inside
                             TRangeCase{ctEqual, ctEqual, true, {1, 0, 1, 1, 1, 1}},
                             TRangeCase{ctEqual, ctEqual, false, {1, 0, 1, 1, 0, 1}},
                             // every channel taking part outside
                             TRangeCase{ctEqual, ctNotEqual, true, {0, 1, 0, 0, 0, 0}},
                             TRangeCase{ctEqual, ctNotEqual, false, {0, 1, 0, 0, 1, 0}},
                             // at least one channel taking part outside
                             TRangeCase{ctNotEqual, ctEqual, true, {0, 1, 1, 1, 1, 1}},
                             TRangeCase{ctNotEqual, ctEqual, false, {0, 1, 1, 1, 1, 0}},
                             // every channel taking part inside
                             TRangeCase{ctNotEqual, ctNotEqual, true, {1, 0, 0, 0, 0, 0}},
                             TRangeCase{ctNotEqual, ctNotEqual, false, {1, 0, 0, 0, 0, 1}}),
                         [](const auto& Info) {
                             // The three parts together identify a row, since the table runs
                             // through the eight combinations of two change types and the alpha
                             // flag.
                             const auto& C = Info.param;
                             return TestNames::Name("PerChannel", C.PerChannel, "_Combined",
                                                    C.Combined,
                                                    C.Alpha ? "_WithAlpha" : "_WithoutAlpha");
                         });

// New carries alpha 4 into the replaced pixels although alpha is left out of the test: the flag
// limits what is tested, not what is written.
TEST(ChangeRange, MixedChannelTypesAndReplacedAlphaWhenAlphaIgnored) {
    // blue must lie outside its range, green inside; red and alpha never match
    const TChangeTypes Types{ctNotEqual, ctEqual, ctEqual, ctEqual};
    // Minimum 200 above maximum 100 makes the red and alpha ranges empty, so their ctEqual tests
    // fail for any value and only blue and green can decide.
    const TPixel RedAlphaEmptyMin{10, 30, 200, 200}, RedAlphaEmptyMax{20, 40, 100, 100};
    auto B = MakeBitmap(3, {{15, 0, 0, 0}, {0, 0, 0, 0}, {15, 35, 0, 0}});
    TEffects E(nullptr);
    ASSERT_TRUE(
        E.ChangeRange(B.get(), RedAlphaEmptyMin, RedAlphaEmptyMax, New, Types, ctEqual, false));
    // pixel 0: neither matches; pixel 1: blue outside; pixel 2: green inside
    EXPECT_EQ(ReadPixels(*B), (TPixels{{15, 0, 0, 0}, New, New}));
}

// Opens the two tests to direct calls.
class TOpenEffects : public TEffects {
public:
    TOpenEffects() : TEffects(nullptr) {}
    using TEffects::CheckPixel;
    using TEffects::CheckValue;
};

// Checks all 256 values, so the ends 10 and 20 and their neighbours 9 and 21 are covered. The
// range 21..20 must match nothing and 0..255 everything.
TEST(CheckValue, EndsBelongToTheRangeAndReversalNegates) {
    TOpenEffects E;
    for (int v = 0; v < 256; ++v) {
        const auto V = static_cast<uint8_t>(v);
        const bool Inside = v >= 10 && v <= 20;
        EXPECT_EQ(E.CheckValue(V, 10, 20, ctEqual), Inside) << v;
        EXPECT_EQ(E.CheckValue(V, 10, 20, ctNotEqual), !Inside) << v;
        EXPECT_FALSE(E.CheckValue(V, 21, 20, ctEqual)) << v;
        EXPECT_TRUE(E.CheckValue(V, 0, 255, ctEqual)) << v;
    }
}

// AlphaIn has only alpha inside its range, so the outcome depends wholly on the flag. With alpha
// excluded no test holds, which fails under ctEqual and passes under ctNotEqual.
TEST(CheckPixel, ExcludesAlphaOnlyWhenAsked) {
    TOpenEffects E;
    TPixel P = AlphaIn;
    // Ref points into P, so P must outlive it, and a later assignment to P is seen through Ref.
    const TPixelRef Ref{&P[0], &P[1], &P[2], &P[3]};
    const TChangeTypes Eq{ctEqual, ctEqual, ctEqual, ctEqual};
    EXPECT_TRUE(E.CheckPixel(Ref, Min, Max, Eq, ctEqual, true));
    EXPECT_FALSE(E.CheckPixel(Ref, Min, Max, Eq, ctEqual, false));
    EXPECT_TRUE(E.CheckPixel(Ref, Min, Max, Eq, ctNotEqual, false));
    P = RedIn; // through the pointers: the test reads the bytes, not a copy
    EXPECT_TRUE(E.CheckPixel(Ref, Min, Max, Eq, ctEqual, false));
}

// Change tests through the virtual CheckValue, so an override decides.
class TEvenBlue : public TEffects {
public:
    TEvenBlue() : TEffects(nullptr) {}
    int Calls = 0;

protected:
    // Ignores the range and the change type, so the parameters passed to Change cannot influence
    // the result.
    bool CheckValue(uint8_t Value, uint8_t, uint8_t, TChangeType) override {
        ++Calls;
        return Value % 2 == 0;
    }
};

TEST(Change, TestsThroughTheVirtualCheckValue) {
    auto B = MakeBitmap(3, Sample);
    TEvenBlue E;
    // The range 0..0 would by itself match only blue 0. The replaced 10 and 200 therefore prove
    // that the override decided.
    ASSERT_TRUE(E.Change(B.get(), chBlue, 0, 0, New, ctEqual));
    EXPECT_EQ(E.Calls, 6);
    // blue 0, 10 and 200 are even
    EXPECT_EQ(ReadPixels(*B), (TPixels{New, New, Sample[2], New, Sample[4], Sample[5]}));
}

// CheckPixel combines through CheckSelection, so an override of it changes the outcome.
class TAlphaOnlyCheck : public TEffects {
public:
    TAlphaOnlyCheck() : TEffects(nullptr) {}
    std::vector<TSelection> Seen;

protected:
    // Receives the four per-channel results in ASelection and accepts the pixel on blue alone.
    // EXPECT_EQ is used because the fatal ASSERT macros can't be used in a function that returns a
    // value.
    bool CheckSelection(TSelection ASelection, TChannels AExcluded) override {
        Seen.push_back(ASelection);
        EXPECT_EQ(AExcluded, TChannels{chAlpha});
        return ASelection[chBlue];
    }
};

// RedIn would pass the normal "at least one inside" rule through red, but the override rejects it.
// The second recorded selection includes alpha, so the alpha result is still worked out and the
// exclusion is handed over separately.
TEST(ChangeRange, CombinesThroughTheVirtualSelectionCheck) {
    auto B = MakeBitmap(2, {RedIn, AllIn});
    TAlphaOnlyCheck E;
    const TChangeTypes Eq{ctEqual, ctEqual, ctEqual, ctEqual};
    ASSERT_TRUE(E.ChangeRange(B.get(), Min, Max, New, Eq, ctEqual, false));
    EXPECT_EQ(E.Seen, (std::vector<TSelection>{{false, false, true, false}, AllChannels}));
    EXPECT_EQ(ReadPixels(*B), (TPixels{RedIn, New}));
}

} // namespace
