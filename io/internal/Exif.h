// The one EXIF tag the library itself reads and writes: the orientation, and the pixels
// turned the way it says.
#pragma once

#include <cstdint>
#include <vector>

#include "image/Graphics.h"

namespace effects::io {

// The orientation (1..8) in an EXIF TIFF structure; 1 when there is none or it is damaged.
int ExifOrientation(const std::vector<uint8_t>& Exif);
// Sets an orientation tag that is there to Value; an EXIF without one is left as it is.
void SetExifOrientation(std::vector<uint8_t>& Exif, int Value);
// An EXIF structure holding just this orientation (for files whose format keeps it
// elsewhere, such as TIFF's own tag, so that it can travel to any output).
std::vector<uint8_t> OrientationExif(int Value);
// Turns and mirrors a pf32bit bitmap so that a picture stored with this orientation shows
// upright with orientation 1.
void ApplyOrientation(TBitmap& Bitmap, int Orientation);

} // namespace effects::io
