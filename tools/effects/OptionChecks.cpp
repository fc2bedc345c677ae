/*
 * Refuses an output option that the chosen format would not use, by throwing a usage error.
 * CheckOutputOptions goes through the options in a fixed order and stops at the first mismatch:
 * with both --quality and --compression misplaced, the message names --quality, whatever their
 * order on the command line. Each test asks Given first, so an option left at its default is not
 * refused. OneOf tests the format, and Outputs words the list of formats an option is for.
 */
#include "OptionChecks.h"

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

using namespace effects;

namespace {

bool OneOf(TFileFormat F, std::initializer_list<TFileFormat> Formats) {
    for (TFileFormat G : Formats)
        if (F == G) return true;
    return false;
}

// "JPEG and lossy WebP": the outputs an option is for, of those this build writes.
std::string Outputs(std::initializer_list<std::pair<TFileFormat, const char*>> Uses) {
    std::vector<std::string> Names;
    for (const auto& [Format, Name] : Uses)
        if (CanWrite(Format)) Names.emplace_back(Name);
    std::string S;
    // The separator goes in front of each name: three names give "JPEG, HEIC and AVIF", two give
    // "JPEG and HEIC". When no name is left the result is just " output".
    for (size_t i = 0; i < Names.size(); ++i)
        S += (i == 0 ? "" : i + 1 == Names.size() ? " and " : ", ") + Names[i];
    return S + " output";
}

} // namespace

void CheckOutputOptions(const TArgs& Args, TFileFormat Format, const std::string& Path) {
    using F = TFileFormat;
    const auto Refuse = [&](const std::string& Option, const std::string& AppliesTo) {
        throw TUsageError(Option + " cannot apply to " + FormatName(Format) + " output '" + Path +
                          "': it is for " + AppliesTo);
    };
    // The options of every command that writes pictures; a command that does not declare
    // one never has it given.
    const std::string Tiff =
        Format == F::Tiff && Args.Declares("tiff-compression") ? Args.Raw("tiff-compression") : "";
    const bool Lossless = Args.Declares("lossless") && Args.Flag("lossless");
    const std::string LosslessFlag = Args.Display("lossless");
    if (Args.Given("quality") && !OneOf(Format, {F::Jpeg, F::WebP, F::Heic, F::Avif}) &&
        Tiff != "jpeg")
        Refuse(Args.Display("quality"), Outputs({{F::Jpeg, "JPEG"},
                                                 {F::WebP, "lossy WebP"},
                                                 {F::Heic, "HEIC"},
                                                 {F::Avif, "AVIF"},
                                                 {F::Tiff, "JPEG-compressed TIFF"}}));
    // Tiff is empty for formats other than TIFF, so comparing it with "deflate" refuses those as
    // well as a TIFF with another compression.
    if (Args.Given("compression") && Format != F::Png && Tiff != "deflate")
        Refuse(Args.Display("compression"),
               Outputs({{F::Png, "PNG"}, {F::Tiff, "Deflate-compressed TIFF"}}));
    if (Args.Given("lossless") && !OneOf(Format, {F::WebP, F::Heic, F::Avif, F::Jxl}))
        Refuse(Args.Display("lossless"),
               Outputs(
                   {{F::WebP, "WebP"}, {F::Heic, "HEIC"}, {F::Avif, "AVIF"}, {F::Jxl, "JPEG XL"}}));
    if (Args.Given("progressive") && Format != F::Jpeg)
        Refuse(Args.Display("progressive"), "JPEG output");
    if (Args.Given("subsampling") && !OneOf(Format, {F::Jpeg, F::Heic, F::Avif}))
        Refuse(Args.Display("subsampling"),
               Outputs({{F::Jpeg, "JPEG"}, {F::Heic, "HEIC"}, {F::Avif, "AVIF"}}));
    if (Args.Given("effort")) {
        // One option, each format's own range.
        const int64_t Effort = Args.Int("effort");
        if (!OneOf(Format, {F::WebP, F::Jxl, F::Heic, F::Avif}))
            Refuse(Args.Display("effort"), Outputs({{F::WebP, "WebP"},
                                                    {F::Jxl, "JPEG XL"},
                                                    {F::Heic, "HEIC"},
                                                    {F::Avif, "AVIF"}}));
        // WebP takes 0 but not 7, JPEG XL takes 7 but not 0. HEIC and AVIF get no narrower range
        // here, and the other bounds, such as 9 for JPEG XL, are not tested at this point.
        if ((Format == F::WebP && Effort > 6) || (Format == F::Jxl && Effort < 1))
            throw TUsageError(Args.Display("effort") + " " + std::to_string(Effort) +
                              " is out of range for " + FormatName(Format) + " output '" + Path +
                              "': " + (Format == F::WebP ? "0..6" : "1..9"));
    }
    // Needs both conditions: a WebP output without --lossless is refused too.
    if (Args.Given("near-lossless") && !(Format == F::WebP && Lossless))
        Refuse(Args.Display("near-lossless"), "lossless WebP output (with " + LosslessFlag + ")");
    // The opposite of near-lossless: here giving --lossless is what makes a JPEG XL output refuse
    // the option.
    if (Args.Given("distance") && !(Format == F::Jxl && !Lossless))
        Refuse(Args.Display("distance"), "lossy JPEG XL output (without " + LosslessFlag + ")");
    if (Args.Given("tiff-compression") && Format != F::Tiff)
        Refuse(Args.Display("tiff-compression"), "TIFF output");
    // Only an explicit keep conflicts with JPEG; auto and drop pass, as neither demands a channel.
    if (Args.Given("output-alpha") && Args.Raw("output-alpha") == "keep" && Format == F::Jpeg)
        Refuse(Args.Display("output-alpha") + " keep",
               "outputs with an alpha channel, which JPEG has not");
}
