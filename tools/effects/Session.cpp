#include "Session.h"

#include <cinttypes>
#include <cstdio>

#include "Values.h"

TOptions Join(std::initializer_list<TOptions> Groups) {
    TOptions All;
    for (const auto& G : Groups) All.insert(All.end(), G.begin(), G.end());
    return All;
}

TOptions GlobalOptions() {
    TOptionSpec Max{"max-pixels", TValueType::Int, "N",
                    "refuse images with more pixels than this (checked from the file header)",
                    std::to_string(DefaultMaxPixels)};
    Max.Min = 1;
    Max.Max = MaxMaxPixels;
    return {
        Max,
        {"timings", TValueType::Flag, "", "print decode, operation and encode times to stderr"}};
}

TOptions CompressionOptions() {
    TOptionSpec Compression{"compression", TValueType::Int, "LEVEL",
                            "zlib level of a PNG output: 0 stores, 1 is fastest, 9 smallest", "6"};
    Compression.Min = 0;
    Compression.Max = 9;
    return {Compression};
}

TOptions OutputOptions() {
    TOptionSpec Quality{"quality", TValueType::Int, "Q", "JPEG quality of the output", "90"};
    Quality.Min = 1;
    Quality.Max = 100;
    TOptionSpec Alpha{"output-alpha", TValueType::Choice, "MODE",
                      "alpha channel of a PNG or BMP output: auto keeps it when the input has "
                      "one, keep always writes it, drop never does",
                      "auto"};
    Alpha.Choices = {"auto", "keep", "drop"};
    return Join({{Quality}, CompressionOptions(), {Alpha}});
}

TOptions ChannelOptions() {
    return {{"channels", TValueType::Channels, "LETTERS",
             "channels to work on, letters out of b, g, r, a (e.g. rgb)", "bgra"}};
}

TOptions MaskOptions() {
    return {{"mask", TValueType::Text, "FILE",
             "limit the operation to the pixels where this image equals the positive pixel"},
            {"positive-pixel", TValueType::Pixel, "BBGGRRAA",
             "mask value that selects a pixel (hex bytes blue, green, red, alpha)", "FFFFFFFF"},
            {"negative-pixel", TValueType::Pixel, "BBGGRRAA",
             "mask value written where a fitted mask does not reach", "00000000"}};
}

TOptions RangeOptions() {
    TOptionSpec Type{"range-type", TValueType::Choice, "SHAPE", "shape of each cell", "rect"};
    Type.Choices = {"rect",      "ellipse",   "frame",     "star5", "star6", "triangle0",
                    "triangle1", "triangle2", "triangle3", "rhomb", "cross"};
    TOptionSpec Transparent{"transparent-range", TValueType::Flag, "",
                            "pixels outside every cell's shape are left alone; with "
                            "--no-transparent-range they form one extra cell of their own",
                            "1"};
    Transparent.Negatable = true;
    TOptionSpec Offset{"shape-offset", TValueType::Int, "N",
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

TSession::TSession(const TArgs& Args) : FArgs(Args) {
    // Every value is checked before the first file is read.
    for (const char* Name : {"max-pixels", "quality", "compression"})
        if (Args.Declares(Name)) Args.Int(Name);
    for (const char* Name : {"positive-pixel", "negative-pixel", "background"})
        if (Args.Declares(Name) && (Args.Given(Name) || Name[0] != 'b')) Args.Pixel(Name);
    if (Args.Declares("output-alpha")) Args.Choice("output-alpha");
}

TImage TSession::Load(const std::string& Path) {
    const auto Start = std::chrono::steady_clock::now();
    TImage Image = LoadImage(Path, FArgs.Int("max-pixels"));
    FDecode += std::chrono::steady_clock::now() - Start;
    return Image;
}

void TSession::ApplyMask(int32_t Width, int32_t Height, TMaskFit Fit) {
    FEffects.PositivePixel(FArgs.Pixel("positive-pixel"));
    FEffects.NegativePixel(FArgs.Pixel("negative-pixel"));
    if (!FArgs.Given("mask")) return;
    const std::string Path = FArgs.Text("mask");
    TImage Mask = Load(Path);
    const TBitmap& M = *Mask.Bitmap;
    // The scan ignores a mask smaller than the image without a word; refuse it instead.
    if (Fit == TMaskFit::CoverImage && (M.Width() < Width || M.Height() < Height))
        throw TFailure("mask '" + Path + "' is " + std::to_string(M.Width()) + " x " +
                       std::to_string(M.Height()) + ", smaller than the image (" +
                       std::to_string(Width) + " x " + std::to_string(Height) + ")");
    FEffects.MaskBitmap()->Assign(&M);
    FEffects.Masked(true);
}

TRangeSettings ReadRangeSettings(const TArgs& Args) {
    TRangeSettings S;
    S.Type = static_cast<TRangeType>(Args.Choice("range-type"));
    S.Transparent = Args.Flag("transparent-range");
    S.Offset = static_cast<int32_t>(Args.Int("shape-offset"));
    return S;
}

void ApplyRangeSettings(TEffects& Effects, const TRangeSettings& Settings) {
    Effects.RangeType(Settings.Type);
    Effects.TransparentRange(Settings.Transparent);
    Effects.ShapePoints()->Offset(Settings.Offset);
}

void TSession::Save(const TBitmap& Bitmap, const std::string& Path, bool SourceHadAlpha,
                    bool ForceAlpha) {
    const TFileFormat Format = OutputFormat(Path);
    TEncodeOptions Options;
    if (Format == TFileFormat::Jpeg) Options.Quality = static_cast<int>(FArgs.Int("quality"));
    if (Format == TFileFormat::Png && FArgs.Declares("compression"))
        Options.Compression = static_cast<int>(FArgs.Int("compression"));
    if (ForceAlpha) {
        Options.WriteAlpha = true;
    } else {
        const size_t AlphaMode = FArgs.Choice("output-alpha");
        Options.WriteAlpha = AlphaMode == 1 || (AlphaMode == 0 && SourceHadAlpha);
    }
    const auto Start = std::chrono::steady_clock::now();
    FOutputs.Stage(Path, [&](std::FILE* F) { EncodeImage(Bitmap, Format, Options, F, Path); });
    FEncode += std::chrono::steady_clock::now() - Start;
}

void TSession::SaveBytes(const void* Data, size_t Size, const std::string& Path) {
    FOutputs.Stage(Path, [&](std::FILE* F) { WriteAll(F, Data, Size, Path); });
}

void TSession::Finish() {
    FOutputs.Commit();
    if (FArgs.Flag("timings")) {
        const auto Ms = [](std::chrono::steady_clock::duration D) {
            return std::chrono::duration<double, std::milli>(D).count();
        };
        std::fprintf(stderr, "timings: decode %.1f ms, operation %.1f ms, encode %.1f ms\n",
                     Ms(FDecode), Ms(FOperation), Ms(FEncode));
    }
}
