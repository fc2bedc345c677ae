// The neighbourhood filters on TEffects itself (row loops) and on a descendant (the scans
// and the steps) from equal inputs: the same bytes, results and exceptions everywhere.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "FastPathHarness.h"
#include "effects/Effects.h"
#include "effects/internal/FilterKernels.h"

using namespace effects;

using namespace FastPath;

namespace {

// A target whose Assign is its own: the row loops may leave out a copy only where no one
// could tell, and this one counts its copies.
class TCountingBitmap : public TBitmap {
public:
    int Copies = 0;
    void Assign(const TBitmap* Source) override {
        ++Copies;
        TBitmap::Assign(Source);
    }
};

// Where the filter's target comes from.
enum TTargetCase {
    tcFresh,    // an empty bitmap
    tcSameSize, // a pf32bit bitmap of the source's size with other pixels
    tcOtherSize,
    tcSame24,    // the source's size, pf24bit
    tcInPlace,   // the source itself
    tcMask,      // the component's MaskBitmap
    tcOwnAssign, // a TBitmap descendant with its own Assign, of the source's size
    tcTabled     // the source's size, pf32bit, with a colour table of its own
};
constexpr TTargetCase AllTargetCases[] = {tcFresh,   tcSameSize, tcOtherSize, tcSame24,
                                          tcInPlace, tcMask,     tcOwnAssign, tcTabled};

// Installs a small colour table; a pf32bit bitmap keeps it, and Assign copies it.
void GiveTable(TBitmap& B, uint8_t Seed) {
    TMaxLogPalette Log;
    Log.palNumEntries = 2;
    Log.palPalEntry[0].peRed = Seed;
    Log.palPalEntry[1].peBlue = static_cast<uint8_t>(Seed + 1);
    B.Palette(CreatePalette(&Log));
}

// Runs Filter(E, Source, Target) with the target of the case; the states of what the
// harness cannot see (the counting target, RangeBitmap) go to Seen, one entry per call.
struct TSeen {
    std::vector<TBitmapState> Targets, Ranges;
    std::vector<int> Copies;
    std::vector<TColor> Brushes, Pens; // of RangeBitmap's canvas
};

template <class TFilter> TOperation WithTarget(TTargetCase Case, TSeen& Seen, TFilter Filter) {
    return [Case, &Seen, Filter](TEffects& E, const std::vector<TBitmap*>& B) {
        TCountingBitmap Own;
        if (Case == tcOwnAssign) Own.Assign(B[1]);
        Own.Copies = 0;
        TBitmap* Target = Case == tcInPlace     ? B[0]
                          : Case == tcMask      ? E.MaskBitmap()
                          : Case == tcOwnAssign ? &Own
                                                : B[1];
        struct TRecord {
            TSeen& Seen;
            TEffects& E;
            TCountingBitmap& Own;
            ~TRecord() {
                Seen.Targets.push_back(StateOf(Own));
                Seen.Copies.push_back(Own.Copies);
                Seen.Ranges.push_back(StateOf(*E.RangeBitmap()));
                Seen.Brushes.push_back(E.RangeBitmap()->Canvas()->Brush()->Color());
                Seen.Pens.push_back(E.RangeBitmap()->Canvas()->Pen()->Color());
            }
        } Record{Seen, E, Own};
        return Filter(E, B[0], Target);
    };
}

void ExpectSeenAlike(const TSeen& Seen) {
    ASSERT_EQ(Seen.Targets.size(), 2u);
    EXPECT_TRUE(Seen.Targets[0] == Seen.Targets[1]);
    EXPECT_EQ(Seen.Copies[0], Seen.Copies[1]);
    EXPECT_TRUE(Seen.Ranges[0] == Seen.Ranges[1]) << "RangeBitmap differs";
    EXPECT_EQ(Seen.Brushes[0], Seen.Brushes[1]);
    EXPECT_EQ(Seen.Pens[0], Seen.Pens[1]);
}

std::unique_ptr<TBitmap> TargetFor(TRandom& R, TTargetCase Case, int32_t W, int32_t H) {
    switch (Case) {
    case tcSameSize:
    case tcOwnAssign:
        return RandomBitmap(R, W, H, pf32bit);
    case tcOtherSize:
        return RandomBitmap(R, W + 1, H + 2, pf32bit);
    case tcSame24:
        return RandomBitmap(R, W, H, pf24bit);
    case tcTabled: {
        auto B = RandomBitmap(R, W, H, pf32bit);
        GiveTable(*B, 7);
        return B;
    }
    default:
        return std::make_unique<TBitmap>();
    }
}

// Every size, format, mask case and target case, with random parameters for the window
// filter that Make(R) builds.
template <class TMake> void WindowFilterCases(uint32_t Seed, TMake Make) {
    TRandom R(Seed);
    for (const TExtent& Size : AwkwardSizes())
        for (TPixelFormat Format : ScannedFormats())
            for (TMaskCase MaskCase : AllMaskCases)
                for (TTargetCase TargetCase : AllTargetCases) {
                    SCOPED_TRACE(testing::Message()
                                 << Size.W << "x" << Size.H << " format " << int(Format) << " mask "
                                 << Name(MaskCase) << " target " << int(TargetCase));
                    std::unique_ptr<TBitmap> Mask;
                    const TSettings Settings = MaskSettings(R, MaskCase, Size.W, Size.H, Mask);
                    const auto Source = RandomBitmap(R, Size.W, Size.H, Format);
                    // Now and then a 32-bit source with a table, which the copy carries.
                    if (Format == pf32bit && Uniform(R, 0, 2) == 0) GiveTable(*Source, 3);
                    const auto Target = TargetFor(R, TargetCase, Size.W, Size.H);
                    TSeen Seen;
                    ExpectSameRoutes(Settings, {Source.get(), Target.get()},
                                     WithTarget(TargetCase, Seen, Make(R)),
                                     static_cast<uint32_t>(R()));
                    ExpectSeenAlike(Seen);
                }
}

TRadius RandomRadius(TRandom& R) {
    // Mostly 1 .. 5; now and then one outside, which both routes refuse alike.
    return static_cast<TRadius>(Uniform(R, 0, 9) == 0 ? Uniform(R, 0, 1) * 6 : Uniform(R, 1, 5));
}

} // namespace

