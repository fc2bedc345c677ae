// The pieces of the JPEG writer that the whole encoder and the row writer share, so that
// both write the same bytes. Private to io/.
#pragma once

#include <turbojpeg.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "io/ImageFile.h"

namespace effects::io {

// The APP1 and APP2 segments that carry the metadata, in the order they are written.
std::vector<uint8_t> MetadataSegments(const TMetadata& M);

// TurboJPEG's subsampling for the options (TJSAMP_*); Gray: the picture's rows are gray.
int ChosenSubsampling(bool Gray, const TSaveOptions& Options);

struct TFreeJpeg {
    void operator()(unsigned char* B) const { tjFree(B); }
};

// A JPEG in TurboJPEG's memory.
struct TCompressed {
    std::unique_ptr<unsigned char, TFreeJpeg> Bytes;
    unsigned long Size = 0;
    std::span<const uint8_t> View() const { return {Bytes.get(), Size}; }
};

// Rows rows of Width pixels, Pitch bytes apart from Pixels on (BGRX, or gray when Gray), as
// a JPEG of their own, with TurboJPEG's Flags and the environment's options (TurboJPEG reads
// TJ_OPTIMIZE, TJ_RESTART and the like).
TCompressed CompressJpegRows(const uint8_t* Pixels, int32_t Width, size_t Pitch, int32_t Rows,
                             bool Gray, int Subsampling, int Quality, int Flags,
                             const std::string& Path);

} // namespace effects::io
