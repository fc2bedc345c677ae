// TEffects itself walks the rows of the geometric and channel operations without the
// scans' per-pixel calls; a descendant goes through the scans. Both must give the same
// bitmaps, and a descendant's own step must be the one that runs.
#include <gtest/gtest.h>

#include <functional>
#include <numbers>
#include <string>

#include "effects/Effects.h"
#include "geometry_support.h"

using namespace effects;

using namespace GeoTest;

namespace {

// Changes nothing, but is not TEffects itself: every operation takes the scan.
class TScanned : public TEffects {
public:
    using TEffects::TEffects;
};

// Holds what a caller can observe after a run, so that one comparison covers the result, the size,
// the formats and the pixels. The source format is included because operations may convert the
// source in place.
struct TResult {
    bool Ok;
    int32_t W, H;
    TPixelFormat SourceFormat, TargetFormat;
    std::vector<uint8_t> Bytes;
    // The defaulted comparison goes member by member, so a field added later is compared without
    // further changes.
    friend bool operator==(const TResult&, const TResult&) = default;
};

using TRun = std::function<bool(TEffects&, TBitmap* Source, TBitmap* Target)>;

// Source: W x H in Format with distinct pixels; target: 3 x 2 of Old beforehand.
TResult Outcome(TEffects& E, const TRun& Run, int32_t W, int32_t H, TPixelFormat Format,
                bool Same) {
    TBitmap S, T;
    Pattern(S, W, H);
    // The conversion comes after the drawing, so both kinds of object start from the same,
    // possibly coarser, colours.
    S.PixelFormat(Format);
    // Known old contents make pixels that an operation leaves alone comparable between the two
    // runs.
    Flat(T, 3, 2, Old);
    TBitmap* Target = Same ? &S : &T;
    const bool Ok = Run(E, &S, Target);
    return TResult{Ok,
                   Target->Width(),
                   Target->Height(),
                   S.PixelFormat(),
                   Target->PixelFormat(),
                   Target->Empty() ? std::vector<uint8_t>{} : Bytes(*Target)};
}

std::vector<std::pair<std::string, TRun>> Operations() {
    constexpr long double Pi = std::numbers::pi_v<long double>;
    std::vector<std::pair<std::string, TRun>> Ops{
        {"Rotate", [](TEffects& E, TBitmap* S, TBitmap* T) { return E.Rotate(S, T, &Background); }},
        {"RotateLeft",
         [](TEffects& E, TBitmap* S, TBitmap* T) { return E.RotateLeft(S, T, nullptr); }},
        {"RotateRight",
         [](TEffects& E, TBitmap* S, TBitmap* T) { return E.RotateRight(S, T, &Background); }},
        {"Mirror", [](TEffects& E, TBitmap* S, TBitmap* T) { return E.Mirror(S, T, nullptr); }},
        {"RotateAndMirror",
         [](TEffects& E, TBitmap* S, TBitmap* T) { return E.RotateAndMirror(S, T, nullptr); }},
        {"Insert opaque",
         [](TEffects& E, TBitmap* S, TBitmap* T) { return E.Insert(S, T, 1, -1, false); }},
        {"Insert blended",
         [](TEffects& E, TBitmap* S, TBitmap* T) { return E.Insert(S, T, -1, 0, true); }},
        {"Separate and Assemble", [](TEffects& E, TBitmap* S, TBitmap* T) {
             TGrayBitmap G, A;
             // G stands in the blue and alpha slots and ends up with alpha, while A receives red.
             // Assemble then writes that red into green and that alpha into red.
             const bool Ok = E.Separate(S, TGrayBitmaps{&G, nullptr, &A, &G});
             // Assemble stands on the left of && so that it runs even when Separate has failed,
             // and its effect on the target is compared too.
             return E.Assemble(TGrayBitmaps{nullptr, &A, &G, nullptr}, T) && Ok;
         }}};
    // The angles fall into several quadrants, with one negative and two only just beside 0 and Pi.
    // std::to_string prints six decimals, so 1e-13 appears in the trace as 0.000000.
    for (long double Angle : {Pi / 4, Pi / 6, 0.3L, 2.2L, 3.9L, -0.7L, 1e-13L, Pi + 2e-13L})
        Ops.emplace_back("RotateCustom " + std::to_string(double(Angle)),
                         [Angle](TEffects& E, TBitmap* S, TBitmap* T) {
                             // Angle is captured by value, because the stored function runs after
                             // the loop variable is gone.
                             return E.RotateCustom(S, T, Angle, &Background);
                         });
    Ops.emplace_back("RotateCustom without background", [](TEffects& E, TBitmap* S, TBitmap* T) {
        return E.RotateCustom(S, T, 1.0L, nullptr);
    });
    return Ops;
}

} // namespace

