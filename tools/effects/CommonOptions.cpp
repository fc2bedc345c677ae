#include "CommonOptions.h"

#include "Pictures.h"

using namespace effects;

TOptions GlobalOptions() {
    const TOption Max = PixelLimitOption();
    TOption Bytes{"max-input-bytes", TValueType::Int, "N",
                  "refuse inputs longer than this many bytes (checked while reading)",
                  std::to_string(DefaultMaxInputBytes)};
    Bytes.Min = 1;
    Bytes.Max = INT64_MAX;
    return {
        Max,
        Bytes,
        {"auto-orient", TValueType::Flag, "",
         "turn each input upright as its EXIF orientation says (written as 1 then)"},
        {"timings", TValueType::Flag, "", "print decode, operation and encode times to stderr"}};
}

TOptions CompressionOptions() {
    TOption Compression{"compression", TValueType::Int, "LEVEL",
                        "zlib level of a PNG output: 0 stores, 1 is fastest, 9 smallest", "6"};
    Compression.Min = 0;
    Compression.Max = 9;
    return {Compression};
}

TOptions OutputOptions(bool StandardOutput) {
    TOption Quality{"quality", TValueType::Int, "Q",
                    "quality of a JPEG, lossy WebP or JPEG-compressed TIFF output", "90"};
    Quality.Min = 1;
    Quality.Max = 100;
    TOption Alpha{"output-alpha", TValueType::Choice, "MODE",
                  "alpha channel of a PNG or BMP output: auto keeps it when the input has "
                  "one, keep always writes it, drop never does",
                  "auto"};
    Alpha.Choices = {"auto", "keep", "drop"};
    TOption Tiff{"tiff-compression", TValueType::Choice, "METHOD", "compression of a TIFF output",
                 "lzw"};
    Tiff.Choices = {"none", "lzw", "deflate", "jpeg"};
    TOptions Options{Quality};
    Options = Join({Options,
                    CompressionOptions(),
                    {Alpha,
                     {"lossless", TValueType::Flag, "", "write a WebP output lossless"},
                     Tiff,
                     {"strip", TValueType::Flag, "",
                      "write no metadata (EXIF, ICC profile, XMP) into the output"}}});
    if (StandardOutput) {
        TOption Format{"format", TValueType::Choice, "EXT",
                       "format of the output '-' (standard output)"};
        Format.Choices = OutputFormatNames();
        Options.push_back(Format);
    }
    return Options;
}
