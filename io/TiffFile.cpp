// libtiff over a file's bytes in memory, its messages, and the checks of a file's strips and
// tiles.
#include "io/internal/TiffFile.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include <zlib.h>

#include "io/ImageFile.h"
#include "io/internal/Limits.h"

namespace effects::io {

namespace {

// Lets libtiff work on bytes in memory, or through callbacks a caller brings, and turns what goes
// wrong into one readable message. A TTiffMemory carries the position and size from one callback
// to the next: with Out set the writes grow that buffer, otherwise Data is read or mapped. The
// TTiff given at opening gathers libtiff's first error and a flag for JPEG data cut short, and the
// failure texts are worded from that same object. Separately, strips and tiles are checked from
// the directory's numbers alone, without decoding any of them.
tmsize_t OnRead(thandle_t H, void* Buf, tmsize_t Count) {
    auto* M = static_cast<TTiffMemory*>(H);
    // OnSeek may leave Pos past the end; the inner min keeps the unsigned subtraction from
    // wrapping. With Size 100 and Pos 120 it gives 100 - 100 = 0 bytes, not a huge count.
    const size_t N = std::min(static_cast<size_t>(Count), M->Size - std::min(M->Pos, M->Size));
    if (N) std::memcpy(Buf, M->Data + M->Pos, N);
    M->Pos += N;
    return static_cast<tmsize_t>(N);
}

tmsize_t OnWrite(thandle_t H, void* Buf, tmsize_t Count) {
    auto* M = static_cast<TTiffMemory*>(H);
    if (!M->Out) return 0;
    const size_t N = static_cast<size_t>(Count);
    try {
        // After a seek past the end, the resize fills the gap with zeros. An exception must not
        // unwind through libtiff's C frames, so failed growth is reported as 0 bytes written.
        if (M->Pos + N > M->Out->size()) M->Out->resize(M->Pos + N);
    } catch (...) {
        return 0;
    }
    std::memcpy(M->Out->data() + M->Pos, Buf, N);
    M->Pos += N;
    M->Size = M->Out->size();
    return Count;
}

toff_t OnSeek(thandle_t H, toff_t Offset, int Whence) {
    auto* M = static_cast<TTiffMemory*>(H);
    int64_t Base = Whence == SEEK_SET ? 0 : Whence == SEEK_CUR ? int64_t(M->Pos) : int64_t(M->Size);
    // toff_t is unsigned, so a backward step arrives as a huge value; the signed cast makes it
    // negative again.
    const int64_t To = Base + static_cast<int64_t>(Offset);
    if (To < 0) return static_cast<toff_t>(-1);
    M->Pos = static_cast<size_t>(To);
    return static_cast<toff_t>(To);
}

int OnClose(thandle_t) {
    return 0;
}
toff_t OnSize(thandle_t H) {
    return static_cast<TTiffMemory*>(H)->Size;
}
int OnMap(thandle_t H, void** Base, toff_t* Size) {
    auto* M = static_cast<TTiffMemory*>(H);
    // While writing, a resize can move the buffer and leave a mapped pointer dangling, so mapping
    // is refused.
    if (M->Out) return 0;
    *Base = const_cast<uint8_t*>(M->Data);
    *Size = M->Size;
    return 1;
}
void OnUnmap(thandle_t, void*, toff_t) {}

// Keeps the first error, since later ones often only follow from it. Returning 1 tells libtiff the
// message is handled, so its global handler is not called.
int OnTiffError(TIFF*, void* User, const char*, const char* Format, va_list Args) {
    auto* Holder = static_cast<TTiff*>(User);
    if (Holder->Error.empty()) {
        char Buf[256];
        std::vsnprintf(Buf, sizeof Buf, Format, Args);
        Holder->Error = Buf;
    }
    return 1;
}
// libjpeg reports data that stops early as a mere warning and carries on decoding, so the flag is
// the only trace of it. The text is formatted before the search because the words may come from
// the arguments, not from Format.
int OnTiffWarning(TIFF*, void* User, const char* Module, const char* Format, va_list Args) {
    if (Module && std::strcmp(Module, "JPEGLib") == 0) {
        char Buf[256];
        std::vsnprintf(Buf, sizeof Buf, Format, Args);
        if (std::strstr(Buf, "Premature end")) static_cast<TTiff*>(User)->JpegCut = true;
    }
    return 1;
}

} // namespace

// libtiff keeps the addresses of M and Holder, so both must stay in place until the handle is
// closed. On failure the result is null and the reason, if libtiff gave one, is in Holder.Error.
TIFF* OpenTiff(TTiffMemory& M, const char* Mode, TTiff& Holder) {
    TIFFOpenOptions* O = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(O, OnTiffError, &Holder);
    TIFFOpenOptionsSetWarningHandlerExtR(O, OnTiffWarning, &Holder);
    // libtiff allocates by what tags declare: no single allocation may pass this.
    TIFFOpenOptionsSetMaxSingleMemAlloc(O, 1024 * 1024 * 1024);
    Holder.T = TIFFClientOpenExt("memory", Mode, &M, OnRead, OnWrite, OnSeek, OnClose, OnSize,
                                 OnMap, OnUnmap, O);
    TIFFOpenOptionsFree(O);
    return Holder.T;
}

TIFF* OpenTiffClient(const char* Mode, thandle_t Client, TIFFReadWriteProc Read,
                     TIFFReadWriteProc Write, TIFFSeekProc Seek, TIFFSizeProc Size, TTiff& Holder) {
    TIFFOpenOptions* O = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(O, OnTiffError, &Holder);
    TIFFOpenOptionsSetWarningHandlerExtR(O, OnTiffWarning, &Holder);
    TIFFOpenOptionsSetMaxSingleMemAlloc(O, 1024 * 1024 * 1024);
    // Mapping is declined, so libtiff gets its bytes through Read.
    const TIFFMapFileProc NoMap = [](thandle_t, void**, toff_t*) { return 0; };
    Holder.T = TIFFClientOpenExt("file", Mode, Client, Read, Write, Seek, OnClose, Size, NoMap,
                                 OnUnmap, O);
    TIFFOpenOptionsFree(O);
    return Holder.T;
}

const char TiffTruncated[] = "the file is truncated";

namespace {

// libtiff's words for samples that end before their strip or tile is full (LZW's when its
// codes stop before their end code).
bool SaysTruncated(const std::string& Error) {
    for (const char* Cut : {"Not enough data", "Read error", "Premature end", "Unexpected end",
                            "not terminated with EOI"})
        if (Error.find(Cut) != std::string::npos) return true;
    return false;
}

} // namespace

// A recorded error outranks the JPEG flag, and Fallback is used only when there is neither.
// FinishTiffInfo can therefore pass an empty Fallback once JpegCut is set.
std::string TiffFailure(const std::string& Name, const TTiff& T, const char* Fallback) {
    std::string Message = "cannot decode TIFF '" + Name + "': ";
    if (T.Error.empty() && T.JpegCut)
        return Message.append(TiffTruncated).append(" (its JPEG data ends early)");
    if (T.Error.empty()) return Message.append(Fallback);
    if (SaysTruncated(T.Error)) return Message.append(TiffTruncated).append(" (" + T.Error + ")");
    return Message.append(T.Error);
}

namespace {

// A zlib stream that stops before its end, all its bytes taken (inflated into a small scratch
// buffer, thrown away).
bool ZlibEndsEarly(const uint8_t* Data, size_t Size) {
    z_stream Z{};
    if (inflateInit(&Z) != Z_OK) return false;
    Z.next_in = const_cast<Bytef*>(Data);
    Z.avail_in = static_cast<uInt>(std::min<size_t>(Size, 1u << 30));
    uint8_t Scratch[16384];
    int State;
    do {
        // Fresh output space on each turn means that Z_BUF_ERROR can only come from a lack of
        // input.
        Z.next_out = Scratch;
        Z.avail_out = sizeof Scratch;
        State = inflate(&Z, Z_NO_FLUSH);
    } while (State == Z_OK);
    // A complete stream ends in Z_STREAM_END and a corrupt one in Z_DATA_ERROR; neither counts as
    // cut short.
    const bool Early = State == Z_BUF_ERROR && Z.avail_in == 0;
    inflateEnd(&Z);
    return Early;
}

} // namespace

// Inflates a Deflate piece again to tell data that ends early from other failures, which needs the
// file in memory (T.File set). Piece counts from 0, the message from 1.
std::string TiffPieceFailure(const std::string& Name, const TTiff& T, uint32_t Piece,
                             const char* Fallback) {
    uint16_t Compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(T.T, TIFFTAG_COMPRESSION, &Compression);
    if (T.File &&
        (Compression == COMPRESSION_ADOBE_DEFLATE || Compression == COMPRESSION_DEFLATE)) {
        // The piece was checked to lie in the file.
        const uint64_t Offset = TIFFGetStrileOffset(T.T, Piece),
                       Bytes = TIFFGetStrileByteCount(T.T, Piece);
        // Subtracting after the first test avoids Offset + Bytes, which could wrap round and pass.
        if (Offset <= T.File->Size && Bytes <= T.File->Size - Offset &&
            ZlibEndsEarly(T.File->Data + Offset, static_cast<size_t>(Bytes)))
            return "cannot decode TIFF '" + Name + "': " + TiffTruncated + " (" +
                   (TIFFIsTiled(T.T) ? "tile " : "strip ") + std::to_string(Piece + 1) +
                   "'s Deflate data end early)";
    }
    return TiffFailure(Name, T, Fallback);
}

namespace {

// The most a codec's bytes can grow by when decoded; 0 where nothing bounds it (JPEG, fax
// codes, and the codecs not named).
uint64_t MaxExpansion(uint16_t C) {
    switch (C) {
    case COMPRESSION_NONE:
        return 1;
    case COMPRESSION_PACKBITS:
        return 64; // two bytes for a run of 128
    case COMPRESSION_LZW:
        return 4096; // codes of 9 bits or more, each for at most 4096 bytes
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE:
        // At 2 bits a match, one byte holds four: 4 * 258 = 1032.
        return 1032; // 258 bytes for a match of two 1-bit codes
    default:
        return 0;
    }
}

// Widened first, so values near the 32-bit limit do not wrap; 17 gives 32, and 16 stays 16.
uint64_t RoundUp16(uint32_t V) {
    return (uint64_t(V) + 15) / 16 * 16;
}

} // namespace

// Throws EImageFile at the first piece that cannot be right. Whole decides whether a tile's size
// is judged in full or only by its rows up to the picture's height.
void CheckTiffPieces(TIFF* T, const std::string& Name, uint64_t FileSize, uint16_t Compression,
                     bool Whole) {
    uint32_t W = 0, H = 0;
    TIFFGetField(T, TIFFTAG_IMAGEWIDTH, &W);
    TIFFGetField(T, TIFFTAG_IMAGELENGTH, &H);
    const bool Tiled = TIFFIsTiled(T);
    uint32_t Across = 1, Rows = 0, TW = 0;
    if (Tiled) {
        TIFFGetField(T, TIFFTAG_TILEWIDTH, &TW);
        TIFFGetField(T, TIFFTAG_TILELENGTH, &Rows);
        if (TW == 0 || Rows == 0)
            throw EImageFile("cannot decode TIFF '" + Name + "': its tiles have no size");
        // Rounds up: a width of 100 with tiles of 64 gives (100 + 63) / 64 = 2 across.
        Across = static_cast<uint32_t>((uint64_t(W) + TW - 1) / TW);
        const uint64_t Bytes = Whole ? TIFFTileSize64(T) : TIFFTileRowSize64(T) * std::min(Rows, H);
        // Tiles normally overhang the picture, as their sides are multiples of 16, so size alone
        // is no reason to refuse. A picture 100 wide allows tiles of up to 112 at any size; wider
        // ones are refused only above StreamAllowance.
        if (Bytes > uint64_t(StreamAllowance) &&
            (TW > RoundUp16(W) || (Whole && Rows > RoundUp16(H))))
            throw EImageFile("cannot decode TIFF '" + Name + "': its tiles of " +
                             std::to_string(TW) + " x " + std::to_string(Rows) +
                             " are far larger than the picture");
    } else {
        TIFFGetFieldDefaulted(T, TIFFTAG_ROWSPERSTRIP, &Rows);
        // Without the tag, libtiff's default is the largest 32-bit value, meaning one strip for
        // the whole picture; it is cut to the height here. The lower bound of 1 keeps the division
        // by Rows below valid.
        Rows = std::max<uint32_t>(1, std::min(Rows, H));
    }
    // Old-style JPEG keeps its data where its own tags say; libtiff knows its ways.
    if (Compression == COMPRESSION_OJPEG) return;
    const uint64_t Ratio = MaxExpansion(Compression);
    const uint32_t Count = Tiled ? TIFFNumberOfTiles(T) : TIFFNumberOfStrips(T);
    const uint32_t Down = static_cast<uint32_t>((uint64_t(H) + Rows - 1) / Rows);
    const uint64_t PerPlane = uint64_t(Across) * Down;
    const char* Kind = Tiled ? "tile " : "strip ";
    for (uint32_t i = 0; i < Count; ++i) {
        // With separate planes the numbering runs on from plane to plane, so the remainder
        // restarts the rows for each. For a 100 x 100 picture in tiles of 64, PerPlane is 4: piece
        // 7 becomes 3, in tile row 1, so Top is 64.
        const uint64_t Top = (i % PerPlane) / Across * uint64_t(Rows);
        if (Top >= H) continue;
        // The last row of pieces may hang below the picture; in that example 36 of its 64 rows
        // count.
        const auto InPicture = static_cast<uint32_t>(std::min<uint64_t>(Rows, H - Top));
        const uint64_t Offset = TIFFGetStrileOffset(T, i), Bytes = TIFFGetStrileByteCount(T, i);
        std::string Why;
        if (Bytes == 0)
            Why = "has no bytes";
        else if (Offset > FileSize || Bytes > FileSize - Offset)
            Why = "runs past its end";
        else if (Ratio) {
            // Only rows inside the picture are demanded, though a tile's rows count at full tile
            // width.
            const uint64_t Needed =
                Tiled ? TIFFTileRowSize64(T) * InPicture : TIFFVStripSize64(T, InPicture);
            // Dividing avoids an overflowing product and rounds in the file's favour. For 1000000
            // bytes of Deflate samples the quotient is 968: a piece of 968 bytes passes, one of
            // 967 is refused. Passing shows only that the size is possible, not that the data will
            // decode.
            if (Needed / Ratio > Bytes)
                Why.append("holds ")
                    .append(std::to_string(Bytes))
                    .append(" bytes, too few for its ")
                    .append(std::to_string(Needed))
                    .append(" bytes of samples");
        }
        if (!Why.empty())
            throw EImageFile("cannot decode TIFF '" + Name + "': " + TiffTruncated + " (" + Kind +
                             std::to_string(i + 1) + " of " + std::to_string(Count) + " " + Why +
                             ")");
    }
}

} // namespace effects::io
