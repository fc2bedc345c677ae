// The point operations: invert, fill, increase, contrast, saturation, solorize, posterize,
// noise, change, change-range.
#include <mutex>

#include "OperationArguments.h"
#include "OptionGroups.h"
#include "Registry.h"
#include "image/MemUtils.h"

using namespace effects;

namespace {

// The order is part of the meaning: Choice returns an index into this list, which Change and
// ChangeRange cast to TChangeType.
const std::vector<std::string> ChangeTypeNames{"equal", "not-equal"};

// The limits are what makes the narrowing in Byte lossless.
TOption ByteOption(const std::string& Name, const std::string& Help, const std::string& Default) {
    TOption O{Name, TValueType::Int, "N", Help, Default};
    O.Min = 0;
    O.Max = 255;
    return O;
}

// The name is fixed, so that the operations with a factor can all read it as Byte(A, "factor").
TOption FactorOption(const std::string& Help, const std::string& Default) {
    TOption O = ByteOption("factor", Help, Default);
    O.Positional = true;
    return O;
}

TOption IncrementOption(const std::string& Help) {
    TOption O{"increment", TValueType::PerChannelInt, "N|b=N,g=N,...",
              Help + "; one value for every selected channel, four (b,g,r,a), or per channel as "
                     "b=10,g=-5 (channels not named get 0)"};
    // From -255 to 255 a value can be moved from either end of a byte to the other.
    O.Min = -255;
    O.Max = 255;
    O.Required = true;
    O.Positional = true;
    // Lets TArgs refuse an increment for a channel that is not selected: b=10,g=5 with only b in
    // --channels is a usage error rather than a g that is silently dropped.
    O.SelectedBy = "channels";
    return O;
}

// Only for options limited to 0..255, as ByteOption makes them. Without the limit, 300 would come
// out as 44.
uint8_t Byte(const TArgs& A, const char* Name) {
    return static_cast<uint8_t>(A.Int(Name));
}

// This and the other point operations change In itself, matching TResult::InPlace in Point, and
// leave the second bitmap alone. They hand back the library's own result.
bool Invert(const TArgs& A, TEffects& E, TBitmap& In, TBitmap&) {
    return E.Invert(&In, A.Channels("channels"));
}

bool Fill(const TArgs& A, TEffects& E, TBitmap& In, TBitmap&) {
    return E.Fill(&In, A.Channels("channels"), A.Pixel("pixel"));
}

bool Increase(const TArgs& A, TEffects& E, TBitmap& In, TBitmap&) {
    const TSelection Selection = A.Channels("channels");
    // The first selection says which channels change, the second which of them wrap: 250 plus 10
    // gives 4 in a wrapping channel and 255 in the others.
    return E.Increase(&In, Selection, A.Channels("ignore-borders"), Increments(A));
}

bool Contrast(const TArgs& A, TEffects& E, TBitmap& In, TBitmap&) {
    const TSelection Selection = A.Channels("channels");
    return E.Contrast(&In, Selection, Increments(A));
}

bool Saturation(const TArgs& A, TEffects& E, TBitmap& In, TBitmap&) {
    return E.Saturation(&In, A.Channels("channels"), Byte(A, "factor"));
}

bool Solorize(const TArgs& A, TEffects& E, TBitmap& In, TBitmap&) {
    return SolorizeKeepingAlpha(E, In, A.Channels("channels"), Byte(A, "factor"));
}

bool Posterize(const TArgs& A, TEffects& E, TBitmap& In, TBitmap&) {
    return E.Posterize(&In, A.Channels("channels"), Byte(A, "factor"));
}

// The library's random generator is one for the process: noise calls take turns on it, so
// that a seeded call gives the same picture whatever other threads draw.
// The process has one generator: a call takes its turn on it, seeded first when asked, so
// that a seeded call gives the same picture whatever other threads draw.
std::unique_lock<std::mutex> TakeGenerator(const TArgs& A) {
    // Local but static: one mutex for all calls in the process, made on first use.
    static std::mutex Generator;
    const bool Seeded = A.Given("seed");
    // Parsed before the lock is taken, so a bad value throws without making other calls wait. The
    // option's range fits 32 bits, so the cast loses nothing.
    const auto Seed = Seeded ? static_cast<uint32_t>(A.Int("seed")) : 0u;
    std::unique_lock<std::mutex> Hold(Generator);
    // Seeding under the lock matters: otherwise another call could draw between the seeding and
    // this call's first number.
    if (Seeded) SetRandSeed(Seed);
    // The lock moves to the caller, whose turn lasts as long as it keeps the returned object.
    return Hold;
}

// Noise on rows with the generator where the rows before left it.
bool NoiseOnward(const TArgs& A, TEffects& E, TBitmap& In, TBitmap&) {
    // Takes no lock and sets no seed, so the caller has to hold the lock from TakeGenerator
    // already.
    return E.Noise(&In, A.Channels("channels"), Byte(A, "factor"));
}

bool Noise(const TArgs& A, TEffects& E, TBitmap& In, TBitmap& Out) {
    // The lock needs a name: an unnamed result would be released at the end of this statement,
    // before the drawing starts.
    const std::unique_lock<std::mutex> Hold = TakeGenerator(A);
    return NoiseOnward(A, E, In, Out);
}

// A point operation reads no other rows.
TBanding PointBands(const TArgs&) {
    return {};
}

TBanding NoiseBands(const TArgs&) {
    TBanding B;
    // A band must not run Noise itself: it would ask for a mutex that is already held, and a seed
    // would restart the same numbers in each band. Hold takes the lock and seeds apart from the
    // bands.
    B.Band = NoiseOnward;
    B.Hold = TakeGenerator;
    return B;
}

bool Change(const TArgs& A, TEffects& E, TBitmap& In, TBitmap&) {
    // Both choices are positions in their lists, so the letters b, g, r, a have to stand in the
    // order of TChannel.
    return E.Change(&In, static_cast<TChannel>(A.Choice("channel")), Byte(A, "min"), Byte(A, "max"),
                    A.Pixel("pixel"), static_cast<TChangeType>(A.Choice("change-type")));
}

bool ChangeRange(const TArgs& A, TEffects& E, TBitmap& In, TBitmap&) {
    const TChangeRangeBounds Bounds = ChangeRangeBounds(A);
    return E.ChangeRange(&In, Bounds.Min, Bounds.Max, A.Pixel("pixel"), Bounds.Types,
                         static_cast<TChangeType>(A.Choice("change-type")), A.Flag("alpha"));
}

// Fills in what the point operations share: one input, one output, work in place. Taking the type
// of Call from TPictureCall keeps the signature in step with it.
TOperation Point(std::string Name, std::string Summary, TOptions Arguments,
                 decltype(TPictureCall::Run) Call) {
    TOperation O{std::move(Name),  std::move(Summary),   "INPUT OUTPUT", std::move(Arguments),
                 TResult::InPlace, TMaskFit::CoverImage, AllFrontEnds,   TPictureCall{Call}};
    // Noise is recognised by its function. Another operation that draws random numbers would need
    // the same banding, since PointBands neither locks nor seeds.
    O.Banding = Call == Noise ? NoiseBands : PointBands;
    return O;
}

} // namespace

