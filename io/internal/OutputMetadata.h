// What of an input's metadata an output gets: the one rule behind the tool's outputs and the
// Python module's encode and save, so that both write the same file and say the same.
#pragma once

#include <string>
#include <vector>

#include "io/ImageFile.h"

namespace effects::io {

// The most a JPEG holds: EXIF and XMP in one APP1 segment each, the ICC profile in up to 255
// APP2 chunks (what the JPEG writer fits into its segments).
constexpr size_t JpegMaxExif = 65533 - 6;
constexpr size_t JpegMaxXmp = 65533 - 29;
constexpr size_t JpegMaxIcc = 255 * (65533 - 14);

struct TOutputMetadata {
    TMetadata Metadata;             // for TSaveOptions::Metadata
    std::vector<std::string> Notes; // what was left out of this file, one sentence each
};

// Source as an output in Format carries it: nothing under Strip; nothing for BMP, which holds
// none (said nowhere: the format is chosen knowing that); otherwise all of it, but for a
// piece larger than the format can take, which is left out with a note. TIFF keeps just the
// EXIF orientation, as its own tag (TSaveOptions::Metadata).
TOutputMetadata OutputMetadata(const TMetadata& Source, TFileFormat Format, bool Strip);

} // namespace effects::io
