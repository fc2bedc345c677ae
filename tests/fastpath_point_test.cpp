// The point operations on TEffects itself, which run as row loops, against the same calls on
// a descendant, which go through the pixel scan and the steps: the same bytes, formats,
// sizes, results, exceptions, masks and random draws, whatever the bitmap, the parameters,
// the selection and the mask. And overridden steps stay in force.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "FastPathHarness.h"
#include "effects/internal/RowScan.h"

using namespace effects;

using namespace FastPath;

namespace {

// One letter per channel in index order, a dash where the channel is not selected: {true, false,
// true, false} comes out as "B-R-". Only the failure traces use it.
std::string Text(const TSelection& S) {
    std::string T;
    for (int c = 0; c < 4; ++c) T += S[c] ? "BGRA"[c] : '-';
    return T;
}
// The casts to int make the stream print numbers; a uint8_t would go out as a raw character.
std::string Text(const TPixel& P) {
    std::ostringstream O;
    O << '(' << int(P[0]) << ',' << int(P[1]) << ',' << int(P[2]) << ',' << int(P[3]) << ')';
    return O.str();
}

// Uniform includes both its ends, as the index draws into the Edges tables below also rely on, so
// 0 to 3 reaches all four channels.
TChannel RandomChannel(TRandom& R) {
    return TChannel(Uniform(R, 0, 3));
}

// Increments anywhere in 16 bits, the ends of the documented range and beyond more often.
TIncrement RandomIncrement(TRandom& R) {
    // Eleven entries, indexed by a draw from 0 to 10. The upper bound of that draw has to follow
    // the table when an entry is added or removed, or the new entry is never drawn or the index
    // runs past the end.
    static constexpr int32_t Edges[] = {-32768, -256, -255, -128, -1, 0, 1, 127, 255, 256, 32767};
    // Roughly one draw in three comes from the table.
    if (Uniform(R, 0, 2) == 0) return static_cast<TIncrement>(Edges[Uniform(R, 0, 10)]);
    // The span goes past 255 on both sides, so a byte can be pushed out of its range from
    // anywhere: 0 + 300 and 255 - 300 both need clamping or wrapping.
    return static_cast<TIncrement>(Uniform(R, -300, 300));
}

// A factor: the special values 0, 1 and 255 often, else any byte.
uint8_t RandomFactor(TRandom& R) {
    // Six entries, matched by the index draw from 0 to 5 in the next line.
    static constexpr uint8_t Edges[] = {0, 1, 2, 127, 128, 255};
    if (Uniform(R, 0, 2) == 0) return Edges[Uniform(R, 0, 5)];
    // The full byte range again includes the table's values, so they come up a little more often
    // than the one draw in three.
    return static_cast<uint8_t>(Uniform(R, 0, 255));
}

// Relies on the two change types having the values 0 and 1.
TChangeType RandomChangeType(TRandom& R) {
    return TChangeType(Uniform(R, 0, 1));
}

// An operation with random parameters; Description says which.
using TMaker = std::function<TOperation(TRandom& R, std::string& Description)>;

// One row of the operation table. Make is called anew for each round: it draws the parameters from
// R, writes them to the description for the failure trace, and returns a call with those
// parameters fixed. The bitmap and the component are still open and are supplied when the
// operation runs.
struct TOperationCase {
    const char* Name;
    TMaker Make;
};

// The table is built at the first call and lives until the program ends, so the returned reference
// stays valid. Several tests walk the same list: an entry added here is covered by all of them,
// and also shifts the random draws of the entries after it.
const std::vector<TOperationCase>& Operations() {
    static const std::vector<TOperationCase> Cases{
        {"Fill channel",
         [](TRandom& R, std::string& D) -> TOperation {
             // The draws stand in statements of their own, which fixes their order. Drawn inside
             // one argument list, they could come in another order with another compiler, and the
             // same seed would give other parameters.
             const TChannel C = RandomChannel(R);
             const uint8_t V = AwkwardByte(R);
             D = "channel " + std::to_string(C) + " value " + std::to_string(V);
             // The capture is by value because the operation runs after Make has returned and its
             // locals are gone. It also gives both routes exactly the same parameters. The lambdas
             // of the other entries capture in the same way for the same reason.
             return [=](TEffects& E, const std::vector<TBitmap*>& B) { return E.Fill(B[0], C, V); };
         }},
        {"Fill",
         [](TRandom& R, std::string& D) -> TOperation {
             const TSelection S = RandomSelection(R);
             const TPixel P = RandomPixel(R);
             D = Text(S) + " " + Text(P);
             return [=](TEffects& E, const std::vector<TBitmap*>& B) { return E.Fill(B[0], S, P); };
         }},
        {"Invert channel",
         [](TRandom& R, std::string& D) -> TOperation {
             const TChannel C = RandomChannel(R);
             D = "channel " + std::to_string(C);
             return [=](TEffects& E, const std::vector<TBitmap*>& B) { return E.Invert(B[0], C); };
         }},
        {"Invert",
         [](TRandom& R, std::string& D) -> TOperation {
             const TSelection S = RandomSelection(R);
             D = Text(S);
             return [=](TEffects& E, const std::vector<TBitmap*>& B) { return E.Invert(B[0], S); };
         }},
        {"Increase channel",
         [](TRandom& R, std::string& D) -> TOperation {
             const TChannel C = RandomChannel(R);
             const TIncrement I = RandomIncrement(R);
             // Wrapping and clamping differ only once the sum leaves the byte: 250 + 10 is 4 when
             // wrapped and 255 when clamped.
             const bool Wrap = Uniform(R, 0, 1) != 0;
             D = "channel " + std::to_string(C) + " by " + std::to_string(I) +
                 (Wrap ? " wrapping" : " clamped");
             return [=](TEffects& E, const std::vector<TBitmap*>& B) {
                 return E.Increase(B[0], C, I, Wrap);
             };
         }},
        {"Increase",
         [](TRandom& R, std::string& D) -> TOperation {
             // Wrap is drawn independently of S, so it also names channels that are not selected,
             // and one call can mix wrapping and clamped channels.
             const TSelection S = RandomSelection(R), Wrap = RandomSelection(R);
             // A braced list is evaluated from left to right, so the four draws keep their order;
             // the arguments of a plain function call would not promise that.
             const TIncrements I{RandomIncrement(R), RandomIncrement(R), RandomIncrement(R),
                                 RandomIncrement(R)};
             D = Text(S) + " wrap " + Text(Wrap) + " by " + std::to_string(I[0]) + "," +
                 std::to_string(I[1]) + "," + std::to_string(I[2]) + "," + std::to_string(I[3]);
             return [=](TEffects& E, const std::vector<TBitmap*>& B) {
                 return E.Increase(B[0], S, Wrap, I);
             };
         }},
        {"Contrast channel",
         [](TRandom& R, std::string& D) -> TOperation {
             const TChannel C = RandomChannel(R);
             const TIncrement I = RandomIncrement(R);
             D = "channel " + std::to_string(C) + " by " + std::to_string(I);
             return [=](TEffects& E, const std::vector<TBitmap*>& B) {
                 return E.Contrast(B[0], C, I);
             };
         }},
        {"Contrast",
         [](TRandom& R, std::string& D) -> TOperation {
             const TSelection S = RandomSelection(R);
             const TIncrements I{RandomIncrement(R), RandomIncrement(R), RandomIncrement(R),
                                 RandomIncrement(R)};
             D = Text(S) + " by " + std::to_string(I[0]) + "," + std::to_string(I[1]) + "," +
                 std::to_string(I[2]) + "," + std::to_string(I[3]);
             return [=](TEffects& E, const std::vector<TBitmap*>& B) {
                 return E.Contrast(B[0], S, I);
             };
         }},
        {"Saturation channel",
         [](TRandom& R, std::string& D) -> TOperation {
             const TChannel C = RandomChannel(R);
             const uint8_t F = RandomFactor(R);
             D = "channel " + std::to_string(C) + " factor " + std::to_string(F);
             return [=](TEffects& E, const std::vector<TBitmap*>& B) {
                 return E.Saturation(B[0], C, F);
             };
         }},
        {"Saturation",
         [](TRandom& R, std::string& D) -> TOperation {
             const TSelection S = RandomSelection(R);
             const uint8_t F = RandomFactor(R);
             D = Text(S) + " factor " + std::to_string(F);
             return [=](TEffects& E, const std::vector<TBitmap*>& B) {
                 return E.Saturation(B[0], S, F);
             };
         }},
        {"Solorize channel",
         [](TRandom& R, std::string& D) -> TOperation {
             const TChannel C = RandomChannel(R);
             const uint8_t F = RandomFactor(R);
             D = "channel " + std::to_string(C) + " factor " + std::to_string(F);
             return [=](TEffects& E, const std::vector<TBitmap*>& B) {
                 return E.Solorize(B[0], C, F);
             };
         }},
        {"Solorize",
         [](TRandom& R, std::string& D) -> TOperation {
             const TSelection S = RandomSelection(R);
             const uint8_t F = RandomFactor(R);
             D = Text(S) + " factor " + std::to_string(F);
             return [=](TEffects& E, const std::vector<TBitmap*>& B) {
                 return E.Solorize(B[0], S, F);
             };
         }},
        {"Posterize channel",
         [](TRandom& R, std::string& D) -> TOperation {
             const TChannel C = RandomChannel(R);
             const uint8_t F = RandomFactor(R);
             D = "channel " + std::to_string(C) + " factor " + std::to_string(F);
             return [=](TEffects& E, const std::vector<TBitmap*>& B) {
                 return E.Posterize(B[0], C, F);
             };
         }},
        {"Posterize",
         [](TRandom& R, std::string& D) -> TOperation {
             const TSelection S = RandomSelection(R);
             const uint8_t F = RandomFactor(R);
             D = Text(S) + " factor " + std::to_string(F);
             return [=](TEffects& E, const std::vector<TBitmap*>& B) {
                 return E.Posterize(B[0], S, F);
             };
         }},
        {"Noise channel",
         [](TRandom& R, std::string& D) -> TOperation {
             const TChannel C = RandomChannel(R);
             const uint8_t F = RandomFactor(R);
             D = "channel " + std::to_string(C) + " factor " + std::to_string(F);
             // The channel form of Noise takes the factor before the channel, unlike the channel
             // forms of the other operations, while the selection form below takes the factor
             // last.
             return
                 [=](TEffects& E, const std::vector<TBitmap*>& B) { return E.Noise(B[0], F, C); };
         }},
        {"Noise",
         [](TRandom& R, std::string& D) -> TOperation {
             const TSelection S = RandomSelection(R);
             const uint8_t F = RandomFactor(R);
             D = Text(S) + " factor " + std::to_string(F);
             return
                 [=](TEffects& E, const std::vector<TBitmap*>& B) { return E.Noise(B[0], S, F); };
         }},
        {"Change",
         [](TRandom& R, std::string& D) -> TOperation {
             const TChannel C = RandomChannel(R);
             // Min and Max are drawn independently and not sorted, so ranges with Min above Max
             // are compared between the routes as well.
             const uint8_t Min = AwkwardByte(R), Max = AwkwardByte(R);
             const TPixel P = RandomPixel(R);
             const TChangeType T = RandomChangeType(R);
             D = "channel " + std::to_string(C) + " " + std::to_string(Min) + ".." +
                 std::to_string(Max) + " to " + Text(P) + (T == ctEqual ? " equal" : " not equal");
             return [=](TEffects& E, const std::vector<TBitmap*>& B) {
                 return E.Change(B[0], C, Min, Max, P, T);
             };
         }},
        {"ChangeRange",
         [](TRandom& R, std::string& D) -> TOperation {
             // The bounds are not sorted here either, so one channel may have an ordinary range
             // while another has its Min above its Max.
             const TPixel Min = RandomPixel(R), Max = RandomPixel(R), P = RandomPixel(R);
             // One change type for each channel, in channel order, besides the single type T drawn
             // below, which goes to the call as a separate argument.
             const TChangeTypes Ts{RandomChangeType(R), RandomChangeType(R), RandomChangeType(R),
                                   RandomChangeType(R)};
             const TChangeType T = RandomChangeType(R);
             const bool Alpha = Uniform(R, 0, 1) != 0;
             D = Text(Min) + ".." + Text(Max) + " to " + Text(P) + " types " +
                 std::to_string(Ts[0]) + std::to_string(Ts[1]) + std::to_string(Ts[2]) +
                 std::to_string(Ts[3]) + " type " + std::to_string(T) +
                 (Alpha ? " with alpha" : " without alpha");
             return [=](TEffects& E, const std::vector<TBitmap*>& B) {
                 return E.ChangeRange(B[0], Min, Max, P, Ts, T, Alpha);
             };
         }},
    };
    return Cases;
}

// Every operation, every awkward size, every scanned format, every way of masking, with
// fresh random parameters and pixels each time.
TEST(FastPathPoint, BothRoutesLeaveTheSameBehind) {
    // The seed is fixed, so each run of the test goes through the same cases and a failure can be
    // repeated. Any added or removed draw changes all cases after it.
    TRandom R(20261221);
    for (const TOperationCase& Op : Operations())
        for (const TExtent& Size : AwkwardSizes())
            for (TPixelFormat Format : ScannedFormats())
                for (TMaskCase MaskCase : AllMaskCases)
                    for (int Round = 0; Round < 2; ++Round) {
                        std::string Parameters;
                        // The operation is made once and then handed to both routes; making it a
                        // second time would draw other parameters.
                        const TOperation Run = Op.Make(R, Parameters);
                        std::unique_ptr<TBitmap> Mask;
                        // Mask is declared outside the settings because it owns the bitmap made
                        // for them; it has to live until the comparison is over.
                        const TSettings S = MaskSettings(R, MaskCase, Size.W, Size.H, Mask);
                        const auto Bitmap = RandomBitmap(R, Size.W, Size.H, Format);
                        SCOPED_TRACE(std::string(Op.Name) + " " + Parameters + " on " +
                                     std::to_string(Size.W) + "x" + std::to_string(Size.H) +
                                     " format " + std::to_string(Format) + ", mask " +
                                     Name(MaskCase));
                        // Drawn per case, so that the random draws of Noise differ from round to
                        // round, yet passed as one value, so that both routes start from the same
                        // point of the random sequence.
                        const auto Seed = static_cast<uint32_t>(R());
                        ExpectSameRoutes(S, {Bitmap.get()}, Run, Seed);
                        if (::testing::Test::HasFailure()) return; // one case is enough to read
                    }
}

// An empty bitmap: false, nothing converted, no draw, in either route.
TEST(FastPathPoint, EmptyBitmapsAreRefusedAlike) {
    TRandom R(7);
    // Besides the fully empty size, each dimension is zero on its own, so a check of only the
    // width or only the height would be noticed.
    const TExtent Empties[] = {{0, 0}, {0, 5}, {5, 0}};
    for (const TOperationCase& Op : Operations())
        for (const TExtent& Size : Empties)
            for (TMaskCase MaskCase : {mcOff, mcEqual}) {
                std::string Parameters;
                const TOperation Run = Op.Make(R, Parameters);
                std::unique_ptr<TBitmap> Mask;
                // The mask settings are made for 3 x 3, not for the empty size: the refusal has to
                // come from the bitmap under the operation.
                const TSettings S = MaskSettings(R, MaskCase, 3, 3, Mask);
                auto Bitmap = std::make_unique<TBitmap>();
                // A format other than 32 bits is chosen on purpose: had the call converted the
                // bitmap before refusing it, the format check at the end of the loop would show
                // it.
                Bitmap->PixelFormat(pf24bit);
                Bitmap->SetSize(Size.W, Size.H);
                SCOPED_TRACE(std::string(Op.Name) + " " + Parameters);
                const TOutcome Out = ExpectSameRoutes(S, {Bitmap.get()}, Run);
                // The comparison alone would also pass if both routes returned true, so the
                // expected result is checked by itself.
                EXPECT_FALSE(Out.Returned);
                EXPECT_EQ(Out.Bitmaps[0].Format, pf24bit);
            }
}

// The bitmap under the operation is the component's own mask: each pixel's mask test reads
// the pixel's bytes before its own step writes them.
TEST(FastPathPoint, ABitmapThatIsItsOwnMaskGivesTheSameBytes) {
    TRandom R(99);
    for (const TOperationCase& Op : Operations())
        for (const TExtent& Size : AwkwardSizes())
            for (int Round = 0; Round < 4; ++Round) {
                std::string Parameters;
                const TOperation Inner = Op.Make(R, Parameters);
                TSettings S;
                S.Masked = true;
                // Has to be set before the mask is made, since RandomMask is given this pixel to
                // build the mask with.
                S.PositivePixel = RandomPixel(R);
                const auto Mask = RandomMask(R, Size.W, Size.H, S.PositivePixel);
                S.MaskBitmap = Mask.get();
                SCOPED_TRACE(std::string(Op.Name) + " " + Parameters);
                // No input bitmaps are passed: the operation works on the component's own mask,
                // which is part of the compared outcome.
                ExpectSameRoutes(
                    S, {},
                    [&](TEffects& E, const std::vector<TBitmap*>&) {
                        // MaskBitmap is asked for at the time of the call, on the component that
                        // is running. A pointer fetched beforehand would tie both routes to one
                        // particular bitmap instead of each to its own mask.
                        return Inner(E, {E.MaskBitmap()});
                    },
                    static_cast<uint32_t>(R()));
            }
}

// Bitmaps whose rows cannot be scanned or converted: the same exception, raised before any
// pixel changes. The bitmaps are large (64 MB in pf1bit), so both routes share them instead
// of working on copies: a failing call leaves them as they were, which is checked too.
TEST(FastPathPoint, TheSameExceptionsPassThrough) {
    // 4 bytes a pixel would need more than an Integer's byte offsets along the row.
    TBitmap TooLong;
    TooLong.PixelFormat(pf1bit);
    // 536870912 pixels of 4 bytes make 2147483648 bytes, one more than the largest 32-bit signed
    // integer, 2147483647.
    TooLong.SetSize(536870912, 1);
    // Addressable rows, but more pixels than 32 bits may hold.
    TBitmap TooLarge;
    TooLarge.PixelFormat(pf1bit);
    // One row needs 268435457 * 4 = 1073741828 bytes, which still fits a 32-bit signed integer.
    // The two rows together hold 536870914 pixels, so this case gets past the row check and fails
    // on the pixel count.
    TooLarge.SetSize(268435457, 2);
    TBitmap Small;
    Small.PixelFormat(pf1bit);
    // A single pixel converts without trouble, so in the case that uses it the exception can only
    // come from the mask.
    Small.SetSize(1, 1);

    // The component's MaskBitmap set to Mask for the call, and given back.
    struct TLentMask {
        // Doing this in a constructor and destructor matters because the calls raise: the
        // destructor also runs while the exception passes through, so the component has its own
        // mask back before the exception reaches the code that records the outcome.
        TEffects& E;
        TBitmap* Own;
        TLentMask(TEffects& AE, TBitmap* Mask) : E(AE), Own(AE.MaskBitmap()) {
            E.MaskBitmap(Mask);
            // With a null Mask the call runs unmasked, so the first two cases fail on the bitmap
            // alone.
            E.Masked(Mask != nullptr);
        }
        ~TLentMask() {
            E.MaskBitmap(Own);
            E.Masked(false);
        }
    };
    // The cases below refer to these calls by position: 0 is Fill, 1 Invert, 2 Posterize, 3 Noise
    // and 4 Change. A new call belongs at the end, or the numbers in the cases have to follow.
    const std::vector<std::function<bool(TEffects&, TBitmap*)>> Calls{
        [](TEffects& E, TBitmap* B) {
            return E.Fill(B, AllChannels, TPixel{1, 2, 3, 4});
        },
        [](TEffects& E, TBitmap* B) { return E.Invert(B, chAlpha); },
        [](TEffects& E, TBitmap* B) { return E.Posterize(B, AllChannels, 40); },
        [](TEffects& E, TBitmap* B) { return E.Noise(B, 9, chRed); },
        [](TEffects& E, TBitmap* B) {
            return E.Change(B, chRed, 0, 255, TPixel{1, 2, 3, 4}, ctEqual);
        },
    };
    // A failed conversion of these sizes takes about a second: two calls each are enough.
    struct TCase {
        const char* Name;
        TBitmap* Bitmap;
        TBitmap* Mask;
        // Positions in the outer Calls vector, not functions: {1, 3} runs Invert and Noise.
        std::vector<size_t> Calls;
    };
    const TCase Cases[] = {
        {"a row too long for the scan's byte offsets", &TooLong, nullptr, {0, 1, 2, 3, 4}},
        {"a conversion to 32 bits past the pixel limit", &TooLarge, nullptr, {1, 3}},
        {"a mask whose conversion passes the pixel limit", &Small, &TooLarge, {0, 4}},
    };
    for (const TCase& C : Cases)
        for (size_t i : C.Calls) {
            SCOPED_TRACE(std::string(C.Name) + ", call " + std::to_string(i));
            // Settings and inputs are empty because the lambda reaches the shared bitmaps through
            // C. Each route therefore sees what the one before it left, which works only as long
            // as a failing call changes nothing that the next one depends on.
            const TOutcome Out = ExpectSameRoutes({}, {}, [&](TEffects& E, const auto&) {
                TLentMask Lent(E, C.Mask);
                // This is the outer vector of functions; C.Calls only supplied the index i.
                return Calls[i](E, C.Bitmap);
            });
            // Two calls that both succeeded would compare as equal, so the test also insists that
            // something was raised.
            EXPECT_NE(Out.Raised, "");
            // Both large bitmaps are checked after each call, whichever one the case used, so the
            // first call that converts one of them is the one reported.
            EXPECT_EQ(TooLong.PixelFormat(), pf1bit);
            EXPECT_EQ(TooLarge.PixelFormat(), pf1bit);
        }
    // The scan converts the bitmap before it turns to the mask.
    EXPECT_EQ(Small.PixelFormat(), pf32bit);
}

// Mask fitting paints through Fill, which on TEffects itself takes its row loop: the fitted
// masks come out the same, stretched or centred, larger or smaller than MaskBitmap.
TEST(FastPathPoint, MaskFittingPaintsTheSameMasks) {
    TRandom R(31);
    for (const TExtent& Size : AwkwardSizes())
        for (const TExtent& Target : AwkwardSizes())
            for (bool Scale : {false, true})
                for (bool Empty : {false, true}) {
                    TSettings S;
                    S.Masked = Uniform(R, 0, 1) != 0;
                    S.NegativePixel = RandomPixel(R);
                    // Made even when Empty leaves it unused, so that the sequence of random draws
                    // does not depend on that flag.
                    const auto Mask = RandomMask(R, Size.W, Size.H, S.PositivePixel);
                    if (!Empty) S.MaskBitmap = Mask.get();
                    // The bitmap to be filled starts with random pixels in a size and format of
                    // its own, so old content that one route kept and the other replaced would
                    // show up in the comparison.
                    const auto Into = RandomBitmap(R, 3, 2, pf24bit);
                    SCOPED_TRACE(std::to_string(Size.W) + "x" + std::to_string(Size.H) + " to " +
                                 std::to_string(Target.W) + "x" + std::to_string(Target.H) +
                                 (Scale ? " scaled" : " centred") + (Empty ? ", empty" : ""));
                    ExpectSameRoutes(S, {Into.get()}, [&](TEffects& E, const auto& B) {
                        // ComputeMask gets a separate bitmap to fill, CorrectMask gets none and
                        // works on the component itself. Its width and height are swapped: a
                        // target of 5 x 2 for the first call becomes 2 x 5 for the second, so one
                        // round covers two shapes.
                        E.ComputeMask(B[0], MakeSize(Target.W, Target.H), Scale);
                        E.CorrectMask(MakeSize(Target.H, Target.W), Scale);
                        // The operation type needs a result; here only the bitmaps and the state
                        // left behind matter.
                        return true;
                    });
                }
}

// ---- overrides stay in force

// Counts the calls of every overridable method that the point operations use, and does
// what TEffects does.
class TCounting : public TEffects {
public:
    using TEffects::TEffects;
    // The key is the method's name, and an entry appears with the first call. A method that was
    // not called has no entry, so comparing the whole map also catches calls that were not
    // expected.
    std::map<std::string, int> Calls;

// The macro turns its argument into both the method and the key: COUNTED_STEP(DoFill) overrides
// DoFill and counts under "DoFill". The call to TEffects is qualified, which bypasses virtual
// dispatch; an unqualified call would come back to the override and never end.
#define COUNTED_STEP(Name)                                                                         \
    void Name(const TPixelRef& PixelRef, int32_t& HorzIndex, int32_t& VertIndex, void* Data,       \
              bool& Continue) override {                                                           \
        ++Calls[#Name];                                                                            \
        TEffects::Name(PixelRef, HorzIndex, VertIndex, Data, Continue);                            \
    }
    COUNTED_STEP(DoFill)
    COUNTED_STEP(DoInvert)
    COUNTED_STEP(DoIncrease)
    COUNTED_STEP(DoContrast)
    COUNTED_STEP(DoSaturation)
    COUNTED_STEP(DoSolorize)
    COUNTED_STEP(DoPosterize)
    COUNTED_STEP(DoNoise)
    COUNTED_STEP(DoChange)
    COUNTED_STEP(DoChangeRange)
#undef COUNTED_STEP

    void AdjustContrast(uint8_t& Value, TIncrement Increment) override {
        // Value is passed on by reference, so the adjustment made by TEffects reaches the caller's
        // byte directly.
        ++Calls["AdjustContrast"];
        TEffects::AdjustContrast(Value, Increment);
    }
    bool CheckSelection(TSelection ASelection, TChannels AExcluded) override {
        // Counted both for the single check of a whole operation and for checks made pixel by
        // pixel; the expected numbers of the cases below tell the two apart.
        ++Calls["CheckSelection"];
        return TEffects::CheckSelection(ASelection, AExcluded);
    }
    bool CheckValue(uint8_t Value, uint8_t Min, uint8_t Max, TChangeType ChangeType) override {
        ++Calls["CheckValue"];
        return TEffects::CheckValue(Value, Min, Max, ChangeType);
    }
    bool CheckPixel(const TPixelRef& PixelRef, TPixel Min, TPixel Max, TChangeTypes ChangeTypes,
                    TChangeType ChangeType, bool Alpha) override {
        ++Calls["CheckPixel"];
        return TEffects::CheckPixel(PixelRef, Min, Max, ChangeTypes, ChangeType, Alpha);
    }
    void ScanPixel(const TPixelRef& PixelRef, int32_t& HorzIndex, int32_t& VertIndex, void* Data,
                   bool& Continue, bool& Moved) override {
        ++Calls["ScanPixel"];
        TEffects::ScanPixel(PixelRef, HorzIndex, VertIndex, Data, Continue, Moved);
    }
    // Declaring one ScanBitmap here hides the inherited overloads of that name; the using
    // declaration below makes those of TCustomEffects visible again.
    bool ScanBitmap(TBitmap* Bitmap, void* Data, TBitmap* Mask) override {
        ++Calls["ScanBitmap"];
        return TEffects::ScanBitmap(Bitmap, Data, Mask);
    }
    using TCustomEffects::ScanBitmap;
};

TEST(FastPathPoint, OverriddenMethodsAreCalledAsOften) {
    // A 4 x 3 bitmap, masked to the 6 pixels of its left half.
    constexpr int32_t W = 4, H = 3, Visited = 6;
    struct TCase {
        const char* Name;
        std::function<bool(TEffects&, TBitmap*)> Run;
        // The complete set of counts: a method missing from this map must not be called at all.
        std::map<std::string, int> Expected;
    };
    // Blue and red, so that two channels take part and two do not.
    const TSelection BR{true, false, true, false};
    // Each case expects one ScanBitmap, and one ScanPixel and one step for each of the 6 visited
    // pixels. The operations called with a selection add a single CheckSelection; Fill is called
    // in its channel form here and expects none.
    const TCase Cases[] = {
        {"Fill",
         [](TEffects& E, TBitmap* B) { return E.Fill(B, chRed, 9); },
         {{"ScanBitmap", 1}, {"ScanPixel", Visited}, {"DoFill", Visited}}},
        {"Invert",
         [&](TEffects& E, TBitmap* B) { return E.Invert(B, BR); },
         {{"CheckSelection", 1}, {"ScanBitmap", 1}, {"ScanPixel", Visited}, {"DoInvert", Visited}}},
        {"Increase",
         [&](TEffects& E, TBitmap* B) {
             return E.Increase(B, BR, NoChannels, TIncrements{9, 0, -9, 0});
         },
         {{"CheckSelection", 1},
          {"ScanBitmap", 1},
          {"ScanPixel", Visited},
          {"DoIncrease", Visited}}},
        {"Contrast",
         [&](TEffects& E, TBitmap* B) {
             // AdjustContrast is counted per selected channel: 2 channels times 6 pixels gives 12
             // calls. Both increments are non-zero, one in each direction.
             return E.Contrast(B, BR, TIncrements{60, 0, -60, 0});
         },
         {{"CheckSelection", 1},
          {"ScanBitmap", 1},
          {"ScanPixel", Visited},
          {"DoContrast", Visited},
          {"AdjustContrast", 2 * Visited}}},
        {"Saturation",
         [&](TEffects& E, TBitmap* B) { return E.Saturation(B, BR, 100); },
         {{"CheckSelection", 1},
          {"ScanBitmap", 1},
          {"ScanPixel", Visited},
          {"DoSaturation", Visited}}},
        {"Solorize",
         [&](TEffects& E, TBitmap* B) { return E.Solorize(B, BR, 100); },
         {{"CheckSelection", 1},
          {"ScanBitmap", 1},
          {"ScanPixel", Visited},
          {"DoSolorize", Visited}}},
        {"Posterize",
         [&](TEffects& E, TBitmap* B) { return E.Posterize(B, BR, 40); },
         {{"CheckSelection", 1},
          {"ScanBitmap", 1},
          {"ScanPixel", Visited},
          {"DoPosterize", Visited}}},
        {"Noise",
         [&](TEffects& E, TBitmap* B) { return E.Noise(B, BR, 30); },
         {{"CheckSelection", 1}, {"ScanBitmap", 1}, {"ScanPixel", Visited}, {"DoNoise", Visited}}},
        {"Change",
         [](TEffects& E, TBitmap* B) {
             return E.Change(B, chGreen, 0, 128, TPixel{1, 2, 3, 4}, ctEqual);
         },
         {{"ScanBitmap", 1},
          {"ScanPixel", Visited},
          {"DoChange", Visited},
          {"CheckValue", Visited}}},
        {"ChangeRange",
         [](TEffects& E, TBitmap* B) {
             // CheckSelection is expected 6 times here, once for each visited pixel, and not once
             // for the whole call as with the selection operations.
             return E.ChangeRange(
                 B, TPixel{0, 0, 0, 0}, TPixel{100, 100, 100, 100}, TPixel{1, 2, 3, 4},
                 TChangeTypes{ctEqual, ctNotEqual, ctEqual, ctNotEqual}, ctEqual, true);
         },
         {{"ScanBitmap", 1},
          {"ScanPixel", Visited},
          {"DoChangeRange", Visited},
          {"CheckPixel", Visited},
          {"CheckSelection", Visited}}},
    };
    TRandom R(3);
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        const auto Original = RandomBitmap(R, W, H, pf32bit);
        // Two copies of one original, so that the two components start from identical bytes and
        // the results can be compared directly.
        TBitmap A, B;
        A.Assign(Original.get());
        B.Assign(Original.get());
        TEffects Plain(nullptr);
        // Created anew for each case, so its counts start empty.
        TCounting Counting(nullptr);
        // Both components get the same mask by the same steps. The casts give the list one element
        // type; from two different pointer types the loop could not deduce it.
        for (TEffects* E : {static_cast<TEffects*>(&Plain), static_cast<TEffects*>(&Counting)}) {
            E->Masked(true);
            E->MaskBitmap()->PixelFormat(pf32bit);
            E->MaskBitmap()->SetSize(W, H);
            // Columns 0 and 1 are filled with 0xFF and columns 2 and 3 with 0x7F: 2 columns in 3
            // rows are the 6 visited pixels. PositivePixel is not set here, so the count relies on
            // its default matching the 0xFF pixels.
            for (int32_t y = 0; y < H; ++y)
                for (int32_t x = 0; x < W; ++x)
                    std::memset(E->MaskBitmap()->ScanLine(y) + 4 * x, x < W / 2 ? 0xFF : 0x7F, 4);
        }
        // The seed is set again before the second call, because Noise draws from the shared random
        // sequence and would otherwise continue where the first call stopped.
        SetRandSeed(77);
        EXPECT_TRUE(C.Run(Plain, &A));
        SetRandSeed(77);
        EXPECT_TRUE(C.Run(Counting, &B));
        EXPECT_EQ(Counting.Calls, C.Expected);
        // Plain takes the row loops and Counting the steps, so equal states also show that the
        // counted route did the same work.
        EXPECT_TRUE(StateOf(A) == StateOf(B));
    }
}

// An override that changes the arithmetic: its results, not TEffects' own, come out.
TEST(FastPathPoint, AnOverriddenStepDecidesTheResult) {
    class TZeroInvert : public TEffects {
    public:
        using TEffects::TEffects;

    protected:
        // Writes only the blue byte, with a value that a true inversion of the prepared pixels
        // would not give, and leaves the other three channels alone.
        void DoInvert(const TPixelRef& PixelRef, int32_t&, int32_t&, void*, bool&) override {
            *PixelRef[chBlue] = 0;
        }
    };
    TZeroInvert E(nullptr);
    TRandom R(11);
    const auto B = RandomBitmap(R, 5, 3, pf32bit);
    // Blue is set to 200 everywhere: a regular inversion would give 255 - 200 = 55, so a 0 can
    // only come from the override. A random blue of 255 would invert to 0 and hide the difference.
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 5; ++x) B->ScanLine(y)[4 * x] = 200;
    // Taken after blue was set and before the call, as the reference for the channels that must
    // not change.
    const auto Before = StateOf(*B);
    EXPECT_TRUE(E.Invert(B.get(), AllChannels));
    const auto After = StateOf(*B);
    // With 4 bytes a pixel, each index divisible by 4 is a blue byte and has to be 0. The others
    // must equal their old values, although AllChannels was asked for: no regular inversion may
    // run besides the override.
    for (size_t i = 0; i < After.Bytes.size(); ++i)
        EXPECT_EQ(After.Bytes[i], i % 4 == 0 ? 0 : Before.Bytes[i]) << i;
}

