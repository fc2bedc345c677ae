// Tiff written a band of rows at a time.
#include "io/internal/RowCodecs.h"

namespace effects::io {

std::unique_ptr<TRowWriter> StreamTiffWriter(std::FILE*, int32_t, int32_t, bool,
                                             const TSaveOptions&, const std::string&) {
    return nullptr;
}

} // namespace effects::io