void AddColourOperations(std::vector<TOperation>& Operations) {
    // Alpha is no colour: files without it load as alpha 255, which an operation on all
    // four channels would turn into transparency or mix into a mean.
    const TOptions Common = Join({ChannelOptions("bgr"), MaskOptions()});

    Operations.push_back(
        Point("invert", "Every selected channel v becomes 255 - v.", Common, Invert));

    TOption Pixel{"pixel", TValueType::Pixel, "BBGGRRAA",
                  "the pixel to paint (hex bytes blue, green, red, alpha)"};
    // Set before Pixel is put into a list, as the lists take copies. The same option serves change
    // and change-range further down.
    Pixel.Required = true;
    Pixel.Positional = true;
    Operations.push_back(
        Point("fill", "Paints the selected channels of every pixel with the bytes of one pixel.",
              Join({{Pixel}, Common}), Fill));

    // The default "none" does more than fill a gap: TArgs::Channels checks for exactly this
    // default when it tells ParseChannels how to read the value.
    TOption Wrap{"ignore-borders", TValueType::Channels, "LETTERS",
                 "channels that wrap around modulo 256 instead of stopping at 0 and 255 "
                 "(letters out of b, g, r, a, or none)",
                 "none"};
    Operations.push_back(Point("increase",
                               "Brightness: adds an increment to each selected channel.",
                               Join({{IncrementOption("amount to add"), Wrap}, Common}), Increase));
    Operations.push_back(
        Point("contrast",
              "Pushes each selected channel away from 127 or towards it. A positive increment "
              "moves values away, a negative one towards 127; -255 makes every value 127.",
              Join({{IncrementOption("contrast amount")}, Common}), Contrast));

    // With the default factor of 128 about half of the distance remains: a value of 200 in a pixel
    // whose mean is 100 ends near 150.
    Operations.push_back(Point(
        "saturation",
        "Pulls the selected channels of each pixel towards their mean. The factor is the share "
        "of the distance that remains, in 255ths (0 = gray, 255 = unchanged). Alpha takes part "
        "in the mean when selected.",
        Join({{FactorOption("remaining share of each channel's distance from the mean, in 255ths",
                            "128")},
              Common}),
        Saturation));
    // The mean has to be greater than the factor, so at the default a pixel with a mean of exactly
    // 128 stays as it is.
    Operations.push_back(Point(
        "solorize",
        "Inverts whole pixels whose mean exceeds the factor. The mean is taken over the selected "
        "channels; blue, green and red are inverted, alpha too when selected.",
        Join({{FactorOption("threshold the mean must exceed", "128")}, Common}), Solorize));
    // With a factor of 64, 100 goes to 128. 160 lies halfway between 128 and 192 and goes to 128,
    // the even multiple; 250 rounds to 256 and is held at 255.
    Operations.push_back(Point(
        "posterize",
        "Snaps each selected channel to a multiple of the factor. Values round to the nearest "
        "multiple (ties to even), 255 at most.",
        Join({{FactorOption("step between output levels (0 acts as 1)", "64")}, Common}),
        Posterize));
    TOption Seed{"seed", TValueType::Int, "N",
                 "seed of the random generator, to reproduce a result (default: from the "
                 "clock)"};
    Seed.Min = 0;
    // The largest value of the 32-bit seed in TakeGenerator.
    Seed.Max = 4294967295;
    // With the default of 32, both draws are at most 31, so a channel moves by no more than 31
    // either way.
    Operations.push_back(Point(
        "noise",
        "Adds random noise to each selected channel. Each change is the difference of two random "
        "numbers below the factor.",
        Join({{FactorOption("exclusive bound of each random draw", "32"), Seed}, Common}), Noise));

    TOption Channel{"channel", TValueType::Choice, "LETTER", "the channel that is tested"};
    // The order gives the number that Change casts to TChannel.
    Channel.Choices = {"b", "g", "r", "a"};
    Channel.Required = true;
    Channel.Positional = true;
    TOption Type{"change-type", TValueType::Choice, "TYPE",
                 "equal replaces pixels whose test holds, not-equal those whose test fails",
                 "equal"};
    Type.Choices = ChangeTypeNames;
    // Takes the mask options without Common: a replaced pixel gets all four bytes, so there are no
    // channels to select.
    Operations.push_back(Point(
        "change",
        "Replaces pixels whose one channel lies within min..max. All four bytes of a replaced "
        "pixel become the given pixel.",
        Join({{Channel, ByteOption("min", "lower end of the range, inclusive", "0"),
               ByteOption("max", "upper end of the range, inclusive", "255"), Pixel, Type},
              MaskOptions()}),
        Change));

    // The defaults of min and max together span the whole range. With g=10 for min and nothing for
    // max, g is tested against 10..255 and the other channels against 0..255.
    TOption Min{"min", TValueType::PerChannelInt, "N|b=N,...",
                "lower ends of the channel ranges, inclusive (channels not named get 0)", "0"};
    Min.Min = 0;
    Min.Max = 255;
    TOption Max{"max", TValueType::PerChannelInt, "N|b=N,...",
                "upper ends of the channel ranges, inclusive (channels not named get 255)", "255"};
    Max.Min = 0;
    Max.Max = 255;
    // Decides for each channel by itself whether it matches; change-type then decides what a pixel
    // with or without a match becomes.
    TOption Types{"change-types", TValueType::PerChannelChoice, "TYPE|b=TYPE,...",
                  "per channel: equal matches inside its range, not-equal outside (channels "
                  "not named get equal)",
                  "equal"};
    Types.Choices = ChangeTypeNames;
    // A copy, so the name, the choices and the default stay those of change, and ChangeRange reads
    // it under the same name. Only the help differs.
    TOption Combined = Type;
    Combined.Help = "equal replaces pixels where at least one channel matches, not-equal those "
                    "where none does";
    TOption Alpha{"alpha", TValueType::Flag, "", "let the alpha channel take part in the test"};
    // Makes the constructor of TArgs accept --no-alpha too.
    Alpha.Negatable = true;
    Operations.push_back(
        Point("change-range",
              "Replaces pixels by testing every channel against its own range. All four bytes of a "
              "replaced pixel become the given pixel.",
              Join({{Min, Max, Types, Combined, Alpha, Pixel}, MaskOptions()}), ChangeRange));
}