TEST(FastPathFilters, BlurGivesTheSameBytesOnBothRoutes) {
    WindowFilterCases(101, [](TRandom& R) {
        const TSelection Sel = RandomSelection(R);
        const TRadius Radius = RandomRadius(R);
        const bool ChannelOverload = Uniform(R, 0, 4) == 0;
        const auto Channel = static_cast<TChannel>(Uniform(R, 0, 3));
        return [=](TEffects& E, TBitmap* S, TBitmap* T) {
            return ChannelOverload ? E.Blur(S, T, Radius, Channel) : E.Blur(S, T, Sel, Radius);
        };
    });
}

TEST(FastPathFilters, SharpenGivesTheSameBytesOnBothRoutes) {
    WindowFilterCases(202, [](TRandom& R) {
        const TSelection Sel = RandomSelection(R);
        const TRadius Radius = RandomRadius(R);
        const auto Difference = static_cast<uint8_t>(Uniform(R, 0, 3) == 0 ? 0 : Uniform(R, 0, 60));
        static constexpr long double Percents[] = {0, 1, 10, 50, 100, 250, -30, 1e6L};
        const long double Percent = Percents[Uniform(R, 0, 7)];
        const auto Type = static_cast<TSharpenType>(Uniform(R, 0, 1));
        const bool ChannelOverload = Uniform(R, 0, 4) == 0;
        const auto Channel = static_cast<TChannel>(Uniform(R, 0, 3));
        return [=](TEffects& E, TBitmap* S, TBitmap* T) {
            return ChannelOverload ? E.Sharpen(S, T, Radius, Difference, Percent, Type, Channel)
                                   : E.Sharpen(S, T, Sel, Radius, Difference, Percent, Type);
        };
    });
}

