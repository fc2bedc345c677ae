/*
 * Reads pictures into memory and sends them to the decoder or encoder of their format. Input is
 * recognised by its first bytes, whatever the file is called, while the output format comes from
 * the extension alone. LoadImage checks the pixel limit while the file is still arriving, if the
 * header shows the size, and hands the same limit to the decoder. Errors are thrown: TUsageError
 * for an output name without a known extension, TFailure for the rest.
 */
#include "ImageFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "CommandLine.h"

using namespace effects;

const char* FormatName(TFileFormat Format) {
    switch (Format) {
    case TFileFormat::Png:
        return "PNG";
    case TFileFormat::Jpeg:
        return "JPEG";
    case TFileFormat::Bmp:
        return "BMP";
    }
    return "?";
}

namespace {

// The length is tested first, so memcmp never reads past a short or empty file.
bool StartsWith(const std::vector<uint8_t>& Data, const char* Magic, size_t Size) {
    return Data.size() >= Size && std::memcmp(Data.data(), Magic, Size) == 0;
}

// The caller must make sure that Pos + Bytes lies within D. The bytes 01 2C give 1 x 256 + 44 =
// 300; more than 4 bytes would push the first ones out of V.
uint32_t BigEndian(const std::vector<uint8_t>& D, size_t Pos, size_t Bytes) {
    uint32_t V = 0;
    for (size_t i = 0; i < Bytes; ++i) V = (V << 8) | D[Pos + i];
    return V;
}

// The size a file claims, from the bytes read so far; false when they do not tell yet.
bool PeekSize(const std::vector<uint8_t>& D, int64_t& Width, int64_t& Height) {
    if (StartsWith(D, "\x89PNG\r\n\x1a\n", 8)) {
        // The first chunk is IHDR: width and height right after its type.
        if (D.size() < 24 || std::memcmp(D.data() + 12, "IHDR", 4) != 0) return false;
        // Width starts at 16, after the 8-byte signature, 4-byte chunk length and 4-byte type.
        // Height ends at byte 24, hence the size test above.
        Width = BigEndian(D, 16, 4);
        Height = BigEndian(D, 20, 4);
        return true;
    }
    if (StartsWith(D, "\xff\xd8", 2)) {
        // Walk the marker segments up to the frame header (SOF0..SOF15 but DHT, JPG, DAC).
        size_t Pos = 2;
        // Nine bytes reach from the marker to the end of the width in a frame header: marker 2,
        // length 2, precision 1, height 2, width 2. This one test covers every read in the loop.
        while (Pos + 9 <= D.size() && D[Pos] == 0xFF) {
            const uint8_t M = D[Pos + 1];
            if (M == 0xFF) {
                // Extra FF bytes may pad the space before a marker, so move one byte and look
                // again.
                ++Pos;
                continue;
            }
            if (M >= 0xC0 && M <= 0xCF && M != 0xC4 && M != 0xC8 && M != 0xCC) {
                Height = BigEndian(D, Pos + 5, 2);
                Width = BigEndian(D, Pos + 7, 2);
                return true;
            }
            // These markers stand alone, with no length field to skip by.
            if (M == 0xD8 || (M >= 0xD0 && M <= 0xD7) || M == 0x01) {
                Pos += 2;
                continue;
            }
            // The length counts its own two bytes but not the marker: a length of 16 moves Pos by
            // 18. If that lands beyond the data, the loop ends and the next call starts over with
            // more bytes.
            Pos += 2 + BigEndian(D, Pos + 2, 2);
        }
        return false;
    }
    return false; // BMP: its decoder checks the fixed header before anything else
}

// Reads the whole file, but refuses a picture over the pixel limit as soon as the bytes
// read so far show its size, so that a huge file is not read into memory for nothing.
std::vector<uint8_t> ReadFile(const std::string& Path, int64_t MaxPixels) {
    const int Fd = open(Path.c_str(), O_RDONLY | O_CLOEXEC);
    if (Fd < 0) throw TFailure("cannot open '" + Path + "': " + std::strerror(errno));
    // Closes the descriptor on every way out, including the exceptions thrown below.
    struct TClose {
        int Fd;
        ~TClose() { close(Fd); }
    } Close{Fd};
    std::vector<uint8_t> Data;
    uint8_t Buf[1 << 16];
    bool Checked = false;
    for (;;) {
        // read() rather than fread(): what has arrived is looked at, also from a pipe.
        const ssize_t N = read(Fd, Buf, sizeof Buf);
        // A signal interrupted the call before any data came, so it is simply repeated.
        if (N < 0 && errno == EINTR) continue;
        if (N < 0) throw TFailure("cannot read '" + Path + "': " + std::strerror(errno));
        if (N == 0) return Data;
        Data.insert(Data.end(), Buf, Buf + N);
        int64_t Width = 0, Height = 0;
        // Once the size has been checked, later blocks skip the header walk.
        if (!Checked && PeekSize(Data, Width, Height)) {
            CheckPixelLimit(Width, Height, MaxPixels, Path);
            Checked = true;
        }
    }
}

std::string Lower(std::string S) {
    // The parameter is unsigned char because tolower is undefined for negative values other than
    // EOF.
    std::transform(S.begin(), S.end(), S.begin(),
                   [](unsigned char C) { return static_cast<char>(std::tolower(C)); });
    return S;
}

} // namespace

