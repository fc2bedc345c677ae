// Private to the BMP reader: the run-length encodings of 8- and 4-bit bitmaps.
#pragma once

#include <cstdint>

#include "../Graphics.h"

namespace effects {

namespace bmprle {

// Decodes an RLE8 (Rle4 false, into a pf8bit bitmap) or RLE4 (into pf4bit) stream of Size
// bytes into B, whose rows must be zero: rows from the bottom, as the file stores them.
// Runs past the end of a row or of the picture are cut, and decoding stops once the
// picture is full; pixels that no run reaches (an early end of bitmap, a delta's jump)
// keep index 0. Returns the number of bytes used; raises EInvalidGraphic when the stream
// stops before the picture is full without an end-of-bitmap mark.
int64_t Decode(const uint8_t* Data, int64_t Size, bool Rle4, TBitmap& B);

} // namespace bmprle

} // namespace effects
