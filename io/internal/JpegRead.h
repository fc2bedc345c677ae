// The pieces of JPEG reading through libjpeg that the whole decoder (io/JpegCodec.cpp) and
// the row reader (io/JpegRows.cpp) share: the walk to the frame header with its metadata,
// the error and warning handling, and the words of the errors, notes and description, so
// that both refuse, note and describe a file alike. Private to io/.
#pragma once

#include <cstdio>

#include <jpeglib.h>

#include <csetjmp>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "io/ImageFile.h"
#include "io/internal/Input.h"

namespace effects::io {

// What libjpeg's header reading found, copied out of its state.
struct TJpegFrame {
    int Width = 0, Height = 0;
    J_COLOR_SPACE Space = JCS_UNKNOWN;
    int Components = 0;
    int H[4] = {}, V[4] = {}; // sampling factors of the first four components
};

TJpegFrame JpegFrameOf(const jpeg_decompress_struct& D);

// libjpeg reports errors by longjmp, so the decode runs in functions that hold the setjmp
// and no object with a destructor. Warnings are kept as djpeg reports them (the first one's
// text and a count) and the decoding goes on, as djpeg's does, but for two: a file that ends
// before its EOI marker (libjpeg would make one up) and a scan whose data stop at a marker
// other than a restart marker well before its last MCU row. libjpeg would go on to the
// declared size in gray blocks, which is no picture and, for a few bytes declaring a large
// one, all its memory; such a file is refused as truncated at once.
struct TJpegErrors {
    jpeg_error_mgr Pub;
    jpeg_progress_mgr Progress;
    std::jmp_buf Jump;
    char Error[JMSG_LENGTH_MAX];        // the error that stopped the decode
    char FirstWarning[JMSG_LENGTH_MAX]; // the first warning, or empty
    long Warnings;
    bool Cut;                  // refused as truncated
    bool AtEnd;                // ... because the file ends
    JDIMENSION CutAt, McuRows; // the MCU row being read then, of how many (0: before a scan)
    uint64_t LostMcus;         // MCUs decoded without their data, at most
    bool KeepWarnings;
};

// Sets D's error manager to E's handlers (and E's progress monitor, which the caller hangs
// on D once it is created).
void InitJpegErrors(jpeg_decompress_struct& D, TJpegErrors& E, bool KeepWarnings);
// The frame's size, colour space and sampling, from a file in memory as the whole decoder
// reads them. False on an error (E says which).
bool ReadFrame(std::span<const uint8_t> Data, TJpegErrors& E, TJpegFrame& F);

// "cannot decode JPEG 'Path': " and what stopped the decode (E's error or its cut).
std::string JpegFailure(const std::string& Path, const TJpegErrors& E);
// The note for the warnings E kept ("" for none).
std::string JpegWarningNote(const TJpegErrors& E);

// What the segments before the frame header tell.
struct TJpegHead {
    int64_t Width = 0;
    int64_t Height = 0;
    bool Adobe = false; // an APP14 "Adobe" segment: CMYK is stored inverted
    std::vector<std::pair<int, std::vector<uint8_t>>> IccChunks;
};

inline constexpr char ExifMagic[] = "Exif\0\0";
inline constexpr char XmpMagic[] = "http://ns.adobe.com/xap/1.0/\0";
inline constexpr char IccMagic[] = "ICC_PROFILE\0";

enum class TFrameSearch {
    Found,
    Ended, // the input ends before a frame header
    Other, // something else than a marker segment: for libjpeg to judge
};

// Walks the marker segments up to the frame header (SOF0..SOF15 but DHT, JPG, DAC), keeping
// its place, so the walk stays linear in the bytes however they arrive; takes the metadata
// on the way.
TFrameSearch FindJpegFrame(TInput& In, bool Metadata, TJpegHead& H, TMetadata& M);
// Bounds In before the walk, walks, refuses a file that ends before its frame, checks the
// frame's size against MaxPixels and bounds In by what such a JPEG can hold; the ICC profile
// joined into M.
void ReadJpegHead(TInput& In, bool Metadata, int64_t MaxPixels, TJpegHead& H, TMetadata& M);

// The ICC profile from its APP2 chunks in their sequence order; none when one is missing.
std::vector<uint8_t> JoinJpegIcc(std::vector<std::pair<int, std::vector<uint8_t>>>& Chunks);

// Width pixels of libjpeg's CMYK in place to BGRA: each ink takes its share off white.
// Adobe's files store the inks inverted (255 is no ink), the others as they are.
void CmykRowToBgra(uint8_t* Row, size_t Width, bool Inverted);

// Format, alpha, description, and the notes (and the profile dropped) of a CMYK file.
void DescribeJpeg(const TJpegFrame& F, bool Adobe, TImageInfo& I);

} // namespace effects::io
