// The part of the PNG writer libpng writes, shared by the whole encoder and the row writer
// so that both write the same bytes. Private to io/.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "io/ImageFile.h"

namespace effects::io {

// The colour type (PNG_COLOR_TYPE_*) of gray rows or of BGRA rows under the options: from the
// options alone, never from the pixels, so that it is known before the first row.
int PngColorType(bool Gray, const TSaveOptions& Options);

// Appends the signature, IHDR and the metadata chunks: everything before the image data of an
// 8-bit Width x Height picture of ColorType. Throws EImageFile naming Name.
void AppendPngHead(int32_t Width, int32_t Height, int ColorType, const TSaveOptions& Options,
                   const std::string& Name, std::vector<uint8_t>& Out);

} // namespace effects::io
