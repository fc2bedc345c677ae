// Null bitmaps and streams handed to the operations: each is refused with an exception that
// names the operation and the argument, before any other argument is touched. A null that
// the interface gives a meaning (no mask, no background, a skipped channel) stays allowed.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "effects/Effects.h"
#include "image/GrayBitmap.h"
#include "image/MemoryStream.h"

using namespace effects;

namespace {

// A descendant overriding a step: its operations take the scans' route.
class TOverriding : public TEffects {
public:
    using TEffects::TEffects;

protected:
    void DoInvert(const TPixelRef& PixelRef, int32_t& HorzIndex, int32_t& VertIndex, void* Data,
                  bool& Continue) override {
        // Passes everything on unchanged, so the results are those of TEffects; what counts is
        // that the step is overridden.
        TEffects::DoInvert(PixelRef, HorzIndex, VertIndex, Data, Continue);
    }
};

// The arguments that are not null: a 3 x 3 pf24bit bitmap (an operation that went on would
// put it in 32 bits), a gray bitmap and a stream of one byte.
struct TArguments {
    TBitmap Bitmap;
    TGrayBitmap Gray;
    TMemoryStream Stream;
    TArguments() {
        // 24 bits on purpose: a conversion to 32 bits would show in the Format that StateOf
        // records.
        Bitmap.PixelFormat(pf24bit);
        Bitmap.SetSize(3, 3);
        for (int32_t y = 0; y < 3; ++y)
            for (int32_t x = 0; x < 3; ++x)
                Bitmap.Canvas()->Pixels(x, y, RGB(uint8_t(40 * x), uint8_t(50 * y), 7));
        // 2 x 2, unlike the 3 x 3 bitmap, so an operation that fitted the gray bitmap to the other
        // one would change its width.
        Gray.Width(2);
        Gray.Height(2);
        Stream.Size(1);
    }
};

// What is compared before and after a refused call. Of the gray bitmap only the width is kept, and
// of the stream only the size. The defaulted comparison covers each member, so a field added here
// is compared without further work, provided StateOf fills it.
struct TState {
    TPixelFormat Format;
    int32_t Width, Height, GrayWidth;
    int64_t StreamSize;
    std::vector<uint8_t> Bytes;
    bool operator==(const TState&) const = default;
};
TState StateOf(const TArguments& A) {
    // Bytes starts empty and is filled row by row below.
    TState S{A.Bitmap.PixelFormat(), A.Bitmap.Width(), A.Bitmap.Height(),
             A.Gray.Width(),         A.Stream.Size(),  {}};
    // Nine bytes are a row's 3 pixels of 3 bytes, without the padding, so 27 bytes are kept in
    // all. The 9 is tied to the width and format set in TArguments and has to change with them. If
    // an operation had gone to 32 bits, nine bytes would still lie within the 12 of a row, and
    // Format would give the change away.
    for (int32_t y = 0; y < A.Bitmap.Height(); ++y)
        S.Bytes.insert(S.Bytes.end(), A.Bitmap.ScanLine(y), A.Bitmap.ScanLine(y) + 9);
    return S;
}

// One refused call together with the complete text its exception must have. The same text may
// stand more than once, for the overloads of one operation.
struct TCase {
    const char* Message;
    // Gets the object under test and the arguments from outside, so that one entry can be run on
    // fresh ones in each combination.
    std::function<void(TEffects&, TArguments&)> Call;
};

// One channel is selected, so a selection without channels cannot be what stops a call.
const TSelection Red = {false, false, true, false};
const TIncrements Incs = {10, 10, 10, 10};
const TPixel Px = {1, 2, 3, 4};

// Operations with one form for a channel and another for a selection mostly have a case for each,
// as the two forms are separate entry points. With two bitmaps, the one that is not null is
// A.Bitmap, whose state is compared afterwards. A new operation needs an entry here, because
// nothing else in the test finds it.
std::vector<TCase> Cases() {
    // Has the type TBitmap*, so it selects the overload for bitmaps; a bare nullptr would fit any
    // pointer parameter, a stream's included. The lambdas capture by copy because they are called
    // after this function has returned.
    TBitmap* const N = nullptr;
    return {
        {"Fill: Bitmap is null", [=](TEffects& E, TArguments&) { E.Fill(N, chRed, 9); }},
        {"Fill: Bitmap is null", [=](TEffects& E, TArguments&) { E.Fill(N, Red, Px); }},
        {"Invert: Bitmap is null", [=](TEffects& E, TArguments&) { E.Invert(N, chRed); }},
        {"Invert: Bitmap is null", [=](TEffects& E, TArguments&) { E.Invert(N, Red); }},
        {"Increase: Bitmap is null",
         [=](TEffects& E, TArguments&) { E.Increase(N, chRed, 5, false); }},
        {"Increase: Bitmap is null",
         [=](TEffects& E, TArguments&) { E.Increase(N, Red, NoChannels, Incs); }},
        {"Contrast: Bitmap is null", [=](TEffects& E, TArguments&) { E.Contrast(N, chRed, 5); }},
        {"Contrast: Bitmap is null", [=](TEffects& E, TArguments&) { E.Contrast(N, Red, Incs); }},
        {"Saturation: Bitmap is null",
         [=](TEffects& E, TArguments&) { E.Saturation(N, chRed, 5); }},
        {"Saturation: Bitmap is null", [=](TEffects& E, TArguments&) { E.Saturation(N, Red, 5); }},
        {"Solorize: Bitmap is null", [=](TEffects& E, TArguments&) { E.Solorize(N, chRed, 5); }},
        {"Solorize: Bitmap is null", [=](TEffects& E, TArguments&) { E.Solorize(N, Red, 5); }},
        {"Posterize: Bitmap is null", [=](TEffects& E, TArguments&) { E.Posterize(N, chRed, 5); }},
        {"Posterize: Bitmap is null", [=](TEffects& E, TArguments&) { E.Posterize(N, Red, 5); }},
        {"Noise: Bitmap is null", [=](TEffects& E, TArguments&) { E.Noise(N, 5, chRed); }},
        {"Noise: Bitmap is null", [=](TEffects& E, TArguments&) { E.Noise(N, Red, 5); }},
        {"Change: Bitmap is null",
         [=](TEffects& E, TArguments&) { E.Change(N, chRed, 1, 9, Px, ctEqual); }},
        {"ChangeRange: Bitmap is null",
         [=](TEffects& E, TArguments&) {
             // The same pixel serves for all three values; they have no influence on the refusal.
             E.ChangeRange(N, Px, Px, Px, {ctEqual, ctEqual, ctEqual, ctEqual}, ctEqual, true);
         }},
        {"Blur: SourceBitmap is null",
         [=](TEffects& E, TArguments& A) { E.Blur(N, &A.Bitmap, 1, chRed); }},
        {"Blur: TargetBitmap is null",
         [=](TEffects& E, TArguments& A) { E.Blur(&A.Bitmap, N, 1, chRed); }},
        {"Blur: TargetBitmap is null",
         [=](TEffects& E, TArguments& A) { E.Blur(&A.Bitmap, N, Red, 1); }},
        {"Sharpen: SourceBitmap is null",
         [=](TEffects& E, TArguments& A) { E.Sharpen(N, &A.Bitmap, 1, 5, 50, stContrast, chRed); }},
        {"Sharpen: TargetBitmap is null",
         [=](TEffects& E, TArguments& A) { E.Sharpen(&A.Bitmap, N, Red, 1, 5, 50, stContrast); }},
        {"Pixelate: Bitmap is null",
         [=](TEffects& E, TArguments&) { E.Pixelate(N, MakeSize(2, 2), chRed); }},
        {"Pixelate: Bitmap is null",
         [=](TEffects& E, TArguments&) { E.Pixelate(N, Red, MakeSize(2, 2)); }},
        {"RoughBlur: Bitmap is null",
         [=](TEffects& E, TArguments&) { E.RoughBlur(N, MakeSize(2, 2), 1, true, chRed); }},
        {"RoughBlur: Bitmap is null",
         [=](TEffects& E, TArguments&) { E.RoughBlur(N, Red, MakeSize(2, 2), 1, false); }},
        {"RotateCustom: SourceBitmap is null",
         [=](TEffects& E, TArguments& A) { E.RotateCustom(N, &A.Bitmap, 0.5L, nullptr); }},
        {"RotateCustom: TargetBitmap is null",
         [=](TEffects& E, TArguments& A) { E.RotateCustom(&A.Bitmap, N, 0.5L, nullptr); }},
        {"RotateLeft: SourceBitmap is null",
         [=](TEffects& E, TArguments& A) { E.RotateLeft(N, &A.Bitmap, nullptr); }},
        {"RotateLeft: TargetBitmap is null",
         [=](TEffects& E, TArguments& A) { E.RotateLeft(&A.Bitmap, N, nullptr); }},
        {"Rotate: TargetBitmap is null",
         [=](TEffects& E, TArguments& A) { E.Rotate(&A.Bitmap, N, nullptr); }},
        {"RotateRight: SourceBitmap is null",
         [=](TEffects& E, TArguments& A) { E.RotateRight(N, &A.Bitmap, nullptr); }},
        {"Mirror: TargetBitmap is null",
         [=](TEffects& E, TArguments& A) { E.Mirror(&A.Bitmap, N, nullptr); }},
        {"RotateAndMirror: SourceBitmap is null",
         [=](TEffects& E, TArguments& A) { E.RotateAndMirror(N, &A.Bitmap, nullptr); }},
        {"Insert: SourceBitmap is null",
         [=](TEffects& E, TArguments& A) { E.Insert(N, &A.Bitmap, 0, 0, false); }},
        {"Insert: TargetBitmap is null",
         [=](TEffects& E, TArguments& A) { E.Insert(&A.Bitmap, N, 0, 0, true); }},
        {"Separate: SourceBitmap is null",
         [=](TEffects& E, TArguments& A) { E.Separate(N, &A.Gray, chRed); }},
        {"Separate: TargetBitmap is null",
         [=](TEffects& E, TArguments& A) { E.Separate(&A.Bitmap, nullptr, chRed); }},
        {"Separate: Bitmap is null",
         [=](TEffects& E, TArguments& A) { E.Separate(N, TGrayBitmaps{&A.Gray}); }},
        {"Assemble: SourceBitmap is null",
         [=](TEffects& E, TArguments& A) { E.Assemble(nullptr, &A.Bitmap, chRed); }},
        {"Assemble: TargetBitmap is null",
         [=](TEffects& E, TArguments& A) { E.Assemble(&A.Gray, N, chRed); }},
        {"Assemble: Bitmap is null",
         [=](TEffects& E, TArguments& A) { E.Assemble(TGrayBitmaps{&A.Gray}, N); }},
        {"Import: Stream is null",
         [=](TEffects& E, TArguments& A) { E.Import(nullptr, &A.Bitmap, dtEven, 1, 0); }},
        {"Import: Bitmap is null",
         [=](TEffects& E, TArguments& A) { E.Import(&A.Stream, N, dtEven, 1, 0); }},
        {"Export: Stream is null",
         [=](TEffects& E, TArguments& A) { E.Export(nullptr, &A.Bitmap, dtEven, 1, 1, 0); }},
        {"Export: Bitmap is null",
         [=](TEffects& E, TArguments& A) { E.Export(&A.Stream, N, dtEven, 1, 1, 0); }},
        {"ScanBitmap: Stream is null",
         [=](TEffects& E, TArguments& A) {
             // A bare nullptr is enough in this call, as the arguments after it fit the stream
             // form.
             E.ScanBitmap(nullptr, &A.Bitmap, stImport, dtEven, 1, 0);
         }},
        {"ScanBitmap: Bitmap is null",
         [=](TEffects& E, TArguments& A) { E.ScanBitmap(&A.Stream, N, stExport, dtEven, 1, 0); }},
        {"ScanBitmap: Bitmap is null",
         [=](TEffects& E, TArguments& A) { E.ScanBitmap(N, nullptr, &A.Bitmap); }},
        {"ScanPair: SourceBitmap is null",
         [=](TEffects& E, TArguments& A) { E.ScanPair(N, &A.Bitmap, nullptr, nullptr); }},
        {"ScanPair: TargetBitmap is null",
         [=](TEffects& E, TArguments& A) { E.ScanPair(&A.Bitmap, N, nullptr, nullptr); }},
        {"ScanRange: Bitmap is null",
         [=](TEffects& E, TArguments& A) {
             // The bitmap that is present stands in another position here, so touching it before
             // the check of the first argument would show in the state.
             E.ScanRange(N, MakeSize(2, 2), nullptr, &A.Bitmap, nullptr);
         }},
        {"GetBitmapCapacity: Bitmap is null",
         [=](TEffects& E, TArguments&) { E.GetBitmapCapacity(N); }},
        {"ComputeBitmap: SourceBitmap is null",
         [=](TEffects& E, TArguments& A) {
             // Named variables, which can bind to a non-const reference where a literal 0 could
             // not.
             int32_t X = 0, Y = 0;
             E.ComputeBitmap(N, &A.Bitmap, MakeSize(2, 2), X, Y);
         }},
        {"ComputeBitmap: TargetBitmap is null",
         [=](TEffects& E, TArguments& A) {
             int32_t X = 0, Y = 0;
             E.ComputeBitmap(&A.Bitmap, N, MakeSize(2, 2), X, Y);
         }},
        {"CopyBitmap: SourceBitmap is null",
         [=](TEffects& E, TArguments& A) { E.CopyBitmap(N, &A.Bitmap, MakeSize(2, 2)); }},
        {"CopyBitmap: TargetBitmap is null",
         [=](TEffects& E, TArguments& A) { E.CopyBitmap(&A.Bitmap, N, MakeSize(2, 2)); }},
        {"ScaleBitmap: Bitmap is null",
         [=](TEffects& E, TArguments&) {
             // N is const and could not bind to a reference to a non-const pointer; a local
             // pointer fits either kind of parameter.
             TBitmap* B = nullptr;
             E.ScaleBitmap(B, MakeSize(2, 2));
         }},
        {"ComputeMask: TargetBitmap is null",
         [=](TEffects& E, TArguments&) { E.ComputeMask(N, MakeSize(2, 2), true); }},
        {"ComputeMask: Mask is null",
         [=](TEffects& E, TArguments&) { E.ComputeMask(N, MakeSize(2, 2), MakeSize(2, 2), 0, 0); }},
    };
}

// Masking in force with a mask of the bitmap's size, so that an operation that went on past
// its check would convert the bitmap and the mask.
void Mask(TEffects& E) {
    // The mask gets 24 bits for the same reason as the bitmap: the test looks at its format
    // afterwards to see whether a conversion took place.
    E.Masked(true);
    E.MaskBitmap()->PixelFormat(pf24bit);
    E.MaskBitmap()->SetSize(3, 3);
}

} // namespace

