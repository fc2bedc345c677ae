// A TIFF's rows of samples to BGRA rows: gray, RGB or CMYK, 8, 12 or 16 bits a sample, with
// straight, premultiplied or no alpha, any number of samples a pixel beyond those.
#pragma once

#include <cstdint>

namespace effects::io {

enum class TTiffColour { Gray, Rgb, Cmyk };
enum class TTiffAlpha { None, Straight, Premultiplied };

// Width pixels of Samples samples each (the colour's, then alpha when there is one, then any
// others, which are skipped) to Width BGRA pixels. 16-bit samples are in the machine's
// order, 12-bit ones packed two in three bytes, first bits first.
using TTiffRow = void (*)(const uint8_t* In, uint8_t* Out, uint32_t Width, uint32_t Samples);

// Null for a number of bits other than 8, 12 or 16.
TTiffRow TiffRowConversion(TTiffColour Colour, int Bits, uint32_t Samples, TTiffAlpha Alpha);

// Premultiplied BGRA to straight, in place, by the same rounding.
void UnpremultiplyBgra(uint8_t* Row, uint32_t Width);

} // namespace effects::io
