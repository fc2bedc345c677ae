// The parts of the TIFF writer that the whole encoder and the row writer share, so that both
// make the same libtiff calls and so the same bytes. Private to io/.
#pragma once

#include <tiffio.h>

#include <cstdint>

#include "io/ImageFile.h"

namespace effects::io {

// Sets every field of a W x H picture of gray rows or BGRA ones for the options: layout,
// compression, strips, metadata. Returns the samples a pixel (1, 3 or 4).
uint16_t SetTiffFields(TIFF* T, uint32_t W, uint32_t H, bool Gray, const TSaveOptions& Options);

// A gray row (Samples 1) or a BGRA one as TIFF's gray, RGB or RGBA samples.
void PackTiffRow(const uint8_t* Row, uint8_t* Out, uint32_t W, uint16_t Samples);

} // namespace effects::io
