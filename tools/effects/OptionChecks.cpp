/*
 * Compares the output options given with the output format and throws at the first one that does
 * not fit, so a single run reports one conflict. For TIFF the format alone does not decide:
 * --quality and --compression also depend on the TIFF compression chosen. The messages suggest
 * only formats that CanWrite accepts.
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
    // Joins the names as prose: two give "PNG and Deflate-compressed TIFF", and three put a comma
    // after the first and "and" before the last.
    std::string S;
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
    // Tiff is empty for other formats, so there the format alone decides. A TIFF passes with
    // "jpeg" here and with "deflate" in the next check; --quality with a "deflate" TIFF is
    // refused.
    if (Args.Given("quality") && !OneOf(Format, {F::Jpeg, F::WebP}) && Tiff != "jpeg")
        Refuse("--quality", Outputs({{F::Jpeg, "JPEG"},
                                     {F::WebP, "lossy WebP"},
                                     {F::Tiff, "JPEG-compressed TIFF"}}));
    if (Args.Given("compression") && Format != F::Png && Tiff != "deflate")
        Refuse("--compression", Outputs({{F::Png, "PNG"}, {F::Tiff, "Deflate-compressed TIFF"}}));
    if (Args.Given("lossless") && Format != F::WebP) Refuse("--lossless", "WebP output");
    if (Args.Given("tiff-compression") && Format != F::Tiff)
        Refuse("--tiff-compression", "TIFF output");
    // Only "keep" conflicts with JPEG; other values of the option pass.
    if (Args.Given("output-alpha") && Args.Raw("output-alpha") == "keep" && Format == F::Jpeg)
        Refuse("--output-alpha keep", "outputs with an alpha channel, which JPEG has not");
}