namespace {

// Every size, format, mask case, range shape and background, with random parameters for
// the block filter that Make(R) builds; the source may also be the mask bitmap.
template <class TMake> void BlockFilterCases(uint32_t Seed, TMake Make) {
    TRandom R(Seed);
    for (const TExtent& Size : AwkwardSizes())
        for (TPixelFormat Format : ScannedFormats())
            for (TMaskCase MaskCase : AllMaskCases)
                for (int Shape = rtRect; Shape <= rtCross; ++Shape)
                    for (bool Transparent : {true, false}) {
                        SCOPED_TRACE(testing::Message()
                                     << Size.W << "x" << Size.H << " format " << int(Format)
                                     << " mask " << Name(MaskCase) << " shape " << Shape
                                     << " transparent " << Transparent);
                        std::unique_ptr<TBitmap> Mask;
                        TSettings Settings = MaskSettings(R, MaskCase, Size.W, Size.H, Mask);
                        Settings.RangeType = static_cast<TRangeType>(Shape);
                        Settings.TransparentRange = Transparent;
                        const auto Bitmap = RandomBitmap(R, Size.W, Size.H, Format);
                        const bool OnMask = Uniform(R, 0, 9) == 0;
                        TSeen Seen;
                        const auto Filter = Make(R);
                        ExpectSameRoutes(Settings, {Bitmap.get(), Bitmap.get()},
                                         WithTarget(tcFresh, Seen,
                                                    [=](TEffects& E, TBitmap* B, TBitmap*) {
                                                        return Filter(E,
                                                                      OnMask ? E.MaskBitmap() : B);
                                                    }),
                                         static_cast<uint32_t>(R()));
                        ExpectSeenAlike(Seen);
                    }
}

tagSIZE RandomCell(TRandom& R) {
    // Mostly small cells, some larger than the awkward sizes, now and then an empty one.
    if (Uniform(R, 0, 15) == 0) return MakeSize(Uniform(R, 0, 1), Uniform(R, -1, 1));
    return MakeSize(Uniform(R, 1, 9) * (Uniform(R, 0, 5) == 0 ? 9 : 1), Uniform(R, 1, 9));
}

} // namespace

TEST(FastPathFilters, PixelateGivesTheSameBytesOnBothRoutes) {
    BlockFilterCases(303, [](TRandom& R) {
        const TSelection Sel = RandomSelection(R);
        const tagSIZE Cell = RandomCell(R);
        const bool ChannelOverload = Uniform(R, 0, 4) == 0;
        const auto Channel = static_cast<TChannel>(Uniform(R, 0, 3));
        return [=](TEffects& E, TBitmap* B) {
            return ChannelOverload ? E.Pixelate(B, Cell, Channel) : E.Pixelate(B, Sel, Cell);
        };
    });
}

TEST(FastPathFilters, RoughBlurGivesTheSameBytesOnBothRoutes) {
    BlockFilterCases(404, [](TRandom& R) {
        const TSelection Sel = RandomSelection(R);
        const tagSIZE Cell = RandomCell(R);
        const TRadius Radius = RandomRadius(R);
        const bool Fast = Uniform(R, 0, 1) == 0;
        const bool ChannelOverload = Uniform(R, 0, 4) == 0;
        const auto Channel = static_cast<TChannel>(Uniform(R, 0, 3));
        return [=](TEffects& E, TBitmap* B) {
            return ChannelOverload ? E.RoughBlur(B, Cell, Radius, Fast, Channel)
                                   : E.RoughBlur(B, Sel, Cell, Radius, Fast);
        };
    });
}

// A range map of more than 8 MiB is written past the caches, a band of cell rows at a
// time; an odd width puts its rows at every place within 16 bytes, and cells that do not
// divide the picture leave partial bands and columns at the ends.
TEST(FastPathFilters, BlockFiltersOnLargePicturesGiveTheSameMapsAndBytes) {
    TRandom R(505);
    const auto Bitmap = RandomBitmap(R, 1501, 1400, pf32bit);
    for (const tagSIZE Cell :
         {MakeSize(7, 5), MakeSize(1, 1), MakeSize(1501, 3), MakeSize(16, 1401)})
        for (const bool RoughBlur : {false, true}) {
            SCOPED_TRACE(testing::Message() << "cell " << Cell.cx << "x" << Cell.cy
                                            << (RoughBlur ? " RoughBlur" : " Pixelate"));
            TSeen Seen;
            ExpectSameRoutes(TSettings{}, {Bitmap.get(), Bitmap.get()},
                             WithTarget(tcFresh, Seen,
                                        [=](TEffects& E, TBitmap* B, TBitmap*) {
                                            return RoughBlur
                                                       ? E.RoughBlur(B, AllChannels, Cell, 2, false)
                                                       : E.Pixelate(B, AllChannels, Cell);
                                        }),
                             static_cast<uint32_t>(R()));
            ExpectSeenAlike(Seen);
        }
}

