// What every colour operation shares: masks, empty selections and bitmaps, the swapped
// OnScan handler, overridable steps, and channel overloads forwarding to selection ones.
#include <functional>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "ColourFixture.h"
#include "TestNames.h"

using namespace effects;

using namespace ColourTest;

namespace {

// Raises from any step once armed; counts step calls either way.
class TProbeEffects : public TEffects {
public:
    TProbeEffects() : TEffects(nullptr) {}
    // Off at first, so the same object can run an operation normally and then make its next step
    // throw.
    bool Raise = false;
    int Steps = 0;

protected:
    // Counts before throwing, so a step that raises is counted too.
    void Hit() {
        ++Steps;
        if (Raise) throw std::runtime_error("step raised");
    }
// Overrides one step with the counting hook and then runs the base step with the same arguments,
// so the operation's result stays as it is. The parameter list must match the virtual methods
// exactly or override will not compile.
#define PROBE_STEP(Name)                                                                           \
    void Name(const TPixelRef& PixelRef, int32_t& HorzIndex, int32_t& VertIndex, void* Data,       \
              bool& Continue) override {                                                           \
        Hit();                                                                                     \
        TEffects::Name(PixelRef, HorzIndex, VertIndex, Data, Continue);                            \
    }
    PROBE_STEP(DoIncrease)
    PROBE_STEP(DoContrast)
    PROBE_STEP(DoSaturation)
    PROBE_STEP(DoSolorize)
    PROBE_STEP(DoPosterize)
    PROBE_STEP(DoNoise)
    PROBE_STEP(DoChange)
    PROBE_STEP(DoChangeRange)
#undef PROBE_STEP
};

using TOperation = std::function<bool(TEffects&, TBitmap*, const TSelection&)>;

// Wraps an operation in one common call shape so that a single test body can serve all of them.
// Run returns the operation's own result.
struct TOperationCase {
    const char* Name;
    TOperation Run;
    bool HasSelection; // Change and ChangeRange take none
};

// Differs from Start in all four channels, as the mask test demands a change in each.
constexpr TPixel Replacement{7, 7, 7, 7};

// Parameters chosen so that every channel of the Start pixel changes.
const std::vector<TOperationCase> Operations{
    {"Increase",
     [](TEffects& E, TBitmap* B, const TSelection& S) {
         return E.Increase(B, S, NoChannels, TIncrements{10, 10, 10, 10});
     },
     true},
    {"Contrast",
     [](TEffects& E, TBitmap* B, const TSelection& S) {
         // For Start {10, 20, 90, 200} this gives {0, 0, 76, 228}: 10 and 20 clamp at 0, and 90
         // loses 37 * 100 / 255 = 14.
         return E.Contrast(B, S, TIncrements{100, 100, 100, 100});
     },
     true},
    {"Saturation",
     [](TEffects& E, TBitmap* B, const TSelection& S) { return E.Saturation(B, S, 0); }, true},
    {"Solorize", [](TEffects& E, TBitmap* B, const TSelection& S) { return E.Solorize(B, S, 0); },
     true},
    {"Posterize",
     [](TEffects& E, TBitmap* B, const TSelection& S) { return E.Posterize(B, S, 64); }, true},
    {"Noise", [](TEffects& E, TBitmap* B, const TSelection& S) { return E.Noise(B, S, 255); },
     true},
    {"Change",
     [](TEffects& E, TBitmap* B, const TSelection&) {
         // The full range 0..255 matches any red value, so each visited pixel is replaced. The
         // selection is ignored.
         return E.Change(B, chRed, 0, 255, Replacement, ctEqual);
     },
     false},
    {"ChangeRange",
     [](TEffects& E, TBitmap* B, const TSelection&) {
         // Full ranges in all four channels make the test hold for any pixel.
         return E.ChangeRange(B, TPixel{0, 0, 0, 0}, TPixel{255, 255, 255, 255}, Replacement,
                              TChangeTypes{ctEqual, ctEqual, ctEqual, ctEqual}, ctEqual, true);
     },
     false},
};

// The four values are distinct and must stay in step with the parameters in Operations: a value
// that an operation maps to itself would break the mask test.
constexpr TPixel Start{10, 20, 90, 200};

class EveryOperation : public ::testing::TestWithParam<TOperationCase> {};

// A 3 x 3 mask: only FF FF FF FF in all four bytes selects.
std::unique_ptr<TBitmap> Mask3x3() {
    constexpr TPixel On{0xFF, 0xFF, 0xFF, 0xFF};
    // The rejected entries include near misses, with a single byte of 0xFE or 0 among 0xFF bytes,
    // so a test that looks at only one byte or only for non-zero would admit too much.
    return MakeBitmap(3, {On,
                          {0xFF, 0xFF, 0xFF, 0xFE},
                          {0, 0, 0, 0},
                          {0xFE, 0xFF, 0xFF, 0xFF},
                          {0xFF, 0xFF, 0xFF, 0},
                          On,
                          {0, 0xFF, 0xFF, 0xFF},
                          On,
                          {0xFF, 0xFE, 0xFF, 0xFF}});
}
// Marks entries 0, 5 and 7, the positions of On in Mask3x3. The two must be changed together.
const std::vector<bool> Admitted{true, false, false, false, false, true, false, true, false};

// Pixels outside the mask must keep Start exactly, while admitted ones must change in all four
// channels. Noise is checked apart, because two equal draws can leave a channel as it was.
TEST_P(EveryOperation, MaskLimitsThePixelsVisited) {
    const auto& Op = GetParam();
    TEffects E(nullptr);
    E.MaskBitmap()->Assign(Mask3x3().get());
    // The mask bitmap alone has no effect; this switch turns masking on.
    E.Masked(true);
    auto B = MakeBitmap(3, TPixels(9, Start));
    // Matters only for Noise, whose expected bytes are drawn below from a reference with the same
    // seed.
    SetRandSeed(2024);
    ASSERT_TRUE(Op.Run(E, B.get(), AllChannels));
    const TPixels After = ReadPixels(*B);
    for (size_t i = 0; i < 9; ++i) {
        if (!Admitted[i]) {
            EXPECT_EQ(After[i], Start) << "pixel " << i;
        } else if (std::string(Op.Name) != "Noise") {
            for (int c = 0; c < 4; ++c) EXPECT_NE(After[i][c], Start[c]) << "pixel " << i;
        }
    }
    if (std::string(Op.Name) == "Noise") {
        // draws only for the three admitted pixels, in scan order
        TReferenceGenerator Ref{2024};
        // Three admitted pixels with four channels and two draws each take 24 draws. Had the
        // masked pixels consumed draws as well, both the bytes and the final seed would differ.
        TPixels Expected(9, Start);
        for (size_t i = 0; i < 9; ++i)
            if (Admitted[i])
                for (int c = 0; c < 4; ++c) {
                    const auto A = static_cast<int32_t>(Ref.Draw(255));
                    const auto S = static_cast<int32_t>(Ref.Draw(255));
                    Expected[i][c] = static_cast<uint8_t>(std::clamp(Start[c] + A - S, 0, 255));
                }
        EXPECT_EQ(After, Expected);
        EXPECT_EQ(RandSeed(), Ref.Seed);
    }
}

TEST_P(EveryOperation, WithoutMaskingEveryPixelIsVisitedOnce) {
    const auto& Op = GetParam();
    TProbeEffects E;
    E.MaskBitmap()->Assign(Mask3x3().get()); // ignored while Masked is off
    auto B = MakeBitmap(3, TPixels(9, Start));
    ASSERT_TRUE(Op.Run(E, B.get(), AllChannels));
    // Nine steps for nine pixels. The mask would have let only three through.
    EXPECT_EQ(E.Steps, 9);
}

// A separate suite, because Change and ChangeRange take no selection and so cannot be given an
// empty one.
class EverySelectionOperation : public ::testing::TestWithParam<TOperationCase> {};

// The early false must come before the conversion to 32 bits, before any step and before any
// random draw. Each of these is checked on its own.
TEST_P(EverySelectionOperation, EmptySelectionLeavesBitmapAndFormatUntouched) {
    const auto& Op = GetParam();
    TBitmap B;
    // Starts in 24 bits so that a needless conversion would be visible; a bitmap already in 32
    // bits could not show it.
    B.PixelFormat(pf24bit);
    B.SetSize(3, 2);
    // Three pixels of three bytes fill nine bytes per row, numbered 0..8 and 9..17.
    for (int32_t y = 0; y < 2; ++y)
        for (int i = 0; i < 9; ++i) B.ScanLine(y)[i] = static_cast<uint8_t>(y * 9 + i);
    const auto Before = ReadBytes(B, 9);
    TProbeEffects E;
    SetRandSeed(1);
    EXPECT_FALSE(Op.Run(E, &B, NoChannels));
    EXPECT_EQ(B.PixelFormat(), pf24bit);
    EXPECT_EQ(ReadBytes(B, 9), Before);
    EXPECT_EQ(E.Steps, 0);
    EXPECT_EQ(RandSeed(), 1u);
}

// Covers two kinds of empty: a bitmap never given a size, and one with width 4 but no rows. A full
// selection is passed, so the false result comes from the bitmap and not from the selection.
TEST_P(EveryOperation, EmptyBitmapGivesFalse) {
    const auto& Op = GetParam();
    TProbeEffects E;
    TBitmap Empty;
    EXPECT_FALSE(Op.Run(E, &Empty, AllChannels));
    TBitmap NoRows;
    NoRows.SetSize(4, 0);
    EXPECT_FALSE(Op.Run(E, &NoRows, AllChannels));
    EXPECT_EQ(E.Steps, 0);
}

// Stands in for a handler set by the caller. It only counts, so a single stray call during an
// operation shows.
struct TUserHandler {
    int Calls = 0;
    void Handle(const TPixelRef&, int32_t&, int32_t&, void*, bool&) { ++Calls; }
};

// An operation puts its own step in OnScan while it scans, so the caller's handler must be back
// afterwards and must not have run meanwhile.
TEST_P(EveryOperation, CallersOnScanIsRestoredAndNotCalled) {
    const auto& Op = GetParam();
    TProbeEffects E;
    TUserHandler User;
    // The event keeps the address of User, so User must live as long as the event may be called.
    const TScanEvent Handler = TScanEvent::Bind<&TUserHandler::Handle>(&User);
    E.OnScan(Handler);
    auto B = MakeBitmap(3, TPixels(9, Start));
    ASSERT_TRUE(Op.Run(E, B.get(), AllChannels));
    EXPECT_EQ(E.OnScan(), Handler);
    EXPECT_EQ(User.Calls, 0);
    EXPECT_EQ(E.Steps, 9);

    E.Raise = true;
    // The first step throws out of the scan. The caller's handler must be restored on this path
    // too, so the restoring cannot depend on the operation reaching its normal end.
    EXPECT_THROW(Op.Run(E, B.get(), AllChannels), std::runtime_error);
    EXPECT_EQ(E.OnScan(), Handler);
    EXPECT_EQ(User.Calls, 0);
}

// Keeps the table order and drops the entries that ignore the selection.
std::vector<TOperationCase> WithSelection() {
    std::vector<TOperationCase> Result;
    for (const auto& Op : Operations)
        if (Op.HasSelection) Result.push_back(Op);
    return Result;
}

// ByName supplies the test names, so the entries of Operations need distinct names.
INSTANTIATE_TEST_SUITE_P(Colour, EveryOperation, ::testing::ValuesIn(Operations),
                         TestNames::ByName());
INSTANTIATE_TEST_SUITE_P(Colour, EverySelectionOperation, ::testing::ValuesIn(WithSelection()),
                         TestNames::ByName());

// Every byte value in every channel, in different orders.
TPixels Spread() {
    // Gives 256 pixels, used as 16 by 16. The casts keep the low eight bits, so red for v = 37 is
    // 259 - 256 = 3. The factors 7 and 13 are odd, so those channels also take each byte value
    // exactly once.
    TPixels P;
    for (int v = 0; v < 256; ++v)
        P.push_back(TPixel{static_cast<uint8_t>(v), static_cast<uint8_t>(255 - v),
                           static_cast<uint8_t>(v * 7), static_cast<uint8_t>(v * 13 + 5)});
    return P;
}

// A subclass that overrides nothing still reaches the auxiliary methods through the
// virtual table; its results must equal those of TEffects itself.
class TPlainSubclass : public TEffects {
public:
    TPlainSubclass() : TEffects(nullptr) {}
};

// Runs each operation with a full and a partial selection on two equal bitmaps, one through
// TEffects and one through the subclass.
TEST_P(EveryOperation, SubclassGivesTheSameResult) {
    const auto& Op = GetParam();
    TEffects Plain(nullptr);
    TPlainSubclass Derived;
    const TSelection Partial{true, false, true, true};
    for (const TSelection& S : {AllChannels, Partial}) {
        auto A = MakeBitmap(16, Spread());
        auto B = MakeBitmap(16, Spread());
        SetRandSeed(99);
        ASSERT_TRUE(Op.Run(Plain, A.get(), S));
        // Seeded again because the first run moved the shared generator; without this Noise would
        // draw other numbers for the second bitmap.
        SetRandSeed(99);
        ASSERT_TRUE(Op.Run(Derived, B.get(), S));
        EXPECT_EQ(ReadPixels(*A), ReadPixels(*B));
        // Guards against a hollow pass: two operations that both did nothing would also agree.
        EXPECT_NE(ReadPixels(*A), Spread());
    }
}

// A step called with a record that holds only its documented fields (no tables worked
// out by the operation) gives what the operation gives.
class TStepCaller : public TEffects {
public:
    TStepCaller() : TEffects(nullptr) {}
    using TScanStep = void (TEffects::*)(const TPixelRef&, int32_t&, int32_t&, void*, bool&);
    // Plays the part of the scan, calling Step once per pixel, row by row. The bitmap must have
    // four bytes per pixel, as the addresses are worked out with 4 * x.
    void Each(TBitmap& B, TScanStep Step, void* Data) {
        for (int32_t y = 0; y < B.Height(); ++y)
            for (int32_t x = 0; x < B.Width(); ++x) {
                uint8_t* P = B.ScanLine(y) + 4 * x;
                const TPixelRef Ref{P, P + 1, P + 2, P + 3};
                // The horizontal index is a byte offset into the row, not a pixel number: the
                // pixel at x = 3 has index 12.
                int32_t H = 4 * x, V = y;
                bool Continue = true;
                (this->*Step)(Ref, H, V, Data, Continue);
                // A step gets the indices and the flag by reference and could alter them. These
                // checks demand that it leaves them alone. A failure ends Each only, not the test
                // that called it.
                ASSERT_TRUE(Continue);
                ASSERT_EQ(H, 4 * x);
                ASSERT_EQ(V, y);
            }
    }
    // The steps are protected in TEffects, so their addresses must be taken through the derived
    // class name. The pointers still have the type of a TEffects member and so fit TScanStep.
    static constexpr TScanStep Increase = &TStepCaller::DoIncrease;
    static constexpr TScanStep Contrast = &TStepCaller::DoContrast;
    static constexpr TScanStep Saturation = &TStepCaller::DoSaturation;
    static constexpr TScanStep Posterize = &TStepCaller::DoPosterize;
    static constexpr TScanStep Change = &TStepCaller::DoChange;
    static constexpr TScanStep ChangeRange = &TStepCaller::DoChangeRange;
};

// Each case runs the public operation on one bitmap and the bare step on an equal one, then
// compares the pixels. A step must therefore work out for itself whatever the operation would have
// prepared.
TEST(Steps, WorkFromRecordsWithoutTables) {
    // Red is left out, so the steps must honour the selection in the record. Its increment of 5
    // must have no effect.
    const TSelection S{true, true, false, true};
    const TIncrements Inc{-100, 37, 5, 200};
    const TPixel Min{10, 20, 30, 40}, Max{100, 120, 140, 160};
    const TChangeTypes Types{ctEqual, ctNotEqual, ctEqual, ctNotEqual};
    struct TCase {
        const char* Name;
        std::function<bool(TEffects&, TBitmap*)> Operation;
        TStepCaller::TScanStep Step;
        // Returns the address of a record as the untyped pointer a step expects. The record type
        // must be the one that Step reads, because the compiler cannot check it.
        std::function<void*()> Record;
    };
    // The records are locals that the lambdas in Cases capture by reference, so they have to stay
    // alive until the loop has finished.
    TIncreaseData IncreaseData{S, TSelection{true, false, false, true}, Inc};
    TContrastData ContrastData{S, Inc};
    TSaturationData SaturationData{S, 77};
    TPosterizeData PosterizeData{S, 45};
    TPosterizeData ZeroFactorData{S, 0}; // outside the contract: must still not divide by 0
    TChangeData ChangeData{chGreen, 50, 150, Replacement, ctNotEqual};
    // The last field leaves alpha out of the test, and the combined ctNotEqual replaces a pixel
    // only if none of the blue, green and red tests holds.
    TChangeRangeData ChangeRangeData{Min, Max, Replacement, Types, ctNotEqual, false};
    // Each row must give the operation and the record the same parameters, or the comparison would
    // fail for the wrong reason. Posterize0 needs the step to treat factor 0 just as the operation
    // does.
    const std::vector<TCase> Cases{
        {"Increase",
         [&](TEffects& E, TBitmap* B) {
             return E.Increase(B, S, TSelection{true, false, false, true}, Inc);
         },
         TStepCaller::Increase, [&] { return &IncreaseData; }},
        {"Contrast", [&](TEffects& E, TBitmap* B) { return E.Contrast(B, S, Inc); },
         TStepCaller::Contrast, [&] { return &ContrastData; }},
        {"Saturation", [&](TEffects& E, TBitmap* B) { return E.Saturation(B, S, 77); },
         TStepCaller::Saturation, [&] { return &SaturationData; }},
        {"Posterize", [&](TEffects& E, TBitmap* B) { return E.Posterize(B, S, 45); },
         TStepCaller::Posterize, [&] { return &PosterizeData; }},
        {"Posterize0", [&](TEffects& E, TBitmap* B) { return E.Posterize(B, S, 0); },
         TStepCaller::Posterize, [&] { return &ZeroFactorData; }},
        {"Change",
         [&](TEffects& E, TBitmap* B) {
             return E.Change(B, chGreen, 50, 150, Replacement, ctNotEqual);
         },
         TStepCaller::Change, [&] { return &ChangeData; }},
        {"ChangeRange",
         [&](TEffects& E, TBitmap* B) {
             return E.ChangeRange(B, Min, Max, Replacement, Types, ctNotEqual, false);
         },
         TStepCaller::ChangeRange, [&] { return &ChangeRangeData; }},
    };
    for (const auto& C : Cases) {
        auto ByOperation = MakeBitmap(16, Spread());
        auto ByStep = MakeBitmap(16, Spread());
        TEffects E(nullptr);
        ASSERT_TRUE(C.Operation(E, ByOperation.get())) << C.Name;
        // A separate object runs the steps, so nothing the operation may have kept in E can help
        // them.
        TStepCaller Caller;
        Caller.Each(*ByStep, C.Step, C.Record());
        EXPECT_EQ(ReadPixels(*ByStep), ReadPixels(*ByOperation)) << C.Name;
    }
}

// Records what the selection overloads receive, to see the channel overloads' forwarding.
class TForwardingEffects : public TEffects {
public:
    TForwardingEffects() : TEffects(nullptr) {}
    std::string Called;
    // Start out empty and are overwritten by Record, so they show the most recent forwarded call.
    TSelection Selection{}, Borders{};
    TIncrements Increments{};
    uint8_t Factor = 0;

