// JPEG decoding on several threads for baseline files whose restart interval is a whole
// number of MCU rows, as the strips encoder writes them: the restart segments are found in
// the entropy-coded data, and groups of them are decoded as small JPEGs of their own straight
// into their rows, by libjpeg (the libjpeg-turbo TurboJPEG wraps), which takes a pointer for
// each row. Private to io/.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace effects::io {

// Where the restart segments of such a file lie.
struct TJpegRestarts {
    // The headers a group's JPEG starts with: SOI and every segment up to the scan but the
    // metadata (APPn other than JFIF's APP0 and Adobe's APP14, which steer the colours; COM).
    std::vector<uint8_t> Head;
    size_t HeightAt = 0;           // the frame header's 16-bit height within Head
    size_t Sos = 0, Scan = 0;      // the SOS marker and the entropy-coded data in the file
    std::vector<size_t> Starts;    // each segment's first byte
    std::vector<size_t> Ends;      // past each segment's last byte (its marker, fill bytes)
    int32_t Width = 0, Height = 0; // the frame's
    int32_t SegmentRows = 0;       // the pixel rows of one segment (the last may have fewer)
    bool VerticalSampling = false; // a component has fewer rows: upsampling reads neighbours
    size_t Segments() const { return Starts.size(); }
};

// Nullopt unless File is a baseline JPEG of one scan of every component with a restart
// interval of whole MCU rows whose entropy-coded data hold exactly the restart segments the
// frame needs, RST0..RST7 in turn, then EOI: anything else (another frame, more scans, a
// cut, a marker missing or out of turn) is left to the whole decode.
std::optional<TJpegRestarts> FindJpegRestarts(std::span<const uint8_t> File);

// Decodes File's segments in groups on up to Threads threads into Height rows of Pitch bytes
// at Pixels, as TurboJPEG's PixelFormat (TJPF_BGRA or TJPF_CMYK; false for others), stopping
// on warnings as the whole decode does. A group whose upsampling reads the rows of its
// neighbours is decoded with the segment above and below it, and only its own rows are kept:
// the pixels are those one decode of the file gives. False when any group reports an error or a
// warning (the rows are then unspecified: decode the whole file to report it).
bool DecodeJpegRestarts(std::span<const uint8_t> File, const TJpegRestarts& R, uint8_t* Pixels,
                        size_t Pitch, int PixelFormat, unsigned Threads);

// The first picture row of Segment (Height past the last).
int32_t JpegSegmentRow(const TJpegRestarts& R, size_t Segment);
// One group of File's segments, [First, Last), on the calling thread: its rows, from
// JpegSegmentRow(First) to JpegSegmentRow(Last), to Out[0], Out[1]..., as DecodeJpegRestarts
// decodes each of its groups (the same pixels). False on an error or a warning.
bool DecodeJpegSegments(std::span<const uint8_t> File, const TJpegRestarts& R, size_t First,
                        size_t Last, uint8_t* const* Out, int PixelFormat);

} // namespace effects::io
