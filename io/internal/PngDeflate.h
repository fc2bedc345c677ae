// A PNG's image data filtered and compressed on all cores into one standard zlib stream.
// Private to io/.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "io/internal/PngFilter.h"

namespace effects::io {

// The filtered rows are cut into blocks of this many bytes, whatever the thread count:
// the file is the same for every count.
inline constexpr size_t PngBlockBytes = 256 * 1024;

// Appends the IDAT chunks of Rows, filtered as libpng filters and compressed at zlib Level
// (0..9) on up to Threads threads (0: one per core), and then IEND. Throws EImageFile
// naming Name.
void AppendPngImage(const TPngRows& Rows, int Level, int Threads, const std::string& Name,
                    std::vector<uint8_t>& Out);

} // namespace effects::io
