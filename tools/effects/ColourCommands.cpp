// The point operations: fill, invert, increase, contrast, saturation, solorize, posterize,
// noise, change, change-range.
#include "Commands.h"
#include "OperationArguments.h"
#include "Session.h"
#include "Values.h"
#include "image/MemUtils.h"

using namespace effects;

namespace {

// The position in this list is cast straight to TChangeType, so the order must follow that
// enumeration.
const std::vector<std::string> ChangeTypeNames{"equal", "not-equal"};

// The range 0..255 is what allows the handlers to cast the parsed value to uint8_t without losing
// bits.
TOption ByteOption(const std::string& Name, const std::string& Help, const std::string& Default) {
    TOption O{Name, TValueType::Int, "N", Help, Default};
    O.Min = 0;
    O.Max = 255;
    return O;
}

// The limits of -255 and 255 are the largest steps that mean anything for a byte: they can take
// any value to any other. There is no default, so leaving the option out is a usage error.
TOption IncrementOption(const std::string& Help) {
    TOption O{"increment", TValueType::PerChannelInt, "N|b=N,g=N,...",
              Help + "; one value for every selected channel, or per channel as b=10,g=-5 "
                     "(channels not named get 0)"};
    O.Min = -255;
    O.Max = 255;
    O.Required = true;
    return O;
}

// The pattern of all handlers here: options are parsed first, so a bad value ends the command
// before the callback touches an image. The callback changes the input bitmap in place and returns
// it, leaving the second bitmap unused; a null return stands for failure and goes with the
// "produced no result" message.
void RunFill(const TArgs& A) {
    const TSelection Selection = A.Channels("channels");
    const TPixel Pixel = A.Pixel("pixel");
    RunImageCommand(A, TMaskFit::CoverImage, "fill produced no result",
                    [&](TEffects& E, TBitmap& In, TBitmap&) {
                        return E.Fill(&In, Selection, Pixel) ? &In : nullptr;
                    });
}

void RunInvert(const TArgs& A) {
    const TSelection Selection = A.Channels("channels");
    RunImageCommand(A, TMaskFit::CoverImage, "invert produced no result",
                    [&](TEffects& E, TBitmap& In, TBitmap&) {
                        return E.Invert(&In, Selection) ? &In : nullptr;
                    });
}

void RunIncrease(const TArgs& A) {
    const TSelection Selection = A.Channels("channels");
    // A second, independent channel set: it says which channels wrap, not which are changed. With
    // an increment of 10, a value of 250 becomes 4 in a wrapping channel and 255 in the others.
    const TSelection Wrap = A.Channels("ignore-borders");
    // The selection is passed along because a single number applies to every selected channel,
    // while the b=10,g=-5 form names its own.
    const TIncrements Values = Increments(A, Selection);
    RunImageCommand(A, TMaskFit::CoverImage, "increase produced no result",
                    [&](TEffects& E, TBitmap& In, TBitmap&) {
                        return E.Increase(&In, Selection, Wrap, Values) ? &In : nullptr;
                    });
}

void RunContrast(const TArgs& A) {
    const TSelection Selection = A.Channels("channels");
    const TIncrements Values = Increments(A, Selection);
    RunImageCommand(A, TMaskFit::CoverImage, "contrast produced no result",
                    [&](TEffects& E, TBitmap& In, TBitmap&) {
                        return E.Contrast(&In, Selection, Values) ? &In : nullptr;
                    });
}

// saturation, solorize, posterize and noise share the shape selection + one byte factor.
template <int Kind> void RunFactor(const TArgs& A) {
    // Kind indexes this table and picks the library call below, so the order here, the tests on
    // Kind and the numbers used in AddColourCommands must change together.
    static constexpr const char* Names[] = {"saturation", "solorize", "posterize", "noise"};
    const TSelection Selection = A.Channels("channels");
    const auto Factor = static_cast<uint8_t>(A.Int("factor"));
    bool Seeded = false;
    uint32_t Seed = 0;
    // Only noise declares --seed. Asking for its value in the other kinds would end in the
    // logic_error for undeclared options.
    if constexpr (Kind == 3) {
        Seeded = A.Given("seed");
        // Read only when given: the option has no default, so there would be no number to parse.
        if (Seeded) Seed = static_cast<uint32_t>(A.Int("seed"));
    }
    RunImageCommand(A, TMaskFit::CoverImage, std::string(Names[Kind]) + " produced no result",
                    [&](TEffects& E, TBitmap& In, TBitmap&) {
                        bool Ok = false;
                        if constexpr (Kind == 0) Ok = E.Saturation(&In, Selection, Factor);
                        // Goes through a helper rather than straight to the library like its
                        // neighbours, to treat alpha as the help text promises: inverted only when
                        // selected.
                        if constexpr (Kind == 1) {
                            Ok = SolorizeKeepingAlpha(E, In, Selection, Factor);
                        }
                        if constexpr (Kind == 2) Ok = E.Posterize(&In, Selection, Factor);
                        if constexpr (Kind == 3) {
                            // Created unlocked, so unseeded runs never take the lock and their
                            // workers need not wait for each other.
                            std::unique_lock<std::mutex> Hold(RandomGeneratorLock(),
                                                              std::defer_lock);
                            if (Seeded) {
                                // The lock is held from seeding until the noise is drawn, to the
                                // end of this block. Were it released after SetRandSeed, another
                                // worker could reseed or draw in between, and the result would
                                // depend on timing. The seed is set anew for each image, so a
                                // file's noise does not depend on its place in the batch.
                                Hold.lock();
                                SetRandSeed(Seed);
                            }
                            Ok = E.Noise(&In, Selection, Factor);
                        }
                        return Ok ? &In : nullptr;
                    });
}

void RunChange(const TArgs& A) {
    // The choices are declared as b, g, r, a, and the index is cast to TChannel; the two orders
    // must agree.
    const auto Channel = static_cast<TChannel>(A.Choice("channel"));
    const auto Min = static_cast<uint8_t>(A.Int("min"));
    const auto Max = static_cast<uint8_t>(A.Int("max"));
    const TPixel Pixel = A.Pixel("pixel");
    const auto Type = static_cast<TChangeType>(A.Choice("change-type"));
    RunImageCommand(A, TMaskFit::CoverImage, "change produced no result",
                    [&](TEffects& E, TBitmap& In, TBitmap&) {
                        return E.Change(&In, Channel, Min, Max, Pixel, Type) ? &In : nullptr;
                    });
}

// Unlike change, which tests one channel, this gives each channel its own bounds and match type.
// Type then decides what happens to the combined outcome, and Alpha whether the fourth channel has
// a say.
void RunChangeRange(const TArgs& A) {
    const TChangeRangeBounds Bounds = ChangeRangeBounds(A);
    const TPixel Pixel = A.Pixel("pixel");
    const auto Type = static_cast<TChangeType>(A.Choice("change-type"));
    const bool Alpha = A.Flag("alpha");
    RunImageCommand(A, TMaskFit::CoverImage, "change-range produced no result",
                    [&](TEffects& E, TBitmap& In, TBitmap&) {
                        return E.ChangeRange(&In, Bounds.Min, Bounds.Max, Pixel, Bounds.Types, Type,
                                             Alpha)
                                   ? &In
                                   : nullptr;
                    });
}

} // namespace