// ---- the shared preparation and its rows

// ScanRows hands out the rows of the pixels that ScanBitmap visits; the mask test of the
// row loops selects the same ones.
class TOpenEffects : public TEffects {
public:
    using TEffects::TEffects;
};

struct TVisitRecorder {
    std::vector<std::pair<int32_t, int32_t>> Visits;
    // HorzIndex is a byte offset along the 32-bit row, so it is divided by 4 to get the column: 8
    // is pixel 2. The references are left unchanged, so that recording does not steer the scan.
    void Handle(const TPixelRef&, int32_t& HorzIndex, int32_t& VertIndex, void*, bool&) {
        Visits.emplace_back(HorzIndex / 4, VertIndex);
    }
};

// One run collects coordinates from the rows that ScanRows hands out, the other from the event
// that ScanBitmap raises per pixel. The lists are then compared together with results, exceptions
// and bitmaps.
TEST(FastPathRowScan, VisitsWhatThePixelScanVisitsWithAPassedMaskOrMaskBitmap) {
    TRandom R(123);
    // How the mask passed as an argument relates to the bitmap; it varies independently of
    // MaskCase, which governs the component's own mask, so each combination of the two is tried.
    enum TPassed { paNone, paSmaller, paEqual, paLarger, paEqual24 };
    for (const TExtent& Size : AwkwardSizes())
        for (TPixelFormat Format : ScannedFormats())
            for (TMaskCase MaskCase : AllMaskCases)
                for (TPassed Passed : {paNone, paSmaller, paEqual, paLarger, paEqual24}) {
                    std::unique_ptr<TBitmap> MaskBitmap;
                    const TSettings S = MaskSettings(R, MaskCase, Size.W, Size.H, MaskBitmap);
                    const auto Bitmap = RandomBitmap(R, Size.W, Size.H, Format);
                    std::unique_ptr<TBitmap> PassedMask;
                    switch (Passed) {
                    case paNone:
                        break;
                    case paSmaller:
                        // The width never drops below 1, so for a bitmap one pixel wide this mask
                        // is in fact of equal size. A width of 5 gives a mask of width 4.
                        PassedMask =
                            RandomMask(R, std::max(Size.W - 1, 1), Size.H, S.PositivePixel);
                        break;
                    case paEqual:
                        PassedMask = RandomMask(R, Size.W, Size.H, S.PositivePixel);
                        break;
                    case paLarger:
                        // Larger by different amounts in the two directions: 5 x 3 gets a mask of
                        // 7 x 4.
                        PassedMask = RandomMask(R, Size.W + 2, Size.H + 1, S.PositivePixel);
                        break;
                    case paEqual24:
                        // The size matches but the format is not 32 bits; what either route does
                        // to this mask is seen when the bitmaps are compared.
                        PassedMask = RandomMask(R, Size.W, Size.H, S.PositivePixel, pf24bit);
                        break;
                    }
                    SCOPED_TRACE(std::to_string(Size.W) + "x" + std::to_string(Size.H) +
                                 " format " + std::to_string(Format) + ", mask " + Name(MaskCase) +
                                 ", passed " + std::to_string(Passed));
                    std::vector<std::pair<int32_t, int32_t>> Rows;
                    const auto ByRows = [&](TEffects& E, const std::vector<TBitmap*>& B) {
                        // The second bitmap of the run, if there is one, is the passed mask;
                        // without it the call gets null, just as in the pixel scan below.
                        return TRowLoops::ScanRows(
                            E, B[0], B.size() > 1 ? B[1] : nullptr,
                            [&](uint8_t* Line, const uint8_t* MaskLine, int32_t W, int32_t Y) {
                                // The callback must get the full width and the bitmap's own row
                                // memory, not a copy, since the row loops write through this
                                // pointer.
                                EXPECT_EQ(W, B[0]->Width());
                                EXPECT_EQ(Line, B[0]->ScanLine(Y));
                                // A null MaskLine means that the whole row is visited. Otherwise a
                                // pixel counts when Selects accepts its mask pixel against
                                // PositivePixel, which is taken from the running component.
                                for (int32_t X = 0; X < W; ++X)
                                    if (!MaskLine ||
                                        RowScan::Selects(MaskLine, X,
                                                         RowScan::Word(E.PositivePixel())))
                                        Rows.emplace_back(X, Y);
                            });
                    };
                    TVisitRecorder Recorder;
                    std::vector<const TBitmap*> Inputs{Bitmap.get()};
                    if (PassedMask) Inputs.push_back(PassedMask.get());
                    // Both runs use the same class, settings, inputs and seed, so the way of
                    // scanning is the only difference between them.
                    const TOutcome A = FastPath::RunOn<TOpenEffects>(S, Inputs, ByRows, 1);
                    const TOutcome B = FastPath::RunOn<TOpenEffects>(
                        S, Inputs,
                        [&](TEffects& E, const std::vector<TBitmap*>& Bs) {
                            // The recorder stands in as the scan event for this scan, and the
                            // former handler is put back afterwards, so the component does not
                            // keep a pointer to the recorder.
                            const TScanEvent Saved = E.OnScan();
                            E.OnScan(TScanEvent::Bind<&TVisitRecorder::Handle>(&Recorder));
                            const bool Result =
                                E.ScanBitmap(Bs[0], nullptr, Bs.size() > 1 ? Bs[1] : nullptr);
                            E.OnScan(Saved);
                            return Result;
                        },
                        1);
                    // The lists are compared in order, so the pixels must be visited in the same
                    // sequence and not merely be the same set.
                    EXPECT_EQ(Rows, Recorder.Visits);
                    EXPECT_EQ(A.Returned, B.Returned);
                    EXPECT_EQ(A.Raised, B.Raised);
                    // Fatal on purpose: the loop below indexes B.Bitmaps with positions from
                    // A.Bitmaps.
                    ASSERT_EQ(A.Bitmaps.size(), B.Bitmaps.size());
                    for (size_t i = 0; i < A.Bitmaps.size(); ++i)
                        EXPECT_TRUE(A.Bitmaps[i] == B.Bitmaps[i]) << "bitmap " << i;
                    // The component's own mask must also end up the same, including any change the
                    // scan made to it.
                    EXPECT_TRUE(A.MaskBitmap == B.MaskBitmap);
                    if (::testing::Test::HasFailure()) return;
                }
}

} // namespace
