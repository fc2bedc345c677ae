// HEIC and AVIF through libheif.
#include "io/internal/Codecs.h"

namespace effects::io {

void DecodeHeif(TDecodeJob& Job) {
    throw EImageFile("'" + Job.In.Name() + "' is " + FormatName(Job.Info.Format) +
                     ", which this build does not read yet");
}

void EncodeHeif(const TBitmap&, const TSaveOptions& Options, const std::string& Name,
                std::vector<uint8_t>&) {
    throw EImageFile("cannot write '" + Name + "': this build does not write " +
                     FormatName(Options.Format) + " yet");
}

} // namespace effects::io
