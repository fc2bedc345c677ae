/*
 * Builds the lists of option descriptions that operations combine, and reads several of them back
 * from parsed arguments into settings. The building functions return fresh values, so a caller can
 * adjust its own copy, as ToolReadingOptions does with the result of ReadingOptions. Reading goes
 * by name, so a name changed in a list must also change in WritingOf or ReadRangeSettings. Choices
 * are cast straight to library enums, which ties the order of those lists to the order of the
 * enums.
 */
#include "OptionGroups.h"

#include <type_traits>

#include "io/ImageFile.h"

using namespace effects;

TOptions Join(std::initializer_list<TOptions> Groups) {
    TOptions All;
    // Groups are appended in the order given and nothing is merged: an option present in two
    // groups appears twice in the result.
    for (const auto& G : Groups) All.insert(All.end(), G.begin(), G.end());
    return All;
}

// Default is both the option's default value and the switch for the extra help text. Only the
// exact spelling "bgr" adds the note about alpha; "rgb" would select the same channels without it.
TOptions ChannelOptions(const std::string& Default) {
    return {{"channels", TValueType::Channels, "LETTERS",
             "channels to work on, letters out of b, g, r, a (e.g. rgb)" +
                 std::string(Default == "bgr" ? "; alpha only when named" : ""),
             Default}};
}

// The front ends are set in one loop after the list is built, so an option added to the list gets
// the same restriction. TOperation::ArgumentsFor later tests these bits.
TOptions MaskOptions() {
    TOptions Mask{{"mask", TValueType::Text, "FILE",
                   "limit the operation to the pixels where this image equals the positive pixel"},
                  {"positive-pixel", TValueType::Pixel, "BBGGRRAA",
                   "mask value that selects a pixel (hex bytes blue, green, red, alpha)",
                   "FFFFFFFF"},
                  {"negative-pixel", TValueType::Pixel, "BBGGRRAA",
                   "mask value written where a fitted mask does not reach", "00000000"}};
    // The page has no second picture to mask with.
    for (TOption& O : Mask) O.FrontEnds = feTool | fePython;
    return Mask;
}

TOption PixelLimitOption() {
    TOption Max{"max-pixels", TValueType::Int, "N",
                "refuse images with more pixels than this (checked from the file header)",
                std::to_string(DefaultMaxPixels)};
    // With 1 as the lowest value, 0 is refused and cannot be used to mean "no limit".
    Max.Min = 1;
    Max.Max = MaxMaxPixels;
    return Max;
}

TOptions ReadingOptions() {
    TOption Bytes{"max-input-bytes", TValueType::Int, "N",
                  "refuse inputs longer than this many bytes (checked while reading)",
                  std::to_string(DefaultMaxInputBytes)};
    Bytes.Min = 1;
    Bytes.Max = INT64_MAX;
    return {PixelLimitOption(),
            Bytes,
            {"auto-orient", TValueType::Flag, "",
             "turn each input upright as its EXIF orientation says (written as 1 then)"}};
}

// Starts from the shared reading options and rewrites entries found by name, so a new option in
// ReadingOptions reaches the tool as well, unchanged unless a branch here handles it.
TOptions ToolReadingOptions() {
    TOptions Options = ReadingOptions();
    for (TOption& O : Options) {
        // A picture streamed through the operation holds a few bands of rows, whatever its
        // size: only the memory limit applies unless a limit is asked for.
        if (O.Name == "max-pixels") {
            O.Help = "refuse images with more pixels than this (checked from the file header; "
                     "by default only --max-memory limits them)";
            // Clearing the default leaves the option without a value until the user gives one. The
            // ceiling rises from MaxMaxPixels to INT64_MAX with it, so a limit asked for can be
            // any positive 64-bit number.
            O.Default.clear();
            O.Max = INT64_MAX;
        } else if (O.Name == "max-input-bytes") {
            O.Help = "refuse inputs longer than this many bytes (checked while reading; by "
                     "default --max-memory)";
            O.Default.clear();
        }
    }
    TOption Memory{"max-memory", TValueType::Int, "BYTES",
                   "refuse a file whose run would hold more memory than this, worked out from "
                   "its header before any pixel is read (by default half the physical memory)"};
    Memory.Min = 1;
    Memory.Max = INT64_MAX;
    // Position 2 is after max-pixels and max-input-bytes and before auto-orient. This relies on
    // the order in which ReadingOptions returns its entries, and on there being at least two of
    // them.
    Options.insert(Options.begin() + 2, Memory);
    return Options;
}

TOption CompressionOption() {
    TOption Compression{"compression", TValueType::Int, "LEVEL",
                        "zlib level of a PNG output: 0 stores, 1 is fastest, 9 smallest", "6"};
    Compression.Min = 0;
    Compression.Max = 9;
    return Compression;
}

TOption InPlaceOption() {
    TOption InPlace{"in-place", TValueType::Flag, "",
                    "let an output replace one of the inputs (the original is then gone; "
                    "without this such a run is refused before anything is read)"};
    // Python and the page write no files over their inputs.
    InPlace.FrontEnds = feTool;
    return InPlace;
}

