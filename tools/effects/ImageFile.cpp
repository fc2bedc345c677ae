#include "ImageFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "CommandLine.h"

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

std::vector<uint8_t> ReadFile(const std::string& Path) {
    std::FILE* F = std::fopen(Path.c_str(), "rb");
    if (!F) throw TFailure("cannot open '" + Path + "': " + std::strerror(errno));
    std::vector<uint8_t> Data;
    uint8_t Buf[1 << 16];
    size_t N;
    while ((N = std::fread(Buf, 1, sizeof Buf, F)) > 0) Data.insert(Data.end(), Buf, Buf + N);
    const bool Failed = std::ferror(F) != 0;
    const int Err = errno;
    std::fclose(F);
    if (Failed) throw TFailure("cannot read '" + Path + "': " + std::strerror(Err));
    return Data;
}

bool StartsWith(const std::vector<uint8_t>& Data, const char* Magic, size_t Size) {
    return Data.size() >= Size && std::memcmp(Data.data(), Magic, Size) == 0;
}

std::string Lower(std::string S) {
    std::transform(S.begin(), S.end(), S.begin(),
                   [](unsigned char C) { return static_cast<char>(std::tolower(C)); });
    return S;
}

} // namespace

TImage LoadImage(const std::string& Path, int64_t MaxPixels) {
    const std::vector<uint8_t> Data = ReadFile(Path);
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
    if (Width > MaxPixels || Height > MaxPixels || Width * Height > MaxPixels)
        throw TFailure("'" + Path + "' is " + std::to_string(Width) + " x " +
                       std::to_string(Height) + " pixels, more than the limit of " +
                       std::to_string(MaxPixels) + " (see --max-pixels)");
}

void MakeOpaque(TBitmap& Bitmap) {
    for (int32_t y = 0; y < Bitmap.Height(); ++y) {
        uint8_t* Row = Bitmap.ScanLine(y);
        for (int32_t x = 0; x < Bitmap.Width(); ++x) Row[4 * x + 3] = 0xFF;
    }
}

void WriteAll(std::FILE* Out, const void* Data, size_t Size, const std::string& Path) {
    if (Size > 0 && std::fwrite(Data, 1, Size, Out) != Size)
        throw TFailure("cannot write '" + Path + "': " + std::strerror(errno));
}
