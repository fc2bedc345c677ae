// JPEG XL through libjxl.
#include "io/internal/Codecs.h"

namespace effects::io {

void DecodeJxl(TDecodeJob& Job) {
    throw EImageFile("'" + Job.In.Name() + "' is JPEG XL, which this build does not read yet");
}

void EncodeJxl(const TBitmap&, const TSaveOptions&, const std::string& Name,
               std::vector<uint8_t>&) {
    throw EImageFile("cannot write '" + Name + "': this build does not write JPEG XL yet");
}

} // namespace effects::io