TEST(HardeningNullArguments, EveryOperationRefusesANullBitmapOrStreamBeforeTouchingAnything) {
    // Each entry runs four times, with and without the override and with and without a mask, since
    // the check has to come first on each of these routes.
    for (const TCase& C : Cases())
        for (bool Overridden : {false, true})
            for (bool Masked : {false, true}) {
                SCOPED_TRACE(std::string(C.Message) + (Overridden ? ", subclass" : "") +
                             (Masked ? ", masked" : ""));
                // Both objects and the arguments are made anew in each round, so a mask or a
                // converted bitmap cannot reach the next case.
                TEffects Plain(nullptr);
                TOverriding Sub(nullptr);
                // A reference to either object. Sub is not sliced, so its override stays in force
                // when called through E.
                TEffects& E = Overridden ? Sub : Plain;
                if (Masked) Mask(E);
                TArguments A;
                // Taken after the mask is set up and right before the call, so a difference can
                // come only from the call.
                const TState Before = StateOf(A);
                try {
                    C.Call(E, A);
                    // Records the failure without leaving the test, so the state is still compared
                    // for an operation that went through.
                    ADD_FAILURE() << "no exception";
                } catch (const EInvalidGraphicOperation& X) {
                    // The whole text is compared, so naming the wrong operation or the wrong
                    // argument fails. An exception of another type is not caught here and fails
                    // the test.
                    EXPECT_STREQ(X.what(), C.Message);
                }
                EXPECT_TRUE(StateOf(A) == Before);
                if (Masked) {
                    EXPECT_EQ(E.MaskBitmap()->PixelFormat(), pf24bit);
                }
            }
}

