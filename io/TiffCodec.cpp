// TIFF through libtiff, over the file's bytes in memory (TIFF wants to seek): 8- and 16-bit
// gray, gray+alpha, RGB and RGBA in strips or tiles, read straight into the bitmap's rows;
// every other layout (palettes, bilevel, CMYK, separate planes...) through libtiff's RGBA
// reader. The first page only, with a note when there are more. Written with no, LZW,
// Deflate or JPEG compression; ICC and XMP travel in their tags.
#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstring>

#include "io/internal/Codecs.h"
#include "io/internal/Exif.h"
#include "io/internal/Limits.h"
#include "io/internal/RowConvert.h"

namespace effects::io {

namespace {

// A memory file for libtiff: reading the input's bytes, or writing into a growing vector.
struct TTiffMemory {
    const uint8_t* Data = nullptr;
    std::vector<uint8_t>* Out = nullptr;
    size_t Size = 0;
    size_t Pos = 0;
};

tmsize_t OnRead(thandle_t H, void* Buf, tmsize_t Count) {
    auto* M = static_cast<TTiffMemory*>(H);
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
    if (M->Out) return 0;
    *Base = const_cast<uint8_t*>(M->Data);
    *Size = M->Size;
    return 1;
}
void OnUnmap(thandle_t, void*, toff_t) {}

// libtiff's messages: the first error is kept for ours; warnings are dropped.
int OnTiffError(TIFF*, void* User, const char*, const char* Format, va_list Args) {
    auto* Error = static_cast<std::string*>(User);
    if (Error->empty()) {
        char Buf[256];
        std::vsnprintf(Buf, sizeof Buf, Format, Args);
        *Error = Buf;
    }
    return 1;
}
int OnTiffWarning(TIFF*, void*, const char*, const char*, va_list) {
    return 1;
}

struct TTiff {
    TIFF* T = nullptr;
    std::string Error;
    ~TTiff() {
        if (T) TIFFClose(T);
    }
};

TIFF* Open(TTiffMemory& M, const char* Mode, TTiff& Holder) {
    TIFFOpenOptions* O = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(O, OnTiffError, &Holder.Error);
    TIFFOpenOptionsSetWarningHandlerExtR(O, OnTiffWarning, nullptr);
    // libtiff allocates by what tags declare: no single allocation may pass this.
    TIFFOpenOptionsSetMaxSingleMemAlloc(O, 1024 * 1024 * 1024);
    Holder.T = TIFFClientOpenExt("memory", Mode, &M, OnRead, OnWrite, OnSeek, OnClose, OnSize,
                                 OnMap, OnUnmap, O);
    TIFFOpenOptionsFree(O);
    return Holder.T;
}

// A row of Samples samples of Bits bits (8 or 16, 16 in the machine's order) to BGRA: one
// loop for each layout, so the row is a single pass with no decisions per sample.
uint8_t Reduce16(const uint8_t* P) {
    uint16_t V;
    std::memcpy(&V, P, 2);
    return static_cast<uint8_t>((V * 255u + 32895u) >> 16); // rounded to nearest
}

template <int Samples, bool Gray, bool Wide>
void RowToBgra(const uint8_t* __restrict In, uint8_t* __restrict Out, uint32_t Width) {
    const auto S = [&](uint32_t i) -> uint32_t { return Wide ? Reduce16(In + 2 * i) : In[i]; };
    for (uint32_t x = 0; x < Width; ++x) {
        const uint32_t i = x * Samples;
        uint32_t B, G, R, A;
        if (Gray) {
            B = G = R = S(i);
            A = Samples > 1 ? S(i + 1) : 0xFF;
        } else {
            R = S(i), G = S(i + 1), B = S(i + 2);
            A = Samples > 3 ? S(i + 3) : 0xFF;
        }
        // One 32-bit store a pixel, bytes blue, green, red, alpha in memory.
        const uint8_t Pixel[4] = {uint8_t(B), uint8_t(G), uint8_t(R), uint8_t(A)};
        std::memcpy(Out + 4 * size_t(x), Pixel, 4);
    }
}

using TRowToBgra = void (*)(const uint8_t*, uint8_t*, uint32_t);

void RgbRowToBgra(const uint8_t* In, uint8_t* Out, uint32_t Width) {
    RgbToBgra(In, Out, Width);
}

TRowToBgra RowConversion(int Samples, int Bits, bool Gray) {
    const bool Wide = Bits == 16;
    if (!Gray && Samples == 3 && !Wide) return RgbRowToBgra; // the common case, four at a time
    if (Gray)
        return Samples == 1 ? (Wide ? RowToBgra<1, true, true> : RowToBgra<1, true, false>)
                            : (Wide ? RowToBgra<2, true, true> : RowToBgra<2, true, false>);
    return Samples == 3 ? (Wide ? RowToBgra<3, false, true> : RowToBgra<3, false, false>)
                        : (Wide ? RowToBgra<4, false, true> : RowToBgra<4, false, false>);
}

std::string Fail(const std::string& Name, const TTiff& T, const char* Fallback) {
    return "cannot decode TIFF '" + Name + "': " + (T.Error.empty() ? Fallback : T.Error);
}

const char* CompressionName(uint16_t C) {
    switch (C) {
    case COMPRESSION_NONE:
        return "uncompressed";
    case COMPRESSION_LZW:
        return "LZW";
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE:
        return "Deflate";
    case COMPRESSION_JPEG:
        return "JPEG";
    case COMPRESSION_PACKBITS:
        return "PackBits";
    default:
        return "compressed";
    }
}

} // namespace

void DecodeTiff(TDecodeJob& Job) {
    TInput& In = Job.In;
    const std::string& Name = In.Name();
    const std::span<const uint8_t> Data = In.Rest();
    TTiffMemory M{Data.data(), nullptr, Data.size(), 0};
    TTiff Holder;
    TIFF* T = Open(M, "rm", Holder);
    if (!T) throw EImageFile(Fail(Name, Holder, "not a readable TIFF"));

    uint32_t W = 0, H = 0;
    uint16_t Bits = 1, Samples = 1, Photometric = 0, Planar = PLANARCONFIG_CONTIG, Compression = 1,
             Orientation = ORIENTATION_TOPLEFT, Format = SAMPLEFORMAT_UINT;
    TIFFGetField(T, TIFFTAG_IMAGEWIDTH, &W);
    TIFFGetField(T, TIFFTAG_IMAGELENGTH, &H);
    TIFFGetFieldDefaulted(T, TIFFTAG_BITSPERSAMPLE, &Bits);
    TIFFGetFieldDefaulted(T, TIFFTAG_SAMPLESPERPIXEL, &Samples);
    TIFFGetFieldDefaulted(T, TIFFTAG_PLANARCONFIG, &Planar);
    TIFFGetFieldDefaulted(T, TIFFTAG_COMPRESSION, &Compression);
    TIFFGetFieldDefaulted(T, TIFFTAG_ORIENTATION, &Orientation);
    TIFFGetFieldDefaulted(T, TIFFTAG_SAMPLEFORMAT, &Format);
    if (!TIFFGetField(T, TIFFTAG_PHOTOMETRIC, &Photometric))
        throw EImageFile(Fail(Name, Holder, "it does not say how its samples are coloured"));
    CheckPixelLimit(W, H, Job.Options.MaxPixels, Name);

    TImageInfo& I = Job.Info;
    I.Format = TFileFormat::Tiff;
    uint16_t ExtraCount = 0;
    uint16_t* Extra = nullptr;
    TIFFGetField(T, TIFFTAG_EXTRASAMPLES, &ExtraCount, &Extra);
    const bool Gray = Photometric == PHOTOMETRIC_MINISBLACK;
    const int Colours = Gray ? 1 : 3;
    I.HasAlpha = Samples > Colours && ExtraCount > 0;
    I.Orientation = Orientation >= 1 && Orientation <= 8 ? Orientation : 1;
    I.Description = std::to_string(Bits) + "-bit " +
                    (Gray                             ? "gray"
                     : Photometric == PHOTOMETRIC_RGB ? "RGB"
                                                      : "colour") +
                    (I.HasAlpha ? "+alpha" : "") + ", " + CompressionName(Compression) +
                    (TIFFIsTiled(T) ? ", tiles" : ", strips");
    if (Job.Options.Metadata) {
        uint32_t Count = 0;
        void* Blob = nullptr;
        if (TIFFGetField(T, TIFFTAG_ICCPROFILE, &Count, &Blob) && Blob)
            I.Metadata.Icc.assign(static_cast<uint8_t*>(Blob), static_cast<uint8_t*>(Blob) + Count);
        if (TIFFGetField(T, TIFFTAG_XMLPACKET, &Count, &Blob) && Blob)
            I.Metadata.Xmp.assign(static_cast<char*>(Blob), static_cast<char*>(Blob) + Count);
        if (I.Orientation != 1) I.Metadata.Exif = OrientationExif(I.Orientation);
    }

    PrepareBitmap(Job.Bitmap, W, H, Job.Options);
    TBitmap& B = Job.Bitmap;
    const bool Direct = (Bits == 8 || Bits == 16) && Format == SAMPLEFORMAT_UINT &&
                        Planar == PLANARCONFIG_CONTIG &&
                        (Photometric == PHOTOMETRIC_MINISBLACK || Photometric == PHOTOMETRIC_RGB ||
                         (Photometric == PHOTOMETRIC_YCBCR && Compression == COMPRESSION_JPEG)) &&
                        Samples >= Colours && Samples <= Colours + 1;
    if (Direct) {
        // JPEG-compressed YCbCr comes out of libtiff as RGB.
        if (Photometric == PHOTOMETRIC_YCBCR)
            TIFFSetField(T, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
        const size_t PixelBytes = size_t(Samples) * (Bits / 8);
        const TRowToBgra ToBgra = RowConversion(Samples, Bits, Gray);
        if (TIFFIsTiled(T)) {
            uint32_t TW = 0, TH = 0;
            TIFFGetField(T, TIFFTAG_TILEWIDTH, &TW);
            TIFFGetField(T, TIFFTAG_TILELENGTH, &TH);
            const tmsize_t TileSize = TIFFTileSize(T);
            if (TW == 0 || TH == 0 || TileSize < tmsize_t(PixelBytes * TW * TH))
                throw EImageFile(Fail(Name, Holder, "its tiles do not fit its size"));
            std::vector<uint8_t> Tile(static_cast<size_t>(TileSize));
            for (uint32_t Ty = 0; Ty < H; Ty += TH)
                for (uint32_t Tx = 0; Tx < W; Tx += TW) {
                    if (TIFFReadTile(T, Tile.data(), Tx, Ty, 0, 0) < 0)
                        throw EImageFile(Fail(Name, Holder, "damaged or incomplete tile"));
                    const uint32_t Cols = std::min(TW, W - Tx);
                    for (uint32_t y = 0; y < TH && Ty + y < H; ++y)
                        ToBgra(Tile.data() + size_t(y) * TW * PixelBytes,
                               B.ScanLine(static_cast<int32_t>(Ty + y)) + 4 * size_t(Tx), Cols);
                }
        } else {
            // A row at a time, whatever the strips: no buffer of a whole strip, which can be
            // the whole picture. 8-bit RGBA has the bitmap's row length and is decoded into
            // the row itself, where red and blue trade places.
            const bool InRow = Bits == 8 && Samples == 4 && !Gray;
            std::vector<uint8_t> Line(InRow ? 0 : PixelBytes * W);
            for (uint32_t y = 0; y < H; ++y) {
                uint8_t* Row = B.ScanLine(static_cast<int32_t>(y));
                if (TIFFReadScanline(T, InRow ? Row : Line.data(), y, 0) < 0)
                    throw EImageFile(Fail(Name, Holder, "damaged or incomplete strip"));
                if (InRow)
                    for (uint32_t x = 0; x < W; ++x) std::swap(Row[4 * x], Row[4 * x + 2]);
                else
                    ToBgra(Line.data(), Row, W);
            }
        }
    } else {
        // libtiff's own reader for the other layouts: packed RGBA words, red in the lowest
        // byte, rows as stored (asking for the file's own orientation turns nothing), so
        // that orientation is handled alike on both ways.
        if (B.Stride() != 4 * size_t(W)) throw EImageFile(Fail(Name, Holder, "unexpected rows"));
        char Why[1024] = "";
        if (!TIFFRGBAImageOK(T, Why)) throw EImageFile("cannot decode TIFF '" + Name + "': " + Why);
        if (!TIFFReadRGBAImageOriented(T, W, H, reinterpret_cast<uint32_t*>(B.ScanLine(0)),
                                       I.Orientation, 0))
            throw EImageFile(Fail(Name, Holder, "damaged or incomplete data"));
        for (uint32_t y = 0; y < H; ++y) {
            uint8_t* Row = B.ScanLine(static_cast<int32_t>(y));
            for (uint32_t x = 0; x < W; ++x) std::swap(Row[4 * x], Row[4 * x + 2]);
        }
        I.HasAlpha = ExtraCount > 0;
    }
    // Both ways give alpha 255 where the file has no extra sample (libtiff's RGBA reader
    // too); an extra sample that no tag calls alpha is not taken as one.
    if (Direct && !I.HasAlpha && Samples > Colours) MakeOpaque(B);
    if (Bits == 16) I.Notes.push_back("16-bit samples reduced to 8 bits");
    const tdir_t Pages = TIFFNumberOfDirectories(T);
    if (Pages > 1) I.Notes.push_back("read the first of " + std::to_string(Pages) + " pages");
}

void EncodeTiff(const TBitmap& Bitmap, const TSaveOptions& Options, const std::string& Name,
                std::vector<uint8_t>& Out) {
    TTiffMemory M{nullptr, &Out, 0, 0};
    TTiff Holder;
    TIFF* T = Open(M, "w", Holder);
    if (!T) throw EImageFile("cannot encode TIFF '" + Name + "': " + Holder.Error);
    const bool Gray = Bitmap.PixelFormat() == pf8bit;
    const bool Alpha = !Gray && Options.Alpha;
    const uint16_t Samples = Gray ? 1 : Alpha ? 4 : 3;
    const uint32_t W = static_cast<uint32_t>(Bitmap.Width()),
                   H = static_cast<uint32_t>(Bitmap.Height());
    TIFFSetField(T, TIFFTAG_IMAGEWIDTH, W);
    TIFFSetField(T, TIFFTAG_IMAGELENGTH, H);
    TIFFSetField(T, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(T, TIFFTAG_SAMPLESPERPIXEL, Samples);
    TIFFSetField(T, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    if (Alpha) {
        const uint16_t Extra = EXTRASAMPLE_UNASSALPHA;
        TIFFSetField(T, TIFFTAG_EXTRASAMPLES, 1, &Extra);
    }
    uint16_t Photometric = Gray ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB;
    switch (Options.TiffCompression) {
    case TTiffCompression::None:
        TIFFSetField(T, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
        break;
    case TTiffCompression::Lzw:
        TIFFSetField(T, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
        TIFFSetField(T, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
        break;
    case TTiffCompression::Deflate:
        TIFFSetField(T, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
        TIFFSetField(T, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
        TIFFSetField(T, TIFFTAG_ZIPQUALITY, std::clamp(Options.Compression, 1, 9));
        break;
    case TTiffCompression::Jpeg:
        TIFFSetField(T, TIFFTAG_COMPRESSION, COMPRESSION_JPEG);
        TIFFSetField(T, TIFFTAG_JPEGQUALITY, Options.Quality);
        // Colour pictures as YCbCr (what JPEG compresses well), fed RGB.
        if (!Gray && !Alpha) Photometric = PHOTOMETRIC_YCBCR;
        break;
    }
    TIFFSetField(T, TIFFTAG_PHOTOMETRIC, Photometric);
    if (Photometric == PHOTOMETRIC_YCBCR) TIFFSetField(T, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    // Strips of about 64 KiB (a multiple of 16 rows for JPEG), as libtiff suggests.
    uint32_t RowsPerStrip = TIFFDefaultStripSize(T, 0);
    if (Options.TiffCompression == TTiffCompression::Jpeg)
        RowsPerStrip = std::max<uint32_t>(16, RowsPerStrip / 16 * 16);
    TIFFSetField(T, TIFFTAG_ROWSPERSTRIP, RowsPerStrip);
    const TMetadata& Md = Options.Metadata;
    if (!Md.Icc.empty())
        TIFFSetField(T, TIFFTAG_ICCPROFILE, static_cast<uint32_t>(Md.Icc.size()), Md.Icc.data());
    if (!Md.Xmp.empty())
        TIFFSetField(T, TIFFTAG_XMLPACKET, static_cast<uint32_t>(Md.Xmp.size()), Md.Xmp.data());
    // EXIF's orientation becomes TIFF's own tag, which is what TIFF readers look at (left
    // out for top left, its default).
    const int Orientation = ExifOrientation(Md.Exif);
    if (Orientation > 1) TIFFSetField(T, TIFFTAG_ORIENTATION, static_cast<uint16_t>(Orientation));

    std::vector<uint8_t> Row(size_t(W) * Samples);
    for (uint32_t y = 0; y < H; ++y) {
        const uint8_t* S = Bitmap.ScanLine(static_cast<int32_t>(y));
        if (Gray) {
            std::memcpy(Row.data(), S, W);
        } else {
            uint8_t* D = Row.data();
            for (uint32_t x = 0; x < W; ++x, S += 4, D += Samples) {
                D[0] = S[2], D[1] = S[1], D[2] = S[0];
                if (Alpha) D[3] = S[3];
            }
        }
        if (TIFFWriteScanline(T, Row.data(), y, 0) < 0)
            throw EImageFile("cannot encode TIFF '" + Name + "': " + Holder.Error);
    }
    if (!TIFFWriteDirectory(T))
        throw EImageFile("cannot encode TIFF '" + Name + "': " + Holder.Error);
    TIFFClose(T);
    Holder.T = nullptr;
    Out.resize(M.Size);
}

} // namespace effects::io
