// The option groups that several operations share, in every front end: channels, masks,
// cell shapes, background.
#pragma once

#include "CommandLine.h"
#include "effects/Effects.h"
#include "io/ImageFile.h"

using namespace effects;

TOptions Join(std::initializer_list<TOptions> Groups);
// --channels; the colour operations select bgr by default, so alpha changes only when named
TOptions ChannelOptions(const std::string& Default = "bgra");
TOptions MaskOptions();  // --mask, --positive-pixel, --negative-pixel
TOptions RangeOptions(); // --range-type, --[no-]transparent-range, --shape-offset
TOptions BackgroundOptions();
// --max-pixels: the tool checks it from a file's header, the page from the picture it has.
TOption PixelLimitOption();
// The file options the tool and Python share: --max-pixels, --max-input-bytes,
// --auto-orient for reading; --quality, --compression, --lossless, --tiff-compression,
// --strip for writing.
TOptions ReadingOptions();
// The tool's reading options: the same, with --max-memory, and no pixel or byte limit of
// their own by default (the tool streams what it need not hold).
TOptions ToolReadingOptions();
TOptions WritingOptions();
TOption CompressionOption();
// --in-place: the tool refuses an output that would replace one of the run's inputs unless
// this is given.
TOption InPlaceOption();
// Options with the writing options that Args declares set as they say (the others as they
// were).
TSaveOptions WritingOf(const TArgs& Args, TSaveOptions Options);

// The cell shape settings of the range operations.
struct TRangeSettings {
    TRangeType Type = rtRect;
    bool Transparent = true;
    int32_t Offset = 2;
};
TRangeSettings ReadRangeSettings(const TArgs& Args);
void ApplyRangeSettings(TEffects& Effects, const TRangeSettings& Settings);
