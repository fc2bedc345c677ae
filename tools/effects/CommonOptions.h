// Option groups of the tool's own: files, encoders, limits.
#pragma once

#include "CommandLine.h"
#include "OptionGroups.h"

using namespace effects;

TOptions GlobalOptions(); // --max-pixels, --max-input-bytes, --auto-orient, --timings
// --quality, --compression, --output-alpha, --lossless, --tiff-compression, --strip, and
// --format for "-" unless StandardOutput is false (the command names its outputs itself)
TOptions OutputOptions(bool StandardOutput = true);
TOptions CompressionOptions();
