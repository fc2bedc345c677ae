// BMP file images: writing every pixel format, reading them back.
#include "Graphics.h"
#include "PixelCodec.h"

void TBitmap::SaveToStream(TMemoryStream*) const {
    throw EInvalidGraphicOperation("Saving bitmaps is not available yet");
}
void TBitmap::LoadFromStream(TMemoryStream*) {
    throw EInvalidGraphic("Loading bitmaps is not available yet");
}
