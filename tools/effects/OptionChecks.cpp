#include "OptionChecks.h"

#include <initializer_list>
#include <string>

using namespace effects;

namespace {

bool OneOf(TFileFormat F, std::initializer_list<TFileFormat> Formats) {
    for (TFileFormat G : Formats)
        if (F == G) return true;
    return false;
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
    if (Args.Given("quality") && !OneOf(Format, {F::Jpeg, F::WebP}) && Tiff != "jpeg")
        Refuse("--quality", "JPEG, lossy WebP and JPEG-compressed TIFF");
    if (Args.Given("compression") && Format != F::Png && Tiff != "deflate")
        Refuse("--compression", "PNG and Deflate-compressed TIFF");
    if (Args.Given("lossless") && Format != F::WebP) Refuse("--lossless", "WebP");
    if (Args.Given("tiff-compression") && Format != F::Tiff) Refuse("--tiff-compression", "TIFF");
    if (Args.Given("output-alpha") && Args.Raw("output-alpha") == "keep" && Format == F::Jpeg)
        Refuse("--output-alpha keep", "formats with an alpha channel (JPEG has none)");
}
