// The bounds every reader keeps to, whatever a file declares.
#pragma once

#include <cstdint>

namespace effects::io {

// The most one metadata item (an ICC profile, EXIF, XMP, any chunk we keep) may take.
constexpr int64_t MaxMetadataBytes = int64_t(16) << 20;
// What a stream may carry besides its pixel data (metadata, chunk framing, padding): a
// stream is read at most to what its header's size needs plus this.
constexpr int64_t StreamAllowance = int64_t(64) << 20;

} // namespace effects::io