TEST(HardeningNullArguments, ANullThatMeansNoneStaysAllowed) {
    TEffects E(nullptr);
    TArguments A;
    // Starts without a size, so the width of 3 checked after RotateLeft can come only from that
    // call.
    TBitmap T;
    EXPECT_TRUE(E.ScanBitmap(&A.Bitmap, nullptr, nullptr));                         // no mask
    // Source and target may be the same bitmap here, and no handler is given either.
    EXPECT_TRUE(E.ScanPair(&A.Bitmap, &A.Bitmap, nullptr, nullptr));                // no mask
    EXPECT_TRUE(E.ScanRange(&A.Bitmap, MakeSize(2, 2), nullptr, nullptr, nullptr)); // map drawn
    EXPECT_TRUE(E.RotateLeft(&A.Bitmap, &T, nullptr));                              // no background
    EXPECT_EQ(T.Width(), 3);
    // Three of the four channels are skipped and the second goes to Gray.
    EXPECT_TRUE(E.Separate(&A.Bitmap, TGrayBitmaps{nullptr, &A.Gray, nullptr, nullptr}));
    // The width went from 2 to 3: the target takes the size of the source. Assemble below relies
    // on this separated channel.
    EXPECT_EQ(A.Gray.Width(), 3);
    EXPECT_TRUE(E.Assemble(TGrayBitmaps{nullptr, &A.Gray, nullptr, nullptr}, &T));
    // With no gray bitmap given, the result is false and not an exception, unlike the
    // single-channel form, which refuses a null source.
    EXPECT_FALSE(E.Assemble(TGrayBitmaps{}, &T)); // nothing to assemble
}
