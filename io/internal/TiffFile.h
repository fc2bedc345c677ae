// libtiff over a file's bytes in memory, its messages, and the checks of a file's strips and
// tiles against the file before anything is allocated for them.
#pragma once

#include <tiffio.h>

#include <cstdint>
#include <string>
#include <vector>

namespace effects::io {

// A memory file for libtiff: reading the input's bytes, or writing into a growing vector.
struct TTiffMemory {
    const uint8_t* Data = nullptr;
    std::vector<uint8_t>* Out = nullptr;
    size_t Size = 0;
    size_t Pos = 0;
};

// An open file and libtiff's messages about it: the first error is kept for ours. Of the
// warnings only libjpeg's about data that ended early count (libjpeg then makes up the rest
// of the picture).
struct TTiff {
    TIFF* T = nullptr;
    std::string Error;
    bool JpegCut = false;
    const TTiffMemory* File = nullptr; // what is read
    ~TTiff() {
        if (T) TIFFClose(T);
    }
};

TIFF* OpenTiff(TTiffMemory& M, const char* Mode, TTiff& Holder);
// The same over a caller's own procedures (a file written as it goes), never mapped.
TIFF* OpenTiffClient(const char* Mode, thandle_t Client, TIFFReadWriteProc Read,
                     TIFFReadWriteProc Write, TIFFSeekProc Seek, TIFFSizeProc Size, TTiff& Holder);

extern const char TiffTruncated[];

// "cannot decode TIFF 'Name': " and libtiff's first error (said to be a truncation where it
// is one, as JPEG data that ended early is), or Fallback when libtiff said nothing.
std::string TiffFailure(const std::string& Name, const TTiff& T, const char* Fallback);

// The same for strip or tile Piece that libtiff failed to decode: Deflate data that end
// early are said to be truncated too (libdeflate, which libtiff decodes whole pieces with,
// tells them from damaged data no more than it must).
std::string TiffPieceFailure(const std::string& Name, const TTiff& T, uint32_t Piece,
                             const char* Fallback);

// Every strip or tile (of every plane) lies in the file and holds bytes enough for the
// samples it must give the picture, or the file is refused as truncated; a tile beyond the
// picture's padded size may cost at most StreamAllowance. Whole says that a tile is decoded
// whole (libtiff's RGBA reader), not only its rows in the picture.
void CheckTiffPieces(TIFF* T, const std::string& Name, uint64_t FileSize, uint16_t Compression,
                     bool Whole);

} // namespace effects::io
