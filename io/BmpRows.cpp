// Bmp read a band of rows at a time.
#include "io/internal/RowCodecs.h"

namespace effects::io {

std::unique_ptr<TRowReader> StreamBmp(std::unique_ptr<TRowSource>&, const TLoadOptions&,
                                      const TRowHeaderCheck&) {
    return nullptr;
}

} // namespace effects::io
