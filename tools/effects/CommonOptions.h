// Option groups that several operation families share, and the range settings they carry.
#pragma once

#include "CommandLine.h"
#include "effects/Effects.h"

using namespace effects;

// Option groups.
TOptions Join(std::initializer_list<TOptions> Groups);
TOptions GlobalOptions(); // --max-pixels, --max-input-bytes, --auto-orient, --timings
// --quality, --compression, --output-alpha, --lossless, --tiff-compression, --strip, and
// --format for "-" unless StandardOutput is false (the command names its outputs itself)
TOptions OutputOptions(bool StandardOutput = true);
TOptions CompressionOptions();
// --channels; the colour operations select bgr by default, so alpha changes only when named
TOptions ChannelOptions(const std::string& Default = "bgra");
TOptions MaskOptions();  // --mask, --positive-pixel, --negative-pixel
TOptions RangeOptions(); // --range-type, --[no-]transparent-range, --shape-offset
TOptions BackgroundOptions();

// The cell shape settings of the range operations, read before any file is touched.
struct TRangeSettings {
    TRangeType Type = rtRect;
    bool Transparent = true;
    int32_t Offset = 2;
};
TRangeSettings ReadRangeSettings(const TArgs& Args);
void ApplyRangeSettings(TEffects& Effects, const TRangeSettings& Settings);