TEST(GeometryDirect, RowLoopsGiveWhatTheScansGive) {
    struct TShape {
        int32_t W, H;
        TPixelFormat Format;
        bool Same;
    };
    // Besides ordinary pictures there are single pixels, a single column, an empty bitmap and one
    // case where source and target are the same object.
    const TShape Shapes[] = {{7, 5, pf32bit, false},   {4, 9, pf24bit, false},
                             {1, 1, pf32bit, false},   {2, 1, pf16bit, false},
                             {0, 3, pf32bit, false},   {6, 4, pf32bit, true},
                             {41, 29, pf32bit, false}, {1, 30, pf32bit, false}};
    for (const auto& [Name, Run] : Operations())
        for (const TShape& Sh : Shapes) {
            SCOPED_TRACE(testing::Message() << Name << " on " << Sh.W << "x" << Sh.H << " format "
                                            << int(Sh.Format) << (Sh.Same ? " into itself" : ""));
            for (bool Masked : {false, true}) { // Masked with an empty MaskBitmap: no mask
                // New objects for each comparison keep settings or leftovers of one operation from
                // reaching the next.
                TEffects Direct(nullptr);
                TScanned Scanned(nullptr);
                Direct.Masked(Masked);
                Scanned.Masked(Masked);
                // Outcome builds its own bitmaps on each call, so the two runs share no pixels and
                // differ only in the type of the object.
                EXPECT_EQ(Outcome(Direct, Run, Sh.W, Sh.H, Sh.Format, Sh.Same),
                          Outcome(Scanned, Run, Sh.W, Sh.H, Sh.Format, Sh.Same));
            }
        }
}

namespace {

// A descendant whose steps leave a mark: they must run in place of the row loops.
class TMarking : public TEffects {
public:
    using TEffects::TEffects;
    // Shared by the overrides below, so a test must set it back to 0 between operations.
    int Calls = 0;

protected:
    // Counts and then hands on to the inherited step, so the operation still does its real work.
    // The index references go through unchanged, which lets the base step alter them.
    void DoMirror(const TPixelRef& PixelRef, int32_t& HorzIndex, int32_t& VertIndex,
                  const TLines& Lines, void* Data, bool& Continue) override {
        ++Calls;
        TEffects::DoMirror(PixelRef, HorzIndex, VertIndex, Lines, Data, Continue);
    }
    void DoInsert(const TPixelRef& PixelRef, int32_t& HorzIndex, int32_t& VertIndex,
                  const TLines& Lines, void* Data, bool& Continue) override {
        ++Calls;
        TEffects::DoInsert(PixelRef, HorzIndex, VertIndex, Lines, Data, Continue);
    }
    void DoSeparate(const TPixelRef& PixelRef, int32_t& HorzIndex, int32_t& VertIndex, void* Data,
                    bool& Continue) override {
        ++Calls;
        TEffects::DoSeparate(PixelRef, HorzIndex, VertIndex, Data, Continue);
    }
    // A helper that finds the source position for one target point, not a scan step. Overriding it
    // alone must also be enough to keep the row loops from being used.
    void ComputeSourcePoint(TPoint TargetPoint, TPoint SourceCenter, TPoint TargetCenter,
                            uint8_t Quadrant, long double Angle, TPoint& SourcePoint) override {
        ++Calls;
        TEffects::ComputeSourcePoint(TargetPoint, SourceCenter, TargetCenter, Quadrant, Angle,
                                     SourcePoint);
    }
};

} // namespace

TEST(GeometryDirect, DescendantsStepsAndHelpersAreCalledForEveryPixel) {
    TMarking E(nullptr);
    TBitmap S, T;
    Pattern(S, 4, 3);
    ASSERT_TRUE(E.Mirror(&S, &T, nullptr));
    // One call for each of the 4 * 3 pixels.
    EXPECT_EQ(E.Calls, 12);
    E.Calls = 0;
    ASSERT_TRUE(E.Insert(&S, &T, 2, 0, false));
    // Mirror left the target at 4 x 3. From column 2 on only 2 columns of the source fit, over 3
    // rows, so the step runs for 6 pixels and not for the clipped ones.
    EXPECT_EQ(E.Calls, 2 * 3);
    E.Calls = 0;
    TGrayBitmap G;
    ASSERT_TRUE(E.Separate(&S, &G, chRed));
    EXPECT_EQ(E.Calls, 12);
    E.Calls = 0;
    ASSERT_TRUE(E.RotateCustom(&S, &T, 0.5L, nullptr));
    // The rotation chooses the target size itself, so the expected count is read from T after the
    // call; the helper runs once per target pixel.
    EXPECT_EQ(E.Calls, T.Width() * T.Height());
}
