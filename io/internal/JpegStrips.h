// One JPEG from JPEGs of horizontal strips of a picture, encoded apart (on threads of their
// own) with the same settings: restart markers between the strips' entropy-coded data make it
// the file one encoder with a restart interval of one strip would write. Private to io/.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace effects::io {

// The rows of one strip of a Width x Height picture whose MCUs are McuWidth x McuHeight: a
// multiple of McuHeight that depends on nothing else, so the file does not depend on the
// threads. Height or more means one strip: a small picture, or one whose MCU row alone is
// more than a restart interval can count.
int32_t JpegStripRows(int32_t Width, int32_t Height, int McuWidth, int McuHeight);

// Where the parts of a JPEG lie, for a file as TurboJPEG writes it without options: a
// baseline frame, no restart interval, one scan of all components, then EOI.
struct TJpegLayout {
    size_t MetadataAt = 0; // past SOI and a JFIF APP0 segment, if one follows: where APPn go
    size_t HeightAt = 0;   // the frame header's 16-bit height
    size_t Sos = 0;        // the SOS marker
    size_t Scan = 0;       // the entropy-coded data, past the SOS header
    size_t ScanEnd = 0;    // the EOI marker that ends them, the last two bytes
    int32_t Width = 0, Height = 0;
    int McuWidth = 0, McuHeight = 0; // in pixels
};

// Nullopt when File is not such a JPEG (a progressive, arithmetic-coded or restart-marked
// file, one with more scans, a damaged one).
std::optional<TJpegLayout> ParseJpegLayout(std::span<const uint8_t> File);

// Joins the JPEGs of consecutive strips, top to bottom, into Out: the first strip's headers
// with Segments (whole APPn segments) at MetadataAt, the frame height set to the sum of the
// strips' and a restart interval of one strip's MCUs before the scan, then each strip's
// entropy-coded data, RST0..RST7 in turn between them. Every strip but the last must be
// StripRows high, a multiple of the MCU height. False (Out then unspecified) when a strip is
// not a file ParseJpegLayout takes, is not as high as it should be, or its headers differ
// from the first strip's in more than the height, or when the interval does not fit in 16
// bits or the height is more than libjpeg's 65500.
bool JoinJpegStrips(std::span<const std::span<const uint8_t>> Strips, int32_t StripRows,
                    std::span<const uint8_t> Segments, std::vector<uint8_t>& Out);

// JoinJpegStrips in steps, for a writer that has the strips one at a time. Whether Strip
// would join as strip of a file after First (whose layout is FirstLayout; nullptr: Strip is
// the first): true with its layout in Layout.
bool JpegStripFits(std::span<const uint8_t> Strip, bool Last, int32_t StripRows,
                   std::span<const uint8_t> First, const TJpegLayout* FirstLayout,
                   TJpegLayout& Layout);
// Appends the joined file's headers up to its entropy-coded data for Strips strips of a
// picture Height rows high, made from the first strip (First, laid out as F); false, with
// nothing appended, when the height or the interval does not fit.
bool AppendJpegJoinedHead(std::span<const uint8_t> First, const TJpegLayout& F, int32_t StripRows,
                          int64_t Height, size_t Strips, std::span<const uint8_t> Segments,
                          std::vector<uint8_t>& Out);

} // namespace effects::io