TOptions WritingOptions() {
    TOption Quality{"quality", TValueType::Int, "Q",
                    "quality of a JPEG, lossy WebP, HEIC, AVIF or JPEG-compressed TIFF output",
                    "90"};
    Quality.Min = 1;
    Quality.Max = 100;
    TOption Tiff{"tiff-compression", TValueType::Choice, "METHOD", "compression of a TIFF output",
                 "lzw"};
    // WritingOf casts the choice to TTiffCompression, so these words must stay in the order of
    // that enum. Sorting them or inserting one in the middle would silently select another method.
    Tiff.Choices = {"none", "lzw", "deflate", "jpeg"};
    TOption Subsampling{"subsampling", TValueType::Choice, "MODE",
                        "chroma resolution of a JPEG, HEIC or AVIF output: 444 full, 422 halved "
                        "across, 420 halved both ways; auto is the format's own choice (JPEG: "
                        "444 at quality 90 and above, else 420; HEIC and AVIF: 420, 444 when "
                        "lossless)",
                        "auto"};
    // The same tie holds here with TSubsampling: the order of the words decides which enum value
    // WritingOf stores.
    Subsampling.Choices = {"auto", "444", "422", "420"};
    // No default: each format has its own (WebP 4, JPEG XL 7, HEIC x265's preset slow = 6,
    // AVIF aom's speed 6 = 3).
    TOption Effort{"effort", TValueType::Int, "N",
                   "how hard the encoder works, slower for a smaller file: WebP 0..6, JPEG XL "
                   "1..9, HEIC and AVIF 0..9"};
    // The range covers all the formats together, from the 0 of WebP to the 9 of JPEG XL. A value
    // such as 8 therefore passes here although WebP's own scale ends at 6.
    Effort.Min = 0;
    Effort.Max = 9;
    TOption NearLossless{"near-lossless", TValueType::Int, "N",
                         "lossless WebP that may change values a little for a smaller file: 100 "
                         "keeps every value, lower values allow more change",
                         "100"};
    NearLossless.Min = 0;
    NearLossless.Max = 100;
    TOption Distance{"distance", TValueType::Real, "D",
                     "visual distance of a lossy JPEG XL output: 0 best, 1 about what the eye "
                     "tells apart, 25 worst",
                     "1"};
    Distance.Min = 0;
    Distance.Max = 25;
    return {
        Quality,
        CompressionOption(),
        {"lossless", TValueType::Flag, "", "write a WebP, HEIC, AVIF or JPEG XL output lossless"},
        Tiff,
        {"progressive", TValueType::Flag, "", "write a progressive JPEG"},
        Subsampling,
        Effort,
        NearLossless,
        Distance,
        {"strip", TValueType::Flag, "",
         "write no metadata (EXIF, ICC profile, XMP) into the output"}};
}

// O is taken by value, so the caller's options stay as they were. An option that A does not
// declare leaves its field alone, which lets an operation offer only some of the writing options.
TSaveOptions WritingOf(const TArgs& A, TSaveOptions O) {
    // A number is read only when there is text to read: either the user gave the option or its raw
    // value is not empty. Effort has no default, so without --effort the field keeps what O
    // brought. The generic Field parameter lets one lambda fill fields of different types, casting
    // to each field's own type.
    const auto Int = [&](const char* Name, auto& Field) {
        if (A.Declares(Name) && (A.Given(Name) || !A.Raw(Name).empty()))
            Field = static_cast<std::remove_reference_t<decltype(Field)>>(A.Int(Name));
    };
    Int("quality", O.Quality);
    Int("compression", O.Compression);
    Int("effort", O.Effort);
    Int("near-lossless", O.NearLossless);
    // Unlike the numbers above, a declared flag overwrites its field even when the user did not
    // give it.
    if (A.Declares("lossless")) O.Lossless = A.Flag("lossless");
    if (A.Declares("progressive")) O.Progressive = A.Flag("progressive");
    if (A.Declares("tiff-compression"))
        O.TiffCompression = static_cast<TTiffCompression>(A.Choice("tiff-compression"));
    if (A.Declares("subsampling"))
        O.Subsampling = static_cast<TSubsampling>(A.Choice("subsampling"));
    if (A.Declares("distance")) O.Distance = static_cast<double>(A.Real("distance"));
    return O;
}

TOptions RangeOptions() {
    TOption Type{"range-type", TValueType::Choice, "SHAPE", "shape of each cell", "rect"};
    // ReadRangeSettings casts the choice to TRangeType, so the order of these shapes must follow
    // that enum.
    Type.Choices = {"rect",      "ellipse",   "frame",     "star5", "star6", "triangle0",
                    "triangle1", "triangle2", "triangle3", "rhomb", "cross"};
    TOption Transparent{"transparent-range", TValueType::Flag, "",
                        "pixels outside every cell's shape are left alone; with "
                        "--no-transparent-range they form one extra cell of their own",
                        "1"};
    // The flag is on by default, so the negated form is the way to turn it off.
    Transparent.Negatable = true;
    TOption Offset{"shape-offset", TValueType::Int, "N",
                   "shift and shrink of triangle, rhomb and cross outlines", "2"};
    Offset.Min = 0;
    Offset.Max = 1000;
    return {Type, Transparent, Offset};
}

TOptions BackgroundOptions() {
    return {{"background", TValueType::Pixel, "BBGGRRAA",
             "pixel for target areas no source pixel covers (hex bytes blue, green, red, "
             "alpha); without it they stay as the new target was (white, alpha 0)"}};
}

// Expects arguments parsed with RangeOptions. There is no Declares test as in WritingOf, so an
// operation that calls this must include that group.
TRangeSettings ReadRangeSettings(const TArgs& Args) {
    TRangeSettings S;
    S.Type = static_cast<TRangeType>(Args.Choice("range-type"));
    S.Transparent = Args.Flag("transparent-range");
    S.Offset = static_cast<int32_t>(Args.Int("shape-offset"));
    return S;
}

// The settings go into the component and not into the arguments of a call, so this has to run
// before the range operation that is to use them.
void ApplyRangeSettings(TEffects& Effects, const TRangeSettings& Settings) {
    Effects.RangeType(Settings.Type);
    Effects.TransparentRange(Settings.Transparent);
    Effects.ShapePoints()->Offset(Settings.Offset);
}