// The decoders get the limit as well, since PeekSize may never find a size, as with a BMP. An
// empty file matches no signature and so reaches its own message.
TImage LoadImage(const std::string& Path, int64_t MaxPixels) {
    const std::vector<uint8_t> Data = ReadFile(Path, MaxPixels);
    TImage Image;
    if (StartsWith(Data, "\x89PNG\r\n\x1a\n", 8))
        DecodePng(Data, Path, MaxPixels, Image);
    else if (StartsWith(Data, "\xff\xd8\xff", 3))
        DecodeJpeg(Data, Path, MaxPixels, Image);
    else if (StartsWith(Data, "BM", 2))
        DecodeBmp(Data, Path, MaxPixels, Image);
    else if (Data.empty())
        throw TFailure("'" + Path + "' is empty");
    else
        throw TFailure("'" + Path + "' is not a PNG, JPEG or BMP image");
    return Image;
}

TFileFormat OutputFormat(const std::string& Path) {
    const size_t Slash = Path.find_last_of('/');
    const size_t Dot = Path.find_last_of('.');
    // A dot before the last slash belongs to a directory: "out.d/picture" has no extension, while
    // "out.d/picture.PNG" yields "png".
    const std::string Ext = Dot == std::string::npos || (Slash != std::string::npos && Dot < Slash)
                                ? std::string()
                                : Lower(Path.substr(Dot + 1));
    if (Ext == "png") return TFileFormat::Png;
    if (Ext == "bmp") return TFileFormat::Bmp;
    if (Ext == "jpg" || Ext == "jpeg") return TFileFormat::Jpeg;
    throw TUsageError("cannot tell the format of output '" + Path +
                      "': name it .png, .bmp, .jpg or .jpeg");
}

void EncodeImage(const TBitmap& Bitmap, TFileFormat Format, const TEncodeOptions& Options,
                 std::FILE* Out, const std::string& Path) {
    switch (Format) {
    case TFileFormat::Png:
        EncodePng(Bitmap, Options.WriteAlpha, Options.Compression, Out, Path);
        return;
    case TFileFormat::Jpeg:
        EncodeJpeg(Bitmap, Options.Quality, Out, Path);
        return;
    case TFileFormat::Bmp:
        EncodeBmp(Bitmap, Options.WriteAlpha, Out, Path);
        return;
    }
}

void CheckPixelLimit(int64_t Width, int64_t Height, int64_t MaxPixels, const std::string& Path) {
    if (Width <= 0 || Height <= 0)
        throw TFailure("'" + Path + "' has no pixels (" + std::to_string(Width) + " x " +
                       std::to_string(Height) + ")");
    // Testing each side first keeps the product from exceeding MaxPixels squared. With a limit of
    // 100, 20 x 5 passes and 20 x 6 = 120 is refused.
    if (Width > MaxPixels || Height > MaxPixels || Width * Height > MaxPixels)
        throw TFailure("'" + Path + "' is " + std::to_string(Width) + " x " +
                       std::to_string(Height) + " pixels, more than the limit of " +
                       std::to_string(MaxPixels) + " (see --max-pixels)");
}

// Pixels take 4 bytes in the order blue, green, red, alpha, so offset 3 is the alpha byte; the
// colours stay as they are.
void MakeOpaque(TBitmap& Bitmap) {
    for (int32_t y = 0; y < Bitmap.Height(); ++y) {
        uint8_t* Row = Bitmap.ScanLine(y);
        for (int32_t x = 0; x < Bitmap.Width(); ++x) Row[4 * x + 3] = 0xFF;
    }
}

// A short write counts as failure. Success means only that the stream took the bytes, as they may
// still sit in its buffer.
void WriteAll(std::FILE* Out, const void* Data, size_t Size, const std::string& Path) {
    if (Size > 0 && std::fwrite(Data, 1, Size, Out) != Size)
        throw TFailure("cannot write '" + Path + "': " + std::strerror(errno));
}