namespace {

// Overrides every step of the filters and counts the calls: a descendant's steps are
// called whatever the operation would do for TEffects itself.
class TCountingSteps : public TEffects {
public:
    using TEffects::TEffects;
    int Calls = 0;

protected:
    void DoBlur(const TPixelRef& P, int32_t& H, int32_t& V, const TLines& L, void* D,
                bool& C) override {
        ++Calls;
        TEffects::DoBlur(P, H, V, L, D, C);
    }
    void DoSharpen(const TPixelRef& P, int32_t& H, int32_t& V, const TLines& L, void* D,
                   bool& C) override {
        ++Calls;
        TEffects::DoSharpen(P, H, V, L, D, C);
    }
    void DoPixelate(const TPixelRef& P, int32_t& H, int32_t& V, int32_t I, const TRect& R, void* D,
                    bool& C) override {
        ++Calls;
        TEffects::DoPixelate(P, H, V, I, R, D, C);
    }
    void DoRoughBlur(const TPixelRef& P, int32_t& H, int32_t& V, int32_t I, const TRect& R, void* D,
                     bool& C) override {
        ++Calls;
        TEffects::DoRoughBlur(P, H, V, I, R, D, C);
    }
};

} // namespace

TEST(FastPathFilters, ADescendantsStepsAreCalledForEveryVisitedPixel) {
    TRandom R(505);
    const auto Source = RandomBitmap(R, 11, 13, pf32bit);
    const auto Mask = RandomMask(R, 11, 13, TPixel{0xFF, 0xFF, 0xFF, 0xFF});
    int32_t Selected = 0;
    for (int32_t y = 0; y < 13; ++y)
        for (int32_t x = 0; x < 11; ++x) {
            uint32_t M;
            std::memcpy(&M, Mask->ScanLine(y) + 4 * x, 4);
            Selected += M == 0xFFFFFFFFu;
        }
    for (bool Masked : {false, true}) {
        const int32_t Visited = Masked ? Selected : 11 * 13;
        const auto Run = [&](auto Operation) {
            TCountingSteps Counting(nullptr);
            TEffects Plain(nullptr);
            for (TEffects* E : {static_cast<TEffects*>(&Counting), &Plain}) {
                E->MaskBitmap()->Assign(Mask.get());
                E->Masked(Masked);
            }
            TBitmap S1, S2, T1, T2;
            S1.Assign(Source.get());
            S2.Assign(Source.get());
            EXPECT_EQ(Operation(Counting, S1, T1), Operation(Plain, S2, T2));
            EXPECT_TRUE(StateOf(S1) == StateOf(S2));
            EXPECT_TRUE(StateOf(T1) == StateOf(T2));
            return Counting.Calls;
        };
        SCOPED_TRACE(Masked ? "masked" : "not masked");
        EXPECT_EQ(
            Run([](TEffects& E, TBitmap& S, TBitmap& T) { return E.Blur(&S, &T, AllChannels, 2); }),
            Visited);
        EXPECT_EQ(Run([](TEffects& E, TBitmap& S, TBitmap& T) {
                      return E.Sharpen(&S, &T, AllChannels, 2, 5, 40, stBrightness);
                  }),
                  Visited);
        // Two passes, each over every visited pixel (all are in a range).
        EXPECT_EQ(Run([](TEffects& E, TBitmap& S, TBitmap&) {
                      return E.Pixelate(&S, AllChannels, MakeSize(3, 4));
                  }),
                  2 * Visited);
        EXPECT_EQ(Run([](TEffects& E, TBitmap& S, TBitmap&) {
                      return E.RoughBlur(&S, AllChannels, MakeSize(3, 4), 2, false);
                  }),
                  2 * Visited);
    }
}

TEST(FastPathFilters, SixteenBitQuotientsAreExactForEveryWindowCount) {
    // The row loops divide in 16-bit lanes by the tabled reciprocals; every count of a
    // window of radius 5 or less (from 2 up) and every sum it can have.
    const auto Check = [](auto Shift) {
        for (int32_t N = 2; N <= FilterKernels::MaxTabledCount; ++N) {
            const FilterKernels::TReciprocal Rec = FilterKernels::Reciprocals.Of[N];
            if (Rec.Shift != decltype(Shift)::value) continue;
            for (uint32_t S = 0; S <= FilterKernels::MaxTabledSum; ++S)
                ASSERT_EQ(FilterKernels::Quotient<decltype(Shift)::value>(static_cast<uint16_t>(S),
                                                                          Rec.M),
                          S / static_cast<uint32_t>(N))
                    << S << " / " << N;
        }
    };
    Check(std::integral_constant<uint32_t, 0>());
    Check(std::integral_constant<uint32_t, 1>());
    Check(std::integral_constant<uint32_t, 2>());
    Check(std::integral_constant<uint32_t, 3>());
    Check(std::integral_constant<uint32_t, 4>());
    Check(std::integral_constant<uint32_t, 5>());
    Check(std::integral_constant<uint32_t, 6>());
}
