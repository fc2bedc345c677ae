// What a TIFF's first directory says about its pixels, and the description and notes that
// follow from it: read alike by the whole decoder (io/TiffCodec.cpp) and the row reader
// (io/TiffRows.cpp). Private to io/.
#pragma once

#include <tiffio.h>

#include <cstdint>
#include <string>

#include "io/ImageFile.h"
#include "io/internal/TiffFile.h"
#include "io/internal/TiffSamples.h"

namespace effects::io {

struct TTiffLayout {
    uint32_t W = 0, H = 0;
    uint16_t Bits = 1, Samples = 1, Photometric = 0, Planar = PLANARCONFIG_CONTIG,
             Compression = COMPRESSION_NONE;
    bool Gray = false, Cmyk = false;
    TTiffAlpha Alpha = TTiffAlpha::None;
    uint16_t AlphaKind = EXTRASAMPLE_UNSPECIFIED; // the first extra sample's meaning
    // The file's own samples are read row by row (TiffRowConversion): 8, 12 or 16 bits of
    // gray, RGB or CMYK, interleaved; every other layout goes through libtiff's RGBA reader.
    bool Direct = false;
    TTiffColour Colour() const {
        return Gray ? TTiffColour::Gray : Cmyk ? TTiffColour::Cmyk : TTiffColour::Rgb;
    }
};

// The layout of T's first directory, its size checked against MaxPixels; I's format, alpha,
// orientation and (when Metadata) metadata set. JPEG-compressed YCbCr read directly is set
// to come out as RGB.
TTiffLayout ReadTiffLayout(TIFF* T, const std::string& Name, const TTiff& Holder, int64_t MaxPixels,
                           bool Metadata, TImageInfo& I);

// Once the pixels are read: the notes and the description; throws when libjpeg made up rows
// its data did not reach.
void FinishTiffInfo(TIFF* T, const std::string& Name, const TTiff& Holder, const TTiffLayout& L,
                    TImageInfo& I);

} // namespace effects::io