// Registers each command with its help text, options and handler. An option a handler reads must
// be in the list joined here, or reading it throws logic_error.
void AddColourCommands(std::vector<TCommand>& C) {
    // Alpha is no colour: files without it load as alpha 255, which an operation on all
    // four channels would turn into transparency or mix into a mean.
    const TOptions Common = Join(
        {ChannelOptions("bgr"), MaskOptions(), OutputOptions(), GlobalOptions(), BatchOptions()});
    // For change and change-range, which say in their own options which channels are tested and
    // replace all four bytes, so --channels would have no meaning.
    const TOptions Plain = Join({MaskOptions(), OutputOptions(), GlobalOptions(), BatchOptions()});

    C.push_back(
        {"invert", "INPUT OUTPUT", "Every selected channel v becomes 255 - v.", Common, RunInvert});

    // Declared once and copied into three commands: fill, change and change-range. It is required
    // in each, as no colour is an obvious default.
    TOption Pixel{"pixel", TValueType::Pixel, "BBGGRRAA",
                  "the pixel to paint (hex bytes blue, green, red, alpha)"};
    Pixel.Required = true;
    C.push_back({"fill", "INPUT OUTPUT",
                 "Paints the selected channels of every pixel with the bytes of one pixel.",
                 Join({{Pixel}, Common}), RunFill});

    // The default "none" does more than fill in a value: TArgs::Channels looks for exactly this
    // text to decide that an empty selection is acceptable.
    TOption Wrap{"ignore-borders", TValueType::Channels, "LETTERS",
                 "channels that wrap around modulo 256 instead of stopping at 0 and 255 "
                 "(letters out of b, g, r, a, or none)",
                 "none"};
    C.push_back({"increase", "INPUT OUTPUT",
                 "Brightness: adds an increment to each selected channel.",
                 Join({{IncrementOption("amount to add"), Wrap}, Common}), RunIncrease});
    C.push_back({"contrast", "INPUT OUTPUT",
                 "Pushes each selected channel away from 127 or towards it. A positive increment "
                 "moves values away, a negative one towards 127; -255 makes every value 127.",
                 Join({{IncrementOption("contrast amount")}, Common}), RunContrast});

    // With factor 128 a channel of 200 in a pixel with mean 100 keeps 128/255 of its distance of
    // 100 and ends near 150.
    C.push_back({"saturation", "INPUT OUTPUT",
                 "Pulls the selected channels of each pixel towards their mean. The factor is "
                 "the share of the distance that remains, in 255ths (0 = gray, 255 = "
                 "unchanged). Alpha takes part in the mean when selected.",
                 Join({{ByteOption("factor",
                                   "remaining share of each channel's distance from "
                                   "the mean, in 255ths",
                                   "128")},
                       Common}),
                 RunFactor<0>});
    C.push_back({"solorize", "INPUT OUTPUT",
                 "Inverts whole pixels whose mean exceeds the factor. The mean is taken over the "
                 "selected channels; blue, green and red are inverted, alpha too when selected.",
                 Join({{ByteOption("factor", "threshold the mean must exceed", "128")}, Common}),
                 RunFactor<1>});
    // With step 64, a value of 100 lies nearest to 128; 32 is a tie between 0 and 1 steps and goes
    // to the even 0; 255 would round to 256 and is held at 255.
    C.push_back(
        {"posterize", "INPUT OUTPUT",
         "Snaps each selected channel to a multiple of the factor. Values round to the "
         "nearest multiple (ties to even), 255 at most.",
         Join({{ByteOption("factor", "step between output levels (0 acts as 1)", "64")}, Common}),
         RunFactor<2>});
    TOption Seed{"seed", TValueType::Int, "N",
                 "seed of the random generator, to reproduce a result (default: from the "
                 "clock)"};
    Seed.Min = 0;
    // The largest 32-bit unsigned value, so the cast to uint32_t in RunFactor keeps every accepted
    // seed intact.
    Seed.Max = 4294967295;
    // With the default of 32 each draw is 0..31, so a channel changes by -31 to 31.
    C.push_back(
        {"noise", "INPUT OUTPUT",
         "Adds random noise to each selected channel. Each change is the difference of "
         "two random numbers below the factor.",
         Join({{ByteOption("factor", "exclusive bound of each random draw", "32"), Seed}, Common}),
         RunFactor<3>});

    TOption Channel{"channel", TValueType::Choice, "LETTER", "the channel that is tested"};
    Channel.Choices = {"b", "g", "r", "a"};
    Channel.Required = true;
    // Decides what happens to pixels inside min..max: with 10..20, equal replaces a value of 15
    // and not-equal replaces 25.
    TOption Type{"change-type", TValueType::Choice, "TYPE",
                 "equal replaces pixels whose test holds, not-equal those whose test fails",
                 "equal"};
    Type.Choices = ChangeTypeNames;
    C.push_back({"change", "INPUT OUTPUT",
                 "Replaces pixels whose one channel lies within min..max. All four bytes of a "
                 "replaced pixel become the given pixel.",
                 Join({{Channel, ByteOption("min", "lower end of the range, inclusive", "0"),
                        ByteOption("max", "upper end of the range, inclusive", "255"), Pixel, Type},
                       Plain}),
                 RunChange});

    // The default text applies only when the option is absent as a whole. Given b=10, the other
    // channels do not go through it and get the values the help text names.
    TOption Min{"min", TValueType::PerChannelInt, "N|b=N,...",
                "lower ends of the channel ranges, inclusive (channels not named get 0)", "0"};
    Min.Min = 0;
    Min.Max = 255;
    TOption Max{"max", TValueType::PerChannelInt, "N|b=N,...",
                "upper ends of the channel ranges, inclusive (channels not named get 255)", "255"};
    Max.Min = 0;
    Max.Max = 255;
    // Two levels of equal/not-equal meet in change-range: this one turns the test of a single
    // channel around, --change-type the combined result.
    TOption Types{"change-types", TValueType::PerChannelChoice, "TYPE|b=TYPE,...",
                  "per channel: equal matches inside its range, not-equal outside (channels "
                  "not named get equal)",
                  "equal"};
    Types.Choices = ChangeTypeNames;
    // A copy keeps the name, choices and default, so RunChangeRange reads the same "change-type"
    // as RunChange; only the help differs, because here several tests are combined.
    TOption Combined = Type;
    Combined.Help = "equal replaces pixels where at least one channel matches, not-equal those "
                    "where none does";
    TOption Alpha{"alpha", TValueType::Flag, "", "let the alpha channel take part in the test"};
    // Makes --no-alpha acceptable besides --alpha. There is no default, so alpha stays out of the
    // test unless asked for.
    Alpha.Negatable = true;
    C.push_back({"change-range", "INPUT OUTPUT",
                 "Replaces pixels by testing every channel against its own range. All four bytes "
                 "of a replaced pixel become the given pixel.",
                 Join({{Min, Max, Types, Combined, Alpha, Pixel}, Plain}), RunChangeRange});
}