    // Passes straight to the base version. It has to be declared here because overriding the
    // selection overload alone would hide this one from calls on TForwardingEffects.
    bool Increase(TBitmap* B, TChannel C, TIncrement I, bool IB) override {
        return TEffects::Increase(B, C, I, IB);
    }
    // Replaces the real work: the bitmap is ignored and only the arguments are kept. It is reached
    // only if the base channel overload calls it virtually.
    bool Increase(TBitmap*, TSelection S, TSelection IB, TIncrements I) override {
        return Record("Increase", S, IB, I, 0);
    }
    bool Contrast(TBitmap* B, TChannel C, TIncrement I) override {
        return TEffects::Contrast(B, C, I);
    }
    bool Contrast(TBitmap*, TSelection S, TIncrements I) override {
        // Contrast has no border flags, so NoChannels and factor 0 merely fill the unused places
        // of Record.
        return Record("Contrast", S, NoChannels, I, 0);
    }
    bool Saturation(TBitmap* B, TChannel C, uint8_t F) override {
        return TEffects::Saturation(B, C, F);
    }
    bool Saturation(TBitmap*, TSelection S, uint8_t F) override {
        return Record("Saturation", S, NoChannels, {}, F);
    }
    bool Solorize(TBitmap* B, TChannel C, uint8_t F) override {
        return TEffects::Solorize(B, C, F);
    }
    bool Solorize(TBitmap*, TSelection S, uint8_t F) override {
        return Record("Solorize", S, NoChannels, {}, F);
    }
    bool Posterize(TBitmap* B, TChannel C, uint8_t F) override {
        return TEffects::Posterize(B, C, F);
    }
    bool Posterize(TBitmap*, TSelection S, uint8_t F) override {
        return Record("Posterize", S, NoChannels, {}, F);
    }
    // Factor and channel keep the order of the base overload, which is the reverse of the other
    // factor operations.
    bool Noise(TBitmap* B, uint8_t F, TChannel C) override { return TEffects::Noise(B, F, C); }
    bool Noise(TBitmap*, TSelection S, uint8_t F) override {
        return Record("Noise", S, NoChannels, {}, F);
    }

private:
    // Overwrites all five fields each time, so no value from an earlier call survives.
    bool Record(const char* Name, TSelection S, TSelection B, TIncrements I, uint8_t F) {
        Called = Name;
        Selection = S;
        Borders = B;
        Increments = I;
        Factor = F;
        return false; // a distinctive result the channel overload must pass on
    }
};

// For each of the four channels the forwarded selection must hold that channel alone and the
// increments must be 0 elsewhere. The bitmap has a pixel, so a false result comes from Record and
// not from an empty bitmap.
TEST(ChannelOverloads, ForwardOneChannelThroughTheVirtualSelectionOverload) {
    TBitmap B;
    B.SetSize(1, 1);
    for (int c = chBlue; c <= chAlpha; ++c) {
        const auto Ch = TChannel(c);
        TSelection Only = NoChannels;
        Only[Ch] = true;
        TIncrements Inc{0, 0, 0, 0};
        Inc[Ch] = -42;
        TForwardingEffects E;

        // With wrapping on, the border flags must name just this channel; the call with false
        // below must forward none.
        EXPECT_FALSE(E.Increase(&B, Ch, -42, true));
        EXPECT_EQ(E.Called, "Increase");
        EXPECT_EQ(E.Selection, Only);
        EXPECT_EQ(E.Borders, Only);
        EXPECT_EQ(E.Increments, Inc);
        EXPECT_FALSE(E.Increase(&B, Ch, -42, false));
        EXPECT_EQ(E.Borders, NoChannels);

        EXPECT_FALSE(E.Contrast(&B, Ch, -42));
        EXPECT_EQ(E.Called, "Contrast");
        EXPECT_EQ(E.Selection, Only);
        EXPECT_EQ(E.Increments, Inc);

        using TFactorOp = bool (TForwardingEffects::*)(TBitmap*, TChannel, uint8_t);
        // The member pointer type picks the channel overload among the overloads of the same name.
        // Noise cannot join the table because it takes its factor before the channel.
        const std::pair<const char*, TFactorOp> FactorOps[] = {
            {"Saturation", &TForwardingEffects::Saturation},
            {"Solorize", &TForwardingEffects::Solorize},
            {"Posterize", &TForwardingEffects::Posterize}};
        for (const auto& [Name, Op] : FactorOps) {
            EXPECT_FALSE((E.*Op)(&B, Ch, 0));
            EXPECT_EQ(E.Called, Name);
            EXPECT_EQ(E.Selection, Only);
            EXPECT_EQ(E.Factor, 0) << Name; // Posterize's 0 -> 1 is the selection overload's
        }

        // Any factor would do; 77 differs from the 0 used above, so a stale Factor could not pass.
        EXPECT_FALSE(E.Noise(&B, 77, Ch));
        EXPECT_EQ(E.Called, "Noise");
        EXPECT_EQ(E.Selection, Only);
        EXPECT_EQ(E.Factor, 77);
    }
}

} // namespace
